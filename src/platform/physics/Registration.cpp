// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

namespace platform::physics {
void SandboxRegister_BoxCollider();
void SandboxRegister_CapsuleCollider();
void SandboxRegister_TorqueKey();
void SandboxRegister_CarController();
void SandboxRegister_CharacterMotor();
void SandboxRegister_KinematicCharacterMotor();
void SandboxRegister_Collider();
void SandboxRegister_MeshCollider();
void SandboxRegister_Rigidbody();
void SandboxRegister_SphereCollider();
void SandboxRegister_WheelCollider();
}  // namespace platform::physics

namespace platform::physics {

void RegisterTypes() {
  SandboxRegister_BoxCollider();
  SandboxRegister_CapsuleCollider();
  SandboxRegister_TorqueKey();
  SandboxRegister_CarController();
  SandboxRegister_CharacterMotor();
  SandboxRegister_KinematicCharacterMotor();
  SandboxRegister_Collider();
  SandboxRegister_MeshCollider();
  SandboxRegister_Rigidbody();
  SandboxRegister_SphereCollider();
  SandboxRegister_WheelCollider();
}

}  // namespace platform::physics
