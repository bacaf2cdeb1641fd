/*
 * Dresses a player and switches its body between animated and ragdoll. Start reads the chosen skin
 * and beam colour, and ActiveSkin finds or builds that skin and passes it to Wear, which rebinds
 * the animator, moves the jetpack and weapons onto its bones and fills the lists of meshes and
 * ragdoll parts. The view, death and respawn handlers work on what those lists hold, so Wear has
 * to refill them on each change of skin. The owner's copy also dresses the first-person hands and
 * hides its own body.
 */
#include "player/PlayerCustomization.h"

#include "foundation/NetworkProperties.h"
#include "foundation/PropertiesKeys.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Material.h"
#include "platform/scene/SceneFields.h"
#include "player/LocalAppearance.h"
#include "player/PhysicGunBeam.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "player/PlayerSync.h"
#include "player/PlayerViewEffects.h"
#include "world/Providers.h"

using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::Transform;

SANDBOX_COMPONENT(PlayerCustomization) {
  t.Field("skinDatabase", &PlayerCustomization::skinDatabase);
  t.Field("skinRoot", &PlayerCustomization::skinRoot);
  t.Field("jetpackModel", &PlayerCustomization::jetpackModel);
  t.Field("hatRenderer", &PlayerCustomization::hatRenderer);
}

namespace {
constexpr const char* kDefaultColor = "Blue";
constexpr const char* kHatName = "Santa-Hat";
}  // namespace

// --- hooks ------------------------------------------------------------------------------

void PlayerCustomization::Start() {
  if (PlayerEventHandler* events = PlayerEvent()) {
    events->OnPlayerDeath.Add(this, &PlayerCustomization::OnPlayerDeath);
    events->OnPlayerRespawn.Add(this, &PlayerCustomization::OnPlayerRespawn);
    listening_ = true;
  }
  std::string skin, color;
  ReadChoice(skin, color);
  // The skin comes before the respawn call below, which needs its meshes and ragdoll parts.
  ActiveSkin(skin);
  SetPhysicGunColor(color);
  if (!IsMine()) return;
  // The owner starts alive in first person: own skin hidden, ragdoll off.
  OnPlayerRespawn();
  if (PlayerEventHandler* events = PlayerEvent()) {
    events->PlayerView.AddChangeListener(this, &PlayerCustomization::OnViewChanged);
    listeningToView_ = true;
  }
}

// The two flags record what Start subscribed, so an object destroyed before Start, or a copy that
// is not the owner's, removes nothing it did not add.
void PlayerCustomization::OnDestroy() {
  PlayerEventHandler* events = PlayerEvent();
  if (!events) return;
  if (listening_) {
    events->OnPlayerDeath.Remove(this, &PlayerCustomization::OnPlayerDeath);
    events->OnPlayerRespawn.Remove(this, &PlayerCustomization::OnPlayerRespawn);
  }
  if (listeningToView_) events->PlayerView.RemoveChangeListener(this, &PlayerCustomization::OnViewChanged);
  listening_ = listeningToView_ = false;
}

// The owner's own copy takes the session's choice: offline there are no
// player properties, and online the ones it just published have not come
// back from the server yet. Other copies read their owner's properties.
void PlayerCustomization::ReadChoice(std::string& skin, std::string& color) const {
  skin.clear();
  color = kDefaultColor;
  if (network().OfflineMode() || IsMine()) {
    if (auto* chosen = world::Provider<player::LocalAppearance>(engine())) {
      skin = chosen->ChosenSkin();
      color = chosen->ChosenPhysicGunColor();
      return;
    }
    // Offline there is no owner to ask: the empty skin name stands and SkinTemplate picks the
    // first skin.
    if (network().OfflineMode()) return;
  }
  const platform::net::NetworkView* view = networkView();
  const platform::net::Player* owner = view ? view->Owner() : nullptr;
  if (!owner) return;
  skin = NetworkProperties::GetCustomProperty(engine(), *owner, PropertiesKeys::PlayerSkin, "");
  color = NetworkProperties::GetCustomProperty(engine(), *owner, PropertiesKeys::PhysicGunColor, kDefaultColor);
}

// --- skins --------------------------------------------------------------------------------

GameObject* PlayerCustomization::SkinTemplate(const SkinDatabase& database, std::string name) {
  if (GameObject* named = database.Find(engine(), name)) return named;
  const std::string first = database.FirstSkinName(engine());
  // A player who chose nothing yet wears the first skin without a word; a
  // name this client does not know (a newer client's skin) is worth a line.
  if (!name.empty())
    engine().log().Warning("\"{}\": no skin \"{}\"; wearing \"{}\"", gameObject().name(), name, first);
  return first.empty() ? nullptr : database.Find(engine(), first);
}

