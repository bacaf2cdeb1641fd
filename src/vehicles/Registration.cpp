// Registers this module's component types with the engine's type registry
// (each type's SANDBOX_COMPONENT defines its SandboxRegister_<Type>). Every
// program calls this once, with the other linked modules', from its
// registration list (cmake/Helpers.cmake).

void SandboxRegister_Vehicle();
void SandboxRegister_VehicleManager();
void SandboxRegister_Chair();
void SandboxRegister_Car();
void SandboxRegister_CarOld();
void SandboxRegister_CarCamera();
void SandboxRegister_CarDashboard();
void SandboxRegister_CarInput();
void SandboxRegister_WheelCenterHelper();

namespace vehicles {

void RegisterTypes() {
  ::SandboxRegister_Vehicle();
  ::SandboxRegister_VehicleManager();
  ::SandboxRegister_Chair();
  ::SandboxRegister_Car();
  ::SandboxRegister_CarOld();
  ::SandboxRegister_CarCamera();
  ::SandboxRegister_CarDashboard();
  ::SandboxRegister_CarInput();
  ::SandboxRegister_WheelCenterHelper();
}

}  // namespace vehicles
