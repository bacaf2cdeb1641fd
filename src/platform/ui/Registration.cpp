// Registers this module's component, data asset and record types with the
// engine's type registry (each type's SANDBOX_COMPONENT, SANDBOX_DATA_ASSET or
// SANDBOX_RECORD defines its SandboxRegister_<Type>). Every program calls this
// once, with the other linked modules', from its registration list
// (cmake/Helpers.cmake); the configure fails when a type of this folder is
// missing here.

namespace platform::ui {
void SandboxRegister_Canvas();
void SandboxRegister_CanvasGroup();
void SandboxRegister_CanvasScaler();
void SandboxRegister_DropdownOption();
void SandboxRegister_Dropdown();
void SandboxRegister_Graphic();
void SandboxRegister_RectMask2D();
void SandboxRegister_Image();
void SandboxRegister_InputField();
void SandboxRegister_LayoutElement();
void SandboxRegister_RectOffset();
void SandboxRegister_LayoutGroup();
void SandboxRegister_HorizontalOrVerticalLayoutGroup();
void SandboxRegister_HorizontalLayoutGroup();
void SandboxRegister_VerticalLayoutGroup();
void SandboxRegister_GridLayoutGroup();
void SandboxRegister_ContentSizeFitter();
void SandboxRegister_OnScreenControl();
void SandboxRegister_OnScreenButton();
void SandboxRegister_OnScreenAxesControl();
void SandboxRegister_OnScreenJoystick();
void SandboxRegister_OnScreenTouchpad();
void SandboxRegister_RectTransform();
void SandboxRegister_ScrollRect();
void SandboxRegister_ColorBlock();
void SandboxRegister_Selectable();
void SandboxRegister_Button();
void SandboxRegister_Slider();
void SandboxRegister_Text();
void SandboxRegister_Toggle();
void SandboxRegister_WorldCanvas();
void SandboxRegister_ToggleGroup();
}  // namespace platform::ui

namespace platform::ui {

void RegisterTypes() {
  SandboxRegister_Canvas();
  SandboxRegister_CanvasGroup();
  SandboxRegister_CanvasScaler();
  SandboxRegister_DropdownOption();
  SandboxRegister_Dropdown();
  SandboxRegister_Graphic();
  SandboxRegister_RectMask2D();
  SandboxRegister_Image();
  SandboxRegister_InputField();
  SandboxRegister_LayoutElement();
  SandboxRegister_RectOffset();
  SandboxRegister_LayoutGroup();
  SandboxRegister_HorizontalOrVerticalLayoutGroup();
  SandboxRegister_HorizontalLayoutGroup();
  SandboxRegister_VerticalLayoutGroup();
  SandboxRegister_GridLayoutGroup();
  SandboxRegister_ContentSizeFitter();
  SandboxRegister_OnScreenControl();
  SandboxRegister_OnScreenButton();
  SandboxRegister_OnScreenAxesControl();
  SandboxRegister_OnScreenJoystick();
  SandboxRegister_OnScreenTouchpad();
  SandboxRegister_RectTransform();
  SandboxRegister_ScrollRect();
  SandboxRegister_ColorBlock();
  SandboxRegister_Selectable();
  SandboxRegister_Button();
  SandboxRegister_Slider();
  SandboxRegister_Text();
  SandboxRegister_Toggle();
  SandboxRegister_WorldCanvas();
  SandboxRegister_ToggleGroup();
}

}  // namespace platform::ui
