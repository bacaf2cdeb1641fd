/*
 * Shows a text and a colour that reach it by three ways: the payload of a start event, the owner's
 * network stream and saved runtime data. All three end in SetScreenText and UpdateColor, which
 * keep the values and paint whichever widgets exist. ScreenText and the colour name are what the
 * stream and the save read back.
 */
#include "wires/Monitor.h"

#include "platform/engine/Reflect.h"
#include "foundation/GameExtensions.h"

using platform::core::Variant;
using platform::core::VariantDict;

SANDBOX_COMPONENT_BASE(Monitor, WireComponent) {
  t.Field("text", &Monitor::text);
  t.Field("background", &Monitor::background);
  t.Field("screen", &Monitor::screen);
}

void Monitor::Awake() {
  WireComponent::Awake();
  // Takes over the widget's initial text, so ScreenText has the same answer should the widget go
  // away later.
  if (text) shownText_ = text->text;
  OnStartAction.Add(this, &Monitor::OnStart);
}

const std::string& Monitor::ScreenText() const { return text ? text->text : shownText_; }

void Monitor::SetScreenText(const std::string& value) {
  shownText_ = value;
  if (text) text->SetText(value);
}

void Monitor::OnStart(const VariantList* payload) {
  // A start without the text and colour pair leaves the screen as it is.
  if (!payload || payload->size() < 2) return;
  const auto* screenText = (*payload)[0].TryGet<std::string>();
  const auto* colorName = (*payload)[1].TryGet<std::string>();
  SetScreenText(screenText ? *screenText : std::string());
  UpdateColor(colorName ? *colorName : std::string());
}

void Monitor::UpdateColor(const std::string& name) {
  // The name is kept, not the tint, because the stream and the save carry the name.
  color = name;
  platform::core::Color tint = GameExtensions::GetColor(name);
  if (background) background->color = tint;
  if (screen)
    if (auto* material = screen->material()) material->SetColor("_Color", tint);
}

void Monitor::OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) {
  // The base values come first, then text, then colour; reading must follow the order of writing.
  WireComponent::OnSerializeNetwork(stream, info);
  if (stream.IsWriting()) {
    stream.Write(ScreenText());
    stream.Write(color);
    return;
  }
  std::string received = stream.Read<std::string>();
  // Unchanged values are still read, to keep the stream in step, but not applied again.
  if (received != ScreenText()) SetScreenText(received);
  std::string receivedColor = stream.Read<std::string>();
  if (receivedColor != color) UpdateColor(receivedColor);
}

VariantDict Monitor::GetRuntimeData() {
  VariantDict data = WireComponent::GetRuntimeData();
  data.Set("Text", Variant(ScreenText()));
  data.Set("Color", Variant(color));
  return data;
}

void Monitor::ApplyRuntimeDictionaryValues(const VariantDict& values) {
  WireComponent::ApplyRuntimeDictionaryValues(values);
  SetScreenText(GameExtensions::TryGetValue<std::string>(values, "Text"));
  UpdateColor(GameExtensions::TryGetValue<std::string>(values, "Color"));
}