void PlayerCustomization::ActiveSkin(const std::string& name) {
  SkinDatabase* database = skinDatabase.empty() ? nullptr : engine().resources().Load<SkinDatabase>(skinDatabase.name);
  if (!database || !skinRoot) {
    engine().log().Error("\"{}\": no skin list or no skin root; the player has no body", gameObject().name());
    return;
  }
  // Built skins are kept and only hidden, so going back to an earlier one makes no new copy.
  for (auto& [_, made] : skins)
    if (made) made->gameObject().SetActive(false);
  GameObject* prototype = SkinTemplate(*database, name);
  if (!prototype) {
    engine().log().Error("\"{}\": the skin list \"{}\" has no skin to wear", gameObject().name(), skinDatabase.name);
    return;
  }
  // The key is the name of the skin found, not the one asked for, so unknown names share the first
  // skin's entry.
  const std::string skinName = prototype->name();
  Ref<SkinData>& made = skins[skinName];
  if (!made) {
    const Transform& pose = prototype->transform();
    // The prototype's local pose is carried under skinRoot: one set at (0, -1, 0) ends up 1 below
    // a root that is neither scaled nor rotated.
    GameObject* copy = engine().Instantiate(*prototype, skinRoot->TransformPoint(pose.localPosition()),
                                            skinRoot->rotation() * pose.localRotation(), skinRoot.get());
    made.Reset(copy ? copy->GetComponent<SkinData>() : nullptr);
    if (!made) {
      engine().log().Error("\"{}\": the skin \"{}\" has no SkinData", gameObject().name(), skinName);
      if (copy) engine().Destroy(copy);
      // The lookup above left an empty entry. Erasing it ends the life of `made`, so nothing may
      // use that reference afterwards.
      skins.erase(skinName);
      return;
    }
    copy->SetName(skinName);
  }
  skinName_ = skinName;
  Wear(*made);
}

void PlayerCustomization::Wear(SkinData& skin) {
  currentSkinData.Reset(&skin);
  GameObject& object = skin.gameObject();
  object.transform().SetAsFirstSibling();
  ::PlayerManager* player = PlayerManager();
  platform::scene::Animator* animator = player ? player->animator.get() : nullptr;
  if (animator && !skin.avatar.empty())
    animator->SetAvatar(engine().resources().Load<platform::scene::Avatar>(skin.avatar.name));
  if (::PlayerSync* sync = player ? player->playerSync.get() : nullptr) {
    sync->SetupUpperBodyChain(skin.upperBodyChain);
    sync->SetupSpineBone(skin.spineBone.get());
  }
  object.SetActive(true);
  if (animator) {
    animator->SetEnabled(true);
    // The animator still refers to the previous skin's bones until it is rebound, which has to
    // follow the new avatar and the activation above.
    animator->Rebind();
  }
  // Left where it was, the jetpack would hang from the previous skin and be hidden with it.
  if (jetpackModel && skin.spineBone) jetpackModel->SetParent(skin.spineBone.get(), true);

  playerSkinnedMeshes.clear();
  hatRenderer.Reset(nullptr);
  // This search skips inactive objects, so it has to come after SetActive(true).
  for (auto* renderer : object.GetComponentsInChildren<platform::scene::Renderer>(false)) {
    if (auto* mesh = dynamic_cast<platform::scene::SkinnedMeshRenderer*>(renderer)) playerSkinnedMeshes.emplace_back(mesh);
    else if (auto* hat = dynamic_cast<platform::scene::MeshRenderer*>(renderer); hat && hat->gameObject().name() == kHatName)
      hatRenderer.Reset(hat);
  }

  if (Transform* weapons = player ? player->networkWeaponRoot.get() : nullptr; weapons && skin.weaponRoot) {
    weapons->gameObject().SetActive(true);
    weapons->SetParent(skin.weaponRoot.get(), true);
    // The reparenting keeps the old place in the world, so the weapons are then put onto the new
    // root's pose.
    weapons->SetPositionAndRotation(skin.weaponRoot->position(), skin.weaponRoot->rotation());
  }
  ragdollParts.clear();
  SetupRagdoll(object);
  if (IsMine()) DressHands(skin);
}

void PlayerCustomization::SetupRagdoll(GameObject& skin) {
  // The bones lie inside each other (there are no joints to hold them apart):
  // ragdoll bones pass through ragdoll bones.
  platform::physics::Physics::IgnoreLayerCollision(engine(), platform::engine::Layers::PlayerSkin,
                                                   platform::engine::Layers::PlayerSkin);
  for (auto* body : skin.GetComponentsInChildren<platform::physics::Rigidbody>(true)) ragdollParts.emplace_back(*body);
}

