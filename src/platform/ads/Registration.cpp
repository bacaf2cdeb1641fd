// Registers this module's component types with the engine's type registry
// (each type's SANDBOX_COMPONENT defines its SandboxRegister_<Type>).

namespace platform::ads {
void SandboxRegister_LocalAdvertOverlay();

void RegisterTypes() { SandboxRegister_LocalAdvertOverlay(); }

}  // namespace platform::ads
