// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_ExplodeProp();
void SandboxRegister_NetworkObjectManager();
void SandboxRegister_ParticleManager();
void SandboxRegister_Prop();
void SandboxRegister_StoreProp();

namespace world {

void RegisterTypes() {
  ::SandboxRegister_ExplodeProp();
  ::SandboxRegister_NetworkObjectManager();
  ::SandboxRegister_ParticleManager();
  ::SandboxRegister_Prop();
  ::SandboxRegister_StoreProp();
}

}  // namespace world
