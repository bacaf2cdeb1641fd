// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_LightbarDemo();
void SandboxRegister_SkyboxBase();
void SandboxRegister_TextureAnimator();
void SandboxRegister_TextureNormalAnimator();

namespace sky {

void RegisterTypes() {
  ::SandboxRegister_LightbarDemo();
  ::SandboxRegister_SkyboxBase();
  ::SandboxRegister_TextureAnimator();
  ::SandboxRegister_TextureNormalAnimator();
}

}  // namespace sky
