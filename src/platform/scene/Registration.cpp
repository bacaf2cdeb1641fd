// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

namespace platform::scene {
void SandboxRegister_AnimationKey();
void SandboxRegister_AnimationCurve();
void SandboxRegister_AnimationClip();
void SandboxRegister_Animator();
void SandboxRegister_AnimatorParameter();
void SandboxRegister_AnimatorCondition();
void SandboxRegister_AnimatorTransition();
void SandboxRegister_AnimatorState();
void SandboxRegister_AnimatorLayer();
void SandboxRegister_AnimatorController();
void SandboxRegister_AnimationClipOverride();
void SandboxRegister_AnimatorOverrideController();
void SandboxRegister_AvatarBone();
void SandboxRegister_Avatar();
void SandboxRegister_AudioSource();
void SandboxRegister_AudioListener();
void SandboxRegister_Rect();
void SandboxRegister_Camera();
void SandboxRegister_Outline();
void SandboxRegister_OutlineEffect();
void SandboxRegister_OutlineAnimation();
void SandboxRegister_Bloom();
void SandboxRegister_Light();
void SandboxRegister_LensFlare();
void SandboxRegister_LineRenderer();
void SandboxRegister_Material();
void SandboxRegister_MeshFilter();
void SandboxRegister_MeshRenderer();
void SandboxRegister_ParticleBurst();
void SandboxRegister_ParticleSystem();
void SandboxRegister_SceneRenderSettings();
void SandboxRegister_Renderer();
void SandboxRegister_SkinnedMeshRenderer();
}  // namespace platform::scene

namespace platform::scene {

void RegisterTypes() {
  SandboxRegister_AnimationKey();
  SandboxRegister_AnimationCurve();
  SandboxRegister_AnimationClip();
  SandboxRegister_Animator();
  SandboxRegister_AnimatorParameter();
  SandboxRegister_AnimatorCondition();
  SandboxRegister_AnimatorTransition();
  SandboxRegister_AnimatorState();
  SandboxRegister_AnimatorLayer();
  SandboxRegister_AnimatorController();
  SandboxRegister_AnimationClipOverride();
  SandboxRegister_AnimatorOverrideController();
  SandboxRegister_AvatarBone();
  SandboxRegister_Avatar();
  SandboxRegister_AudioSource();
  SandboxRegister_AudioListener();
  SandboxRegister_Rect();
  SandboxRegister_Camera();
  SandboxRegister_Outline();
  SandboxRegister_OutlineEffect();
  SandboxRegister_OutlineAnimation();
  SandboxRegister_Bloom();
  SandboxRegister_Light();
  SandboxRegister_LensFlare();
  SandboxRegister_LineRenderer();
  SandboxRegister_Material();
  SandboxRegister_MeshFilter();
  SandboxRegister_MeshRenderer();
  SandboxRegister_ParticleBurst();
  SandboxRegister_ParticleSystem();
  SandboxRegister_SceneRenderSettings();
  SandboxRegister_Renderer();
  SandboxRegister_SkinnedMeshRenderer();
}

}  // namespace platform::scene
