// Registers this module's component types with the engine's type registry
// (each type's SANDBOX_COMPONENT defines its SandboxRegister_<Type>).

void SandboxRegister_Advertising();
void SandboxRegister_AdsManager();

namespace ads {

void RegisterTypes() {
  ::SandboxRegister_Advertising();
  ::SandboxRegister_AdsManager();
}

}  // namespace ads