// Only renderers are switched: the object stays active, so its bones, animation and the weapons
// attached to it carry on.
void PlayerCustomization::SetSkinVisible(bool visible) {
  for (auto& mesh : playerSkinnedMeshes)
    if (mesh) mesh->SetEnabled(visible);
  if (hatRenderer) hatRenderer->SetEnabled(visible);
}

// The first-person models are made by the weapon manager before this starts
// (it comes first on the player): the slots drawn in the default player
// materials are found once and take each worn skin's.
void PlayerCustomization::DressHands(SkinData& skin) {
  ::PlayerManager* player = PlayerManager();
  if (!player || !player->worldCamera) return;
  // The search can work only once: after a skin's materials are put in, the slots no longer bear
  // the default names it looks for. With no camera yet, the return above leaves it for the next
  // skin.
  if (!handsFound_) {
    handsFound_ = true;
    for (auto* renderer : player->worldCamera->gameObject().GetComponentsInChildren<platform::scene::Renderer>(true)) {
      const auto& materials = renderer->sharedMaterials();
      for (size_t slot = 0; slot < materials.size(); ++slot) {
        const std::string name = materials[slot] ? materials[slot]->name() : "";
        if (name == kDefaultHandMaterial || name == kDefaultSleeveMaterial)
          handSlots_.push_back({Ref<platform::scene::Renderer>(renderer), slot, name == kDefaultHandMaterial});
      }
    }
  }
  auto hand = platform::scene::LoadMaterial(engine(), skin.handMaterial);
  auto sleeve = platform::scene::LoadMaterial(engine(), skin.sleeveMaterial);
  for (const HandSlot& s : handSlots_) {
    const auto& chosen = s.hand ? hand : sleeve;
    if (!s.renderer || !chosen) continue;
    // The whole list is copied and set back with one slot changed, which leaves the renderer's
    // other materials as they were.
    std::vector<std::shared_ptr<platform::scene::Material>> materials = s.renderer->sharedMaterials();
    materials[s.slot] = chosen;
    s.renderer->SetSharedMaterials(std::move(materials));
  }
}

// --- beam -----------------------------------------------------------------------------------

void PlayerCustomization::SetPhysicGunColor(const std::string& name) {
  colorName_ = name;
  ::PlayerManager* player = PlayerManager();
  // The cast gives null for a component that is not a beam, and the colour is then only
  // remembered.
  auto* beam = player ? dynamic_cast<player::PhysicGunBeam*>(player->gunLineRenderer.get()) : nullptr;
  if (beam) beam->SetPhysicGunColor(name);
}

// --- views, death, respawn ------------------------------------------------------------------

void PlayerCustomization::OnViewChanged() {
  ::PlayerManager* player = PlayerManager();
  PlayerEventHandler* events = PlayerEvent();
  if (!player || !events) return;
  const ::PlayerView view = events->PlayerView.Get();
  // Without a skin or its hips, the player's own transform stands in.
  Transform* hips = currentSkinData && currentSkinData->hipsRoot ? currentSkinData->hipsRoot.get() : &player->transform();
  player::PlayerViewEffects::Apply(*player, view, hips);
  // The camera sits inside the own body in first person.
  SetSkinVisible(view != ::PlayerView::FirstPerson);
}

void PlayerCustomization::OnPlayerDeath(Vector3 velocity) { SetRagdoll(true, velocity); }

void PlayerCustomization::OnPlayerRespawn() { SetRagdoll(false, Vector3::zero()); }

void PlayerCustomization::SetRagdoll(bool on, Vector3 velocity) {
  for (auto& part : ragdollParts) {
    // With the ragdoll off, the parts are kinematic triggers that follow the animation without
    // pushing anything; switched on, they turn solid and move freely.
    if (part.collider) part.collider->SetTrigger(!on);
    if (part.rigidbody) {
      part.rigidbody->SetKinematic(!on);
      // Set after the body stops being kinematic, as a kinematic one does not take a velocity; the
      // ragdoll thus carries on at the given speed.
      if (on) part.rigidbody->SetVelocity(velocity);
    }
  }
  // Other copies stop here. The owner's player body is held still while the ragdoll is on, and its
  // skin is shown at death and hidden again on respawn.
  if (!IsMine()) return;
  ::PlayerManager* player = PlayerManager();
  if (player && player->rigidbody) player->rigidbody->SetKinematic(on);
  SetSkinVisible(on);
}
