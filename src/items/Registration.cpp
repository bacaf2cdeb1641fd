// Registers this module's component types with the engine's type registry
// (each type's SANDBOX_COMPONENT defines its SandboxRegister_<Type>).

void SandboxRegister_MedkitItem();
void SandboxRegister_ShieldItem();
void SandboxRegister_ImmortalityItem();
void SandboxRegister_JetpackItem();
void SandboxRegister_UsableItemButton();

namespace items {

void RegisterTypes() {
  SandboxRegister_MedkitItem();
  SandboxRegister_ShieldItem();
  SandboxRegister_ImmortalityItem();
  SandboxRegister_JetpackItem();
  SandboxRegister_UsableItemButton();
}

}  // namespace items
