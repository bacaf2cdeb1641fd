// InputField: a one-line text box. A press focuses it; typed characters go to
// the focused field (checked against the content type and the character
// limit); Return submits, Escape cancels, a press elsewhere ends the edit.
//
// Events, in order: onValueChanged on every change of the text; onEndEdit when
// the edit ends (also on submit and cancel); onSubmit after onEndEdit when the
// edit ended with Return.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Event.h"
#include "platform/engine/Object.h"
#include "platform/ui/Selectable.h"

namespace platform::ui {

class Graphic;
class Text;

enum class ContentType { Standard, IntegerNumber, DecimalNumber };

class InputField : public Selectable, public IPointerClickHandler {
 public:
  std::string text;
  int characterLimit = 0;  // characters; 0: no limit
  ContentType contentType = ContentType::Standard;
  bool readOnly = false;
  engine::Ref<Text> textComponent;  // shows the text
  engine::Ref<Graphic> placeholder;  // shown while the text is empty
  core::Event<const std::string&> onValueChanged;
  core::Event<const std::string&> onEndEdit;
  core::Event<const std::string&> onSubmit;

  // Sets the text through the same checks as typing (limit, content type, one line).
  void SetText(std::string_view value);
  void SetTextWithoutNotify(std::string_view value);
  void SetCharacterLimit(int limit);

  bool isFocused() const { return focused_; }
  // Focuses the field (when interactable); typing then goes here.
  void ActivateInputField();
  // Ends the edit: onEndEdit.
  void DeactivateInputField();
  // Types characters at the end; the ones the field refuses are dropped.
  // Returns how many were taken.
  size_t Append(std::string_view characters);
  void Backspace();
  // Ends the edit with Return: onEndEdit, then onSubmit.
  void Submit();
  // Ends the edit with Escape: the text goes back to what it was when the edit began.
  void Cancel();

  // Whether `character` may follow `current`.
  bool Accepts(std::string_view current, uint32_t character) const;

  void Awake() override;
  void OnDisable() override;
  void OnPointerClick(PointerEventData& event) override;

 private:
  void UpdateLabel();
  void Finish(bool submitted);
  std::string Filtered(std::string_view value) const;
  bool focused_ = false;
  std::string originalText_;
};

}  // namespace platform::ui
