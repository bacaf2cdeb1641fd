/*
 * Turns the widgets of the spawn menu's setting editors into typed values. Init names the widget
 * and then calls the virtual Setup, which puts a starting value in m_value and subscribes to the
 * widget's change event; later edits overwrite m_value, which Value() hands out. Numbers pass
 * through ParseInvariantFloat on the way. Setup adds its listener each time it runs, so a widget
 * should be initialised once.
 */
#include "tools/SettingEditors.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "ui/LocalizationText.h"

using platform::core::Variant;
using Kind = tools::ValueType::Kind;

SANDBOX_COMPONENT(InspectorField) { t.Field("variableNameText", &InspectorField::variableNameText); }
SANDBOX_COMPONENT_BASE(BoolField, InspectorField) { t.Field("input", &BoolField::input); }
SANDBOX_COMPONENT_BASE(FloatField, InspectorField) { t.Field("inputField", &FloatField::inputField); }
SANDBOX_COMPONENT_BASE(StringField, InspectorField) { t.Field("inputField", &StringField::inputField); }
SANDBOX_COMPONENT_BASE(DropdownField, InspectorField) { t.Field("dropdown", &DropdownField::dropdown); }

// --- InspectorField ----------------------------------------------------------------------

void InspectorField::Init(const ToolVariable& variable) {
  // Stored before Setup runs, because FloatField reads its bounds and default from it there and
  // DropdownField its options.
  toolVariable = variable;
  SetName(variable.name);
  Setup();
}

// Leaves toolVariable untouched, so a Setup that reads it works from whatever it already holds,
// not from the value passed in.
void InspectorField::Init(const std::string& name, Variant value) {
  SetName(name);
  defaultValue = std::move(value);
  Setup();
}

const std::string& InspectorField::Name() const { return gameObject().name(); }

void InspectorField::SetName(const std::string& name) {
  if (variableNameText) variableNameText->SetText(LocalizationText::GetText(engine(), name));
  gameObject().SetName(name);
}

// --- BoolField ---------------------------------------------------------------------------

bool BoolField::SupportsType(const tools::ValueType& type) const { return type.kind == Kind::Boolean; }

void BoolField::Setup() {
  if (!input) {
    engine().log().Warning("BoolField \"{}\": no toggle; the setting stays false", Name());
    m_value = Variant(false);
    return;
  }
  // The starting state is read directly, since the listener below reports only later changes.
  m_value = Variant(input->isOn);
  input->onValueChanged.Add([this](bool on) { m_value = Variant(on); });
}

// --- FloatField --------------------------------------------------------------------------

bool FloatField::SupportsType(const tools::ValueType& type) const { return type.kind == Kind::Float; }

// The setting's bounds are read before its default is set, so that a default
// inside them (a negative one included) is the value the box shows.
void FloatField::Setup() {
  // Makes the value a float from the outset, so it stays one even when the default cannot be
  // parsed and SetValue returns early.
  m_value = Variant(0.f);
  if (inputField) inputField->onEndEdit.Add([this](const std::string& text) { SetValue(text); });
  if (!toolVariable.useValueBorders) {
    SetValue("0");
    if (inputField) inputField->SetTextWithoutNotify("0");
    return;
  }
  // The maximum is looked at only when the minimum parses. An unreadable minimum leaves both
  // bounds as they were, 0 and infinity unless set otherwise; an unreadable maximum leaves just
  // the upper one.
  if (auto min = tools::ParseInvariantFloat(toolVariable.minValue)) {
    minValue = *min;
    if (auto max = tools::ParseInvariantFloat(toolVariable.maxValue)) maxValue = *max;
  }
  SetValue(toolVariable.defaultValue);
  auto parsed = tools::ParseInvariantFloat(toolVariable.defaultValue);
  // SetValue has already shown the number in its shortest form. If clamping did not change it, the
  // default's own spelling goes back in the box: "2.50" stays "2.50" instead of "2.5". A default
  // of 20 with a maximum of 10 fails the comparison and the box keeps "10".
  if (inputField && parsed && m_value.Is<float>() && *parsed == m_value.Get<float>())
    inputField->SetTextWithoutNotify(toolVariable.defaultValue);
}

void FloatField::SetValue(const std::string& text) {
  std::optional<float> parsed = tools::ParseInvariantFloat(text);
  if (!parsed) return;
  float number = *parsed;
  // With bounds 1 and 10, typing 12 stores 10 and rewrites the box to "10". Without borders the
  // number is stored as parsed and the box keeps the typed text.
  if (toolVariable.useValueBorders) {
    if (number < minValue) number = minValue;
    if (number > maxValue) number = maxValue;
    if (inputField) inputField->SetTextWithoutNotify(tools::FormatFloat(number));
  }
  m_value = Variant(number);
}

// --- StringField -------------------------------------------------------------------------

bool StringField::SupportsType(const tools::ValueType& type) const { return type.kind == Kind::String; }

void StringField::Setup() {
  // Gives Value() a string to return before anything is typed.
  m_value = Variant(std::string());
  if (inputField) inputField->onValueChanged.Add([this](const std::string& text) { m_value = Variant(text); });
}

// --- DropdownField -----------------------------------------------------------------------

bool DropdownField::SupportsType(const tools::ValueType& type) const { return type.kind == Kind::StringArray; }

void DropdownField::Setup() {
  if (!dropdown) {
    engine().log().Warning("DropdownField \"{}\": no drop-down; the setting stays empty", Name());
    m_value = Variant(std::string());
    return;
  }
  // Options that came with the template are dropped first, so the list holds only this setting's
  // choices.
  dropdown->ClearOptions();
  dropdown->AddOptions(toolVariable.dropdownArray);
  dropdown->SetValueWithoutNotify(0);
  dropdown->RefreshShownValue();
  dropdown->onValueChanged.Add([this](int) { m_value = Variant(dropdown->selectedText()); });
  // Read by hand because selecting index 0 above raises no change event.
  m_value = Variant(dropdown->selectedText());
}

// --- helpers -----------------------------------------------------------------------------

namespace tools {

std::optional<float> ParseInvariantFloat(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // std::from_chars takes a leading minus but not a plus, so " +2.5 " has been trimmed to "+2.5"
  // and is parsed as "2.5".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // from_chars would also take "inf" and "nan": a setting is a plain number.
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
      return std::nullopt;
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "1-2" passes the character check, but parsing stops after the
  // 1, so the result is none. "1e99" is out of range for a float and is refused too.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string FormatFloat(float value) { return fmt::format("{}", value); }

}  // namespace tools
