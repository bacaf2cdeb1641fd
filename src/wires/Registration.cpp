// Registers this module's component types with the engine's type registry
// (see world/Registration.cpp).

void SandboxRegister_WireComponent();
void SandboxRegister_Trigger();
void SandboxRegister_Timer();
void SandboxRegister_LogicGate();
void SandboxRegister_Lamp();
void SandboxRegister_Monitor();
void SandboxRegister_MonitorController();
void SandboxRegister_PropSpawner();
void SandboxRegister_PropRemover();
void SandboxRegister_Dynamite();
namespace WireSystem {
// Declared inside the namespace because Button.cpp defines it there; a global declaration would
// name a different function and not link.
void SandboxRegister_Button();
}

namespace wires {

// The calls are written out by hand: a new component type needs its declaration above and a call
// here, or it stays unregistered.
void RegisterTypes() {
  ::SandboxRegister_WireComponent();
  ::WireSystem::SandboxRegister_Button();
  ::SandboxRegister_Trigger();
  ::SandboxRegister_Timer();
  ::SandboxRegister_LogicGate();
  ::SandboxRegister_Lamp();
  ::SandboxRegister_Monitor();
  ::SandboxRegister_MonitorController();
  ::SandboxRegister_PropSpawner();
  ::SandboxRegister_PropRemover();
  ::SandboxRegister_Dynamite();
}

}  // namespace wires
