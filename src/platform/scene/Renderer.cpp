/*
 * Manages a renderer's material slots, its colour adjustment and its entry in the SceneRegistry.
 * The material getters first call ResolveMaterials, which loads the named materials once, so they
 * also work before Awake. ownCopy_ runs parallel to materialSlots and marks the slots that
 * materials() has replaced with a private clone; assigning a shared material clears the mark.
 */
#include "platform/scene/Renderer.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/scene/SceneFields.h"
#include "platform/scene/SceneRegistry.h"

SANDBOX_ENUM(platform::scene::ShadowCastingMode, "Off", "On", "TwoSided", "ShadowsOnly");

namespace platform::scene {

core::Color Renderer::Tinted(core::Color color) const {
  if (saturation != 1) {
    const float s = std::clamp(saturation, 0.f, 1.f);
    // Rec. 601 luma: the grey a player sees as equally bright.
    const float grey = 0.299f * color.r + 0.587f * color.g + 0.114f * color.b;
    // Each channel moves from the grey towards its own value, and alpha is kept. Pure red at
    // saturation 0.5 has grey 0.299 and becomes about (0.65, 0.15, 0.15).
    color = {grey + (color.r - grey) * s, grey + (color.g - grey) * s, grey + (color.b - grey) * s, color.a};
  }
  return color * tint;
}

void Renderer::ResolveMaterials() {
  if (materialsResolved) return;
  materialsResolved = true;
  materialSlots.clear();
  for (const auto& ref : materialNames) {
    auto material = LoadMaterial(engine(), ref);
    if (!material) engine().log().Error("renderer of \"{}\": material \"{}\" is missing", name(), ref.name);
    // A missing material still takes a null slot, so the ones after it keep their sub-mesh index.
    materialSlots.push_back(std::move(material));
  }
  ownCopy_.assign(materialSlots.size(), 0);
}

const std::vector<std::shared_ptr<Material>>& Renderer::sharedMaterials() {
  ResolveMaterials();
  return materialSlots;
}

std::shared_ptr<Material> Renderer::sharedMaterial() {
  ResolveMaterials();
  return materialSlots.empty() ? nullptr : materialSlots.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
  // Resolving first matters: a later first resolve would clear the slots and lose this assignment.
  ResolveMaterials();
  if (materialSlots.empty()) materialSlots.resize(1);
  materialSlots[0] = std::move(material);
  ownCopy_.resize(materialSlots.size(), 0);
  ownCopy_[0] = 0;
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  // Marks the names as dealt with, so they are not loaded over this list.
  materialsResolved = true;
  materialSlots = std::move(materials);
  ownCopy_.assign(materialSlots.size(), 0);
}

Material* Renderer::material() {
  auto list = materials();
  return list.empty() ? nullptr : list.front();
}

std::vector<Material*> Renderer::materials() {
  ResolveMaterials();
  // Slots without a mark count as shared and are cloned below.
  ownCopy_.resize(materialSlots.size(), 0);
  std::vector<Material*> out;
  for (size_t i = 0; i < materialSlots.size(); ++i) {
    if (!materialSlots[i]) {
      out.push_back(nullptr);
      continue;
    }
    // Later calls return the same clone. The raw pointer lasts only while something holds that
    // material, so replacing the slot can end it.
    if (!ownCopy_[i]) {
      std::shared_ptr<Material> copy = materialSlots[i]->Clone();
      copy->SetName(materialSlots[i]->name() + " (Instance)");
      materialSlots[i] = std::move(copy);
      ownCopy_[i] = 1;
    }
    out.push_back(materialSlots[i].get());
  }
  return out;
}

Bounds Renderer::bounds() const { return {transform().position(), Vector3::zero()}; }

void Renderer::Awake() { ResolveMaterials(); }
void Renderer::OnEnable() { engine().Service<SceneRegistry>().Add(this); }
void Renderer::OnDisable() { engine().Service<SceneRegistry>().Remove(this); }

SANDBOX_COMPONENT(Renderer) {
  t.Field("materials", &Renderer::materialNames);
  t.Field("shadowCastingMode", &Renderer::shadowCastingMode);
  t.Field("receiveShadows", &Renderer::receiveShadows);
  t.Field("sortingOrder", &Renderer::sortingOrder);
  t.CopyOnly(&Renderer::materialSlots);
  t.CopyOnly(&Renderer::materialsResolved);
}

}  // namespace platform::scene

