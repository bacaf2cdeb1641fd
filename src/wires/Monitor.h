// Monitor: a screen showing the text and background colour the last
// monitor controller wired to it sent. Only monitor controllers may drive it.
// Its owner streams the screen (after the wire component's values) so late
// joiners and missed pulses catch up; runtime data "Text" and "Color".
#pragma once

#include <string>

#include "platform/engine/Object.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "wires/WireComponent.h"

class Monitor : public WireComponent {
 public:
  platform::engine::Ref<platform::ui::Text> text;
  platform::engine::Ref<platform::ui::Image> background;
  std::string color;
  // The screen's face in the world, tinted with the background colour.
  platform::engine::Ref<platform::scene::MeshRenderer> screen;

  // The background takes the colour of `name` (black for an unknown name).
  void UpdateColor(const std::string& name);
  const std::string& ScreenText() const;

  bool TryAttach(WireComponent& wire) override { return wire.type == WireType::MonitorController; }
  VariantDict GetRuntimeData() override;
  void ApplyRuntimeDictionaryValues(const VariantDict& values) override;

  void Awake() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;

 private:
  void SetScreenText(const std::string& value);
  void OnStart(const VariantList* payload);
  std::string shownText_;
};
