// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_WeaponData();
void SandboxRegister_WeaponDatabase();
void SandboxRegister_LocalWeapon();
void SandboxRegister_NetworkWeapon();
void SandboxRegister_Gunsway();
void SandboxRegister_WalkSway();
void SandboxRegister_PlayerWeaponManager();
void SandboxRegister_CrosshairInfo();
void SandboxRegister_Crosshair();
void SandboxRegister_TouchpadFireHelper();
void SandboxRegister_WeaponSlotEntity();
void SandboxRegister_WeaponSelection();
void SandboxRegister_PickUpProp();

namespace weapons {

void RegisterTypes() {
  ::SandboxRegister_WeaponData();
  ::SandboxRegister_WeaponDatabase();
  ::SandboxRegister_LocalWeapon();
  ::SandboxRegister_NetworkWeapon();
  ::SandboxRegister_Gunsway();
  ::SandboxRegister_WalkSway();
  ::SandboxRegister_PlayerWeaponManager();
  ::SandboxRegister_CrosshairInfo();
  ::SandboxRegister_Crosshair();
  ::SandboxRegister_TouchpadFireHelper();
  ::SandboxRegister_WeaponSlotEntity();
  ::SandboxRegister_WeaponSelection();
  ::SandboxRegister_PickUpProp();
}

}  // namespace weapons
