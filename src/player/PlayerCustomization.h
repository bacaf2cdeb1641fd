// PlayerCustomization: the player's appearance, on every copy of the player
// ("NetPlayer").
//
// When it starts it builds the skin the player's owner chose under
// `skinRoot` (the body's animator object) and wires the skin's bones into the
// rest of the player: the animator binds to them, PlayerSync aims the skin's
// spine and upper body, the third-person weapons hang from its right hand and
// the jetpack rides on its spine. It colours the physics gun's beam with the
// chosen colour. The choice is read once: online the owner's player
// properties "PlayerSkin" and "PhysicGunColor" ("Blue" when missing), offline
// the session's (player::LocalAppearance). An empty or unknown skin name
// wears the first skin of the list.
//
// It also owns what the views and death do to the body: the ragdoll (one
// RagdollComponent per rigid body under the skin: kinematic triggers while
// alive, falling free on death) and, on the owner's copy, the views' camera
// effects with the own skin hidden in first person and shown in third
// person, ragdoll and vehicle views. The owner's first-person hands and
// sleeves (the renderers under the world camera drawn in the default player
// materials) take the skin's hand and sleeve materials.
//
// Contents: fields | operations | hooks
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SkinnedMeshRenderer.h"
#include "player/PlayerBehaviour.h"
#include "player/RagdollComponent.h"
#include "player/SkinDatabase.h"

class PlayerCustomization : public PlayerBehaviour {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ----------------------------------------------------------------------
  platform::engine::AssetRef<SkinDatabase> skinDatabase;
  // Parent of the skins: the object of the body's animator.
  Ref<platform::engine::Transform> skinRoot;
  // The jetpack's model, carried by the skin's spine.
  Ref<platform::engine::Transform> jetpackModel;
  // A skin's "Santa-Hat" mesh, hidden and shown with the body (none when the skin has none).
  Ref<platform::scene::MeshRenderer> hatRenderer;
  // The active skin's skinned meshes.
  std::vector<Ref<platform::scene::SkinnedMeshRenderer>> playerSkinnedMeshes;
  std::vector<RagdollComponent> ragdollParts;
  // The skins made on this player so far, by name (each made once, kept inactive when not worn).
  std::map<std::string, Ref<SkinData>> skins;
  Ref<SkinData> currentSkinData;

  // The material names the first-person hands and sleeves are drawn in until a skin colours them.
  static constexpr const char* kDefaultHandMaterial = "Materials/PlayerSkinTone";
  static constexpr const char* kDefaultSleeveMaterial = "Materials/Player";

  // --- operations -------------------------------------------------------------------
  // Wears the skin `name` (the first of the list when there is no such skin).
  void ActiveSkin(const std::string& name);
  // Colours the beam with the game data's colour `name`; an unknown name leaves it.
  void SetPhysicGunColor(const std::string& name);
  void SetSkinVisible(bool visible);
  // Appends a ragdoll part for every rigid body under `skin`.
  void SetupRagdoll(platform::engine::GameObject& skin);

  // The skin and colour this copy was dressed in.
  const std::string& skinName() const { return skinName_; }
  const std::string& physicGunColorName() const { return colorName_; }

  // --- hooks -------------------------------------------------------------------------
  void Start() override;
  void OnDestroy() override;

 private:
  void ReadChoice(std::string& skin, std::string& color) const;
  // The skin's template: the one named `name`, else the first (logged when a name was given).
  platform::engine::GameObject* SkinTemplate(const SkinDatabase& database, std::string name);
  void Wear(SkinData& skin);
  void DressHands(SkinData& skin);
  void OnPlayerDeath(platform::core::Vector3 velocity);
  void OnPlayerRespawn();
  void OnViewChanged();
  void SetRagdoll(bool on, platform::core::Vector3 velocity);

  std::string skinName_, colorName_;
  // First-person renderer slots drawn in a default player material: (renderer, slot, is a hand).
  struct HandSlot {
    Ref<platform::scene::Renderer> renderer;
    size_t slot;
    bool hand;
  };
  std::vector<HandSlot> handSlots_;
  bool handsFound_ = false;
  bool listening_ = false, listeningToView_ = false;
};
