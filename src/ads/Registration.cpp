// Registers this module's component types with the engine's type registry
// (each type's SANDBOX_COMPONENT defines its SandboxRegister_<Type>).

void SandboxRegister_Advertising();

namespace ads {

void RegisterTypes() { ::SandboxRegister_Advertising(); }

}  // namespace ads
