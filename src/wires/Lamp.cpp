/*
 * Swaps the bulb's shared material on the start and stop events.
 */
#include "wires/Lamp.h"

#include "platform/engine/Engine.h"

SANDBOX_COMPONENT_BASE(Lamp, WireComponent) {
  t.Field("mesh", &Lamp::mesh);
  t.Field("deffault", &Lamp::deffault);
  t.Field("lightOn", &Lamp::lightOn);
}

void Lamp::Awake() {
  WireComponent::Awake();
  OnStartAction.Add([this](const VariantList*) { Show(true); });
  OnStopAction.Add([this] { Show(false); });
}

void Lamp::Show(bool on) {
  // Recorded before the checks below, so IsLit follows the events even without a mesh or a
  // loadable material.
  lit_ = on;
  if (!mesh) return;
  if (auto material = platform::scene::LoadMaterial(engine(), on ? lightOn : deffault))
    mesh->SetSharedMaterial(std::move(material));
}
