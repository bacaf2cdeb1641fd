// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_CameraConfig();
void SandboxRegister_CameraBehaviour();
void SandboxRegister_PlayerBehaviour();
void SandboxRegister_PlayerEventHandler();
void SandboxRegister_PlayerManager();
void SandboxRegister_PlayerRaycast();
void SandboxRegister_PlayerSync();
void SandboxRegister_EmotionEntity();
void SandboxRegister_EmotionsManager();
void SandboxRegister_EmotionEndBehaviour();
void SandboxRegister_PlayerHealth();
void SandboxRegister_HitBox();
void SandboxRegister_SkinData();
void SandboxRegister_SkinDatabase();
void SandboxRegister_PlayerCustomization();
void SandboxRegister_MouseLook();
void SandboxRegister_RootMotionController();
void SandboxRegister_BaseCharacterController();
void SandboxRegister_BaseFirstPersonController();
void SandboxRegister_PlayerController();
void SandboxRegister_JetpackFX();
void SandboxRegister_FreeLookCamera();
void SandboxRegister_CameraDrawDistance();
void SandboxRegister_LookAtCamera();
void SandboxRegister_ThirdPersonCamera();
void SandboxRegister_InterpolatedView();
void SandboxRegister_PlayerControllerRigidbody();

namespace player {

void RegisterTypes() {
  ::SandboxRegister_CameraConfig();
  ::SandboxRegister_CameraBehaviour();
  ::SandboxRegister_PlayerBehaviour();
  ::SandboxRegister_PlayerEventHandler();
  ::SandboxRegister_PlayerManager();
  ::SandboxRegister_PlayerRaycast();
  ::SandboxRegister_PlayerSync();
  ::SandboxRegister_EmotionEntity();
  ::SandboxRegister_EmotionsManager();
  ::SandboxRegister_EmotionEndBehaviour();
  ::SandboxRegister_PlayerHealth();
  ::SandboxRegister_HitBox();
  ::SandboxRegister_SkinData();
  ::SandboxRegister_SkinDatabase();
  ::SandboxRegister_PlayerCustomization();
  ::SandboxRegister_MouseLook();
  ::SandboxRegister_RootMotionController();
  ::SandboxRegister_BaseCharacterController();
  ::SandboxRegister_BaseFirstPersonController();
  ::SandboxRegister_PlayerController();
  ::SandboxRegister_JetpackFX();
  ::SandboxRegister_FreeLookCamera();
  ::SandboxRegister_CameraDrawDistance();
  ::SandboxRegister_LookAtCamera();
  ::SandboxRegister_ThirdPersonCamera();
  ::SandboxRegister_InterpolatedView();
  ::SandboxRegister_PlayerControllerRigidbody();
}

}  // namespace player
