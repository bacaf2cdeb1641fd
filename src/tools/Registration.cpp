// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_ToolVariable();
void SandboxRegister_ToolManager();
void SandboxRegister_ToolGun();
void SandboxRegister_InspectorField();
void SandboxRegister_BoolField();
void SandboxRegister_FloatField();
void SandboxRegister_StringField();
void SandboxRegister_DropdownField();
void SandboxRegister_FieldDrawerSettings();
void SandboxRegister_PhysicsGun();
void SandboxRegister_GunLineRenderer();
void SandboxRegister_PhysicsGunSettings();
void SandboxRegister_PhysicGunColor();

namespace tools {

void RegisterTypes() {
  ::SandboxRegister_ToolVariable();
  ::SandboxRegister_ToolManager();
  ::SandboxRegister_ToolGun();
  ::SandboxRegister_InspectorField();
  ::SandboxRegister_BoolField();
  ::SandboxRegister_FloatField();
  ::SandboxRegister_StringField();
  ::SandboxRegister_DropdownField();
  ::SandboxRegister_FieldDrawerSettings();
  ::SandboxRegister_PhysicsGun();
  ::SandboxRegister_GunLineRenderer();
  ::SandboxRegister_PhysicsGunSettings();
  ::SandboxRegister_PhysicGunColor();
}

}  // namespace tools
