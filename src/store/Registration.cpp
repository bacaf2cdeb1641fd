// Registers this module's component and record types with the engine's type
// registry (each type's SANDBOX_COMPONENT or SANDBOX_RECORD defines its
// SandboxRegister_<Type>). Every program calls this once, with the other
// linked modules', from its registration list (cmake/Helpers.cmake); the
// configure fails when a type of this folder is missing here.

void SandboxRegister_ConfirmPurchase();
void SandboxRegister_Store();
void SandboxRegister_StoreItemEntity();
void SandboxRegister_StoreManager();
void SandboxRegister_StoreButton();

namespace store {

void RegisterTypes() {
  ::SandboxRegister_ConfirmPurchase();
  ::SandboxRegister_Store();
  ::SandboxRegister_StoreItemEntity();
  ::SandboxRegister_StoreManager();
  ::SandboxRegister_StoreButton();
}

}  // namespace store
