// Lamp: its bulb shows the "on" material while started and the "off" one
// after a stop. Its own signal never changes, so it drives nothing.
#pragma once

#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshRenderer.h"
#include "wires/WireComponent.h"

class Lamp : public WireComponent {
 public:
  platform::engine::Ref<platform::scene::MeshRenderer> mesh;
  platform::engine::AssetRef<platform::scene::Material> deffault;
  platform::engine::AssetRef<platform::scene::Material> lightOn;

  // The bulb shows lightOn.
  bool IsLit() const { return lit_; }

  void Awake() override;

 private:
  void Show(bool on);
  bool lit_ = false;
};
