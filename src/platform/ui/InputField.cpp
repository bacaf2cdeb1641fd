/*
 * Keeps the text of a one-line field valid and runs its edit from focus to end. Typed and assigned
 * text both pass through Accepts, then the label is refreshed and the change event raised. Submit,
 * Cancel and DeactivateInputField all end in Finish, which gives up the focus and raises the
 * closing events.
 */
#include "platform/ui/InputField.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "platform/ui/UISystem.h"
#include "platform/ui/Utf8.h"

SANDBOX_ENUM(platform::ui::ContentType, "Standard", "IntegerNumber", "DecimalNumber");

namespace platform::ui {

SANDBOX_COMPONENT_BASE(InputField, Selectable) {
  t.Field("text", &InputField::text);
  t.Field("characterLimit", &InputField::characterLimit).NonNegative();
  t.Field("contentType", &InputField::contentType);
  t.Field("readOnly", &InputField::readOnly);
  t.Field("textComponent", &InputField::textComponent);
  t.Field("placeholder", &InputField::placeholder);
}

// The answer depends on what precedes the character: as a decimal, "-.5" passes, but a second '.'
// or a '-' after the first place is refused.
bool InputField::Accepts(std::string_view current, uint32_t c) const {
  // Control characters never enter a one-line field.
  if (c < 0x20 || c == 0x7F) return false;
  const bool digit = c >= '0' && c <= '9';
  switch (contentType) {
    case ContentType::Standard: return true;
    case ContentType::IntegerNumber: return digit || (c == '-' && current.empty());
    case ContentType::DecimalNumber:
      // Only '.' as the separator: the game parses numbers culture-invariantly.
      return digit || (c == '-' && current.empty()) ||
             (c == '.' && current.find('.') == std::string_view::npos);
  }
  return false;
}

// Checks each character against the output so far, not the input: as a decimal, "1-2.3.4" becomes
// "12.34". The limit counts decoded characters, not bytes.
std::string InputField::Filtered(std::string_view value) const {
  std::string out;
  size_t count = 0;
  for (size_t pos = 0; pos < value.size();) {
    uint32_t c = utf8::Next(value, pos);
    if (characterLimit > 0 && count >= static_cast<size_t>(characterLimit)) break;
    if (!Accepts(out, c)) continue;
    utf8::Append(out, c);
    ++count;
  }
  return out;
}

void InputField::SetText(std::string_view value) {
  std::string filtered = Filtered(value);
  if (filtered == text) {
    // The label is refreshed even without a change, since the public text field can be assigned
    // directly.
    UpdateLabel();
    return;
  }
  text = std::move(filtered);
  UpdateLabel();
  onValueChanged.Invoke(text);
}

void InputField::SetTextWithoutNotify(std::string_view value) {
  text = Filtered(value);
  UpdateLabel();
}

// Applies to later input; text already present is not shortened.
void InputField::SetCharacterLimit(int limit) { characterLimit = limit < 0 ? 0 : limit; }

void InputField::ActivateInputField() {
  if (focused_ || !IsInteractable()) return;
  focused_ = true;
  // Kept for Cancel to restore.
  originalText_ = text;
  engine().Service<UISystem>().SetFocus(this);
}

void InputField::DeactivateInputField() {
  if (focused_) Finish(false);
}

void InputField::Finish(bool submitted) {
  // Cleared first, so a handler that ends the edit again finds nothing to do.
  focused_ = false;
  if (auto* system = engine().FindService<UISystem>(); system && system->focusedInputField() == this)
    system->SetFocus(nullptr);
  onEndEdit.Invoke(text);
  if (submitted) onSubmit.Invoke(text);
}

size_t InputField::Append(std::string_view characters) {
  if (!focused_ || readOnly) return 0;
  size_t taken = 0;
  for (size_t pos = 0; pos < characters.size();) {
    uint32_t c = utf8::Next(characters, pos);
    // Counted anew for each character, because a handler of onValueChanged may have altered the
    // text.
    if (characterLimit > 0 && utf8::Length(text) >= static_cast<size_t>(characterLimit)) break;
    if (!Accepts(text, c)) continue;
    utf8::Append(text, c);
    ++taken;
    UpdateLabel();
    // Raised per character: typing "abc" raises it three times.
    onValueChanged.Invoke(text);
  }
  return taken;
}

void InputField::Backspace() {
  if (!focused_ || readOnly || text.empty()) return;
  // Removes the whole last character, which may span several bytes.
  text.erase(utf8::LastCharStart(text));
  UpdateLabel();
  onValueChanged.Invoke(text);
}

void InputField::Submit() {
  if (focused_) Finish(true);
}

void InputField::Cancel() {
  if (!focused_) return;
  if (text != originalText_) {
    text = originalText_;
    UpdateLabel();
    onValueChanged.Invoke(text);
  }
  Finish(false);
}

void InputField::UpdateLabel() {
  if (Text* label = textComponent.get()) label->text = text;
  if (Graphic* p = placeholder.get()) p->SetEnabled(text.empty());
}

void InputField::Awake() {
  Selectable::Awake();
  // Typed characters are shown as typed: a "<" must not start markup.
  if (Text* label = textComponent.get()) label->supportRichText = false;
  UpdateLabel();
}

void InputField::OnDisable() {
  Selectable::OnDisable();
  // Disabling in mid-edit keeps the typed text and raises onEndEdit, not onSubmit.
  DeactivateInputField();
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }

}  // namespace platform::ui
