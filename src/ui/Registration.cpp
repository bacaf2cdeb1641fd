// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

void SandboxRegister_Language();
void SandboxRegister_LocalizationManager();
void SandboxRegister_LocalizationUIText();
void SandboxRegister_UIController();
void SandboxRegister_SubPanel();
void SandboxRegister_Panel();
void SandboxRegister_Panels();
void SandboxRegister_ButtonGroup();
void SandboxRegister_ImageColorBlink();
void SandboxRegister_RotateIcon();
void SandboxRegister_Rotate1();
void SandboxRegister_IgnoreUiRaycastWhenInactive();
void SandboxRegister_BoolSetting();
void SandboxRegister_SensitivitySlider();
void SandboxRegister_SettingsManager();
void SandboxRegister_TouchPlacement();
void SandboxRegister_TouchLayout();

namespace ui {

void RegisterTypes() {
  ::SandboxRegister_Language();
  ::SandboxRegister_LocalizationManager();
  ::SandboxRegister_LocalizationUIText();
  ::SandboxRegister_UIController();
  ::SandboxRegister_SubPanel();
  ::SandboxRegister_Panel();
  ::SandboxRegister_Panels();
  ::SandboxRegister_ButtonGroup();
  ::SandboxRegister_ImageColorBlink();
  ::SandboxRegister_RotateIcon();
  ::SandboxRegister_Rotate1();
  ::SandboxRegister_IgnoreUiRaycastWhenInactive();
  ::SandboxRegister_BoolSetting();
  ::SandboxRegister_SensitivitySlider();
  ::SandboxRegister_SettingsManager();
  ::SandboxRegister_TouchPlacement();
  ::SandboxRegister_TouchLayout();
}

}  // namespace ui
