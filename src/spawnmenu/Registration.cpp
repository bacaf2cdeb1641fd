// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_SubToolCategory();
void SandboxRegister_SubSpawnCategory();
void SandboxRegister_MainCategory();
void SandboxRegister_SpawnMenuDatabase();
void SandboxRegister_MenuClickable();
void SandboxRegister_UpCategoryEntity();
void SandboxRegister_MainCategoryEntity();
void SandboxRegister_SubListEntity();
void SandboxRegister_SpawnButtonEntity();
void SandboxRegister_SpawnMenu();

namespace spawnmenu {

void RegisterTypes() {
  ::SandboxRegister_SubToolCategory();
  ::SandboxRegister_SubSpawnCategory();
  ::SandboxRegister_MainCategory();
  ::SandboxRegister_SpawnMenuDatabase();
  ::SandboxRegister_MenuClickable();
  ::SandboxRegister_UpCategoryEntity();
  ::SandboxRegister_MainCategoryEntity();
  ::SandboxRegister_SubListEntity();
  ::SandboxRegister_SpawnButtonEntity();
  ::SandboxRegister_SpawnMenu();
}

}  // namespace spawnmenu
