// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_AFKDetector();
void SandboxRegister_ChatManager();
void SandboxRegister_InactivePlayerLook();
void SandboxRegister_PlayerListEntity();
void SandboxRegister_PlayerListManager();

namespace social {

void RegisterTypes() {
  ::SandboxRegister_AFKDetector();
  ::SandboxRegister_ChatManager();
  ::SandboxRegister_InactivePlayerLook();
  ::SandboxRegister_PlayerListEntity();
  ::SandboxRegister_PlayerListManager();
}

}  // namespace social
