// Renderer: the base of everything drawn (mesh, skinned mesh, line and particle
// renderers). A renderer is drawn while it is enabled on an active object; it
// holds one material per sub-mesh.
//
// Materials: `sharedMaterials()` are the materials as assigned (loaded assets
// are shared by every renderer naming them); `material()` / `materials()` give
// this renderer its own copies on first use, so changes stay on this renderer.
// Template field: "materials": ["Materials/Lamp", ...].
//
// Tint: `tint` and `saturation` change how this renderer draws every material
// colour without copying or changing the materials, so a renderer can be
// greyed and put back whatever materials it is given meanwhile (a skin).
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Material.h"
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

enum class ShadowCastingMode { Off, On, TwoSided, ShadowsOnly };

class Renderer : public engine::Component {
 public:
  // Materials as assigned, loading the named ones on first use.
  const std::vector<std::shared_ptr<Material>>& sharedMaterials();
  std::shared_ptr<Material> sharedMaterial();  // the first, or null
  void SetSharedMaterial(std::shared_ptr<Material> material);
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);

  // This renderer's own copy of the first material (made on first use), or null
  // when it has no material.
  Material* material();
  // Own copies of every slot.
  std::vector<Material*> materials();
  // Whether slot `index` holds this renderer's own copy.
  bool HasOwnMaterial(size_t index = 0) const { return index < ownCopy_.size() && ownCopy_[index]; }

  // World-space box around what is drawn.
  virtual Bounds bounds() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  // --- serialised -----------------------------------------------------------
  std::vector<engine::AssetRef<Material>> materialNames;  // "materials"
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
  bool receiveShadows = true;
  int sortingOrder = 0;

  // --- state (copied by Instantiate) ---------------------------------------------
  std::vector<std::shared_ptr<Material>> materialSlots;
  bool materialsResolved = false;
  // A material colour is drawn as its `saturation` (1 as it is, 0 its grey of
  // the same brightness) times `tint`. White and 1 draw materials as they are.
  core::Color tint = core::Color::white();
  float saturation = 1;
  core::Color Tinted(core::Color color) const;

 private:
  void ResolveMaterials();
  std::vector<char> ownCopy_;
};

}  // namespace platform::scene
