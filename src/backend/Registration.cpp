// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

namespace Backend {
void SandboxRegister_AccountInfo();
void SandboxRegister_BackendDatabase();
void SandboxRegister_ServiceManager();
void SandboxRegister_BalanceText();
}  // namespace Backend
namespace Old {
void SandboxRegister_StoreItem();
}
void SandboxRegister_StoreItemRarity();
void SandboxRegister_LocalStoreDatabase();

namespace backend {

void RegisterTypes() {
  Backend::SandboxRegister_AccountInfo();
  Backend::SandboxRegister_BackendDatabase();
  Backend::SandboxRegister_ServiceManager();
  Backend::SandboxRegister_BalanceText();
  Old::SandboxRegister_StoreItem();
  ::SandboxRegister_StoreItemRarity();
  ::SandboxRegister_LocalStoreDatabase();
}

}  // namespace backend
