// InspectorField: the editor widget of one tool setting in the spawn menu's
// tool panel, and the base of the four editors (BoolField, FloatField,
// StringField, DropdownField). The spawn menu copies an editor template per
// setting, Init()s it with the ToolVariable and reads `Value` back into the
// tool data; the key it stores the value under is `Name`, the widget object's
// name, which Init sets to the setting's name.
//
// Contents: InspectorField | BoolField | FloatField | StringField | DropdownField
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Variant.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "tools/ToolVariable.h"

namespace platform::ui {
class Dropdown;
class InputField;
class Text;
class Toggle;
}  // namespace platform::ui

// --- InspectorField ----------------------------------------------------------------------

class InspectorField : public platform::engine::Component {
 public:
  using Variant = platform::core::Variant;

  // Handed in by the second form of Init; the four editors do not read it.
  Variant defaultValue;
  ToolVariable toolVariable;
  // The label showing the setting's name; may be empty.
  platform::engine::Ref<platform::ui::Text> variableNameText;

  virtual bool SupportsType(const tools::ValueType& type) const { return false; }
  virtual void Setup() {}

  void Init(const ToolVariable& variable);
  void Init(const std::string& name, Variant value);

  const std::string& Name() const;
  // The label shows the localised name; the widget object takes the name itself.
  void SetName(const std::string& name);
  const Variant& Value() const { return m_value; }

 protected:
  Variant m_value;
};

// --- BoolField ---------------------------------------------------------------------------

// Yields a boolean: the toggle's state, starting from the state the template gives it.
class BoolField : public InspectorField {
 public:
  platform::engine::Ref<platform::ui::Toggle> input;
  bool SupportsType(const tools::ValueType& type) const override;
  void Setup() override;
};

// --- FloatField --------------------------------------------------------------------------

// Yields a 32-bit float. With borders it starts at the setting's default and is
// kept within minValue..maxValue; without, it starts at 0. Text that is no
// finite number leaves the last good value.
class FloatField : public InspectorField {
 public:
  platform::engine::Ref<platform::ui::InputField> inputField;
  float minValue = 0;
  float maxValue = std::numeric_limits<float>::infinity();

  bool SupportsType(const tools::ValueType& type) const override;
  void Setup() override;
  // Parses `text` (invariant culture) and, with borders, clamps it and shows
  // the result in the input; unparsable text changes nothing.
  void SetValue(const std::string& text);
};

// --- StringField -------------------------------------------------------------------------

// Yields the typed text, starting empty.
class StringField : public InspectorField {
 public:
  platform::engine::Ref<platform::ui::InputField> inputField;
  bool SupportsType(const tools::ValueType& type) const override;
  void Setup() override;
};

// --- DropdownField -----------------------------------------------------------------------

// Yields the text of the chosen option, starting at the first of the setting's choices.
class DropdownField : public InspectorField {
 public:
  platform::engine::Ref<platform::ui::Dropdown> dropdown;
  bool SupportsType(const tools::ValueType& type) const override;
  void Setup() override;
};

namespace tools {
// An invariant-culture number: optional spaces and sign, digits with an
// optional '.' fraction and exponent; none for anything else, or for a value
// that is not finite.
std::optional<float> ParseInvariantFloat(std::string_view text);
// The shortest text that reads back as `value` ("10", "2.5").
std::string FormatFloat(float value);
}  // namespace tools
