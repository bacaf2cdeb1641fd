// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_SaveLoadManager();
void SandboxRegister_SavePopupManager();
void SandboxRegister_SavePopupEntity();
void SandboxRegister_SavePopupPanel();
void SandboxRegister_SaveInfoPanel();
void SandboxRegister_SaveDialog();


namespace levels {

void RegisterTypes() {
  ::SandboxRegister_SaveLoadManager();
  ::SandboxRegister_SavePopupManager();
  ::SandboxRegister_SavePopupEntity();
  ::SandboxRegister_SavePopupPanel();
  ::SandboxRegister_SaveInfoPanel();
  ::SandboxRegister_SaveDialog();
}

}  // namespace levels
