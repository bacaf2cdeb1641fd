// PlayerManager: the root of a networked player object (the "NetPlayer"
// template), on every client's copy.
//
// When created it tells the local player's copy (layer "LocalPlayer") from
// the others' (layer "NetworkPlayer": the behaviours and objects of its lists
// switched off, the body kinematic, the name tag shown), and registers the
// player by its owner's actor number (-1 offline) in the scene's registry
// until it is disabled. It reacts to death and respawn, to the player's state
// (standing, seated, playing an emotion) and to "ChangeView", shows chat
// bubbles over the head and hides the hands.
//
// Contents: fields | operations | hooks
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Audio.h"
#include "platform/scene/SceneTypes.h"
#include "platform/ui/Text.h"
#include "player/PlayerEnums.h"
#include "world/Providers.h"

class PlayerEventHandler;
class PlayerSync;
class BaseFirstPersonController;

// The owner's copy answers world::LocalPlayer and feeds the in-game interface
// its health, aim and physics-gun grab.
class PlayerManager : public platform::net::NetworkBehaviour, public world::LocalPlayer {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ----------------------------------------------------------------------
  bool Death = false;
  // Switched off / deactivated on copies that belong to other clients.
  std::vector<Ref<platform::engine::Component>> behaviourToDisable;
  std::vector<Ref<platform::engine::GameObject>> objectsToDisable;
  // The name tag and chat bubble above the head, shown on other clients' copies.
  Ref<platform::engine::GameObject> headCanvas;
  Ref<platform::ui::Text> headCanvasTextMain;
  Ref<platform::ui::Text> headCanvasText;
  Ref<platform::ui::Text> nickName;
  Ref<platform::scene::Animator> animator;
  // The first-person camera, also the origin of aim rays.
  Ref<platform::engine::Transform> worldCamera;
  Ref<platform::engine::Transform> thirdCamera;
  Ref<::PlayerEventHandler> playerEvent;
  Ref<platform::physics::CapsuleCollider> capsuleCollider;
  Ref<::PlayerSync> playerSync;
  // Holder of the third-person weapon models.
  Ref<platform::engine::Transform> networkWeaponRoot;
  // The first-person controller (null until the movement is on the object).
  Ref<BaseFirstPersonController> playerController;
  Ref<platform::physics::Rigidbody> rigidbody;
  // The weapon manager, the health and the beam sit above the player: they
  // set these themselves when they wake.
  Ref<platform::engine::Component> playerWeaponManager;
  Ref<platform::scene::AudioSource> audioSource;
  Ref<platform::engine::Component> playerHealth;
  Ref<platform::engine::Component> gunLineRenderer;
  // The point the upper body aims at.
  Ref<platform::engine::Transform> lookPoint;
  // World-camera culling masks with and without the hands.
  platform::scene::CullingMask deffaultMask;
  platform::scene::CullingMask hideHandsMask;
  // The owner's actor number, -1 offline.
  int32_t actorNumber = -1;
  // Deaths since the last interstitial advert.
  int32_t dieCount = 0;
  // The jetpack was unequipped because the player sat down.
  bool jetpackUsed = false;

  // Characters of a chat bubble before it is cut (and "..." appended), and
  // how long it shows.
  static constexpr size_t kChatBubbleLength = 20;
  static constexpr float kChatBubbleSeconds = 6;

  // --- operations -------------------------------------------------------------------
  // Sets the root's position (respawn, leaving a seat).
  void UpdatePosition(platform::core::Vector3 position);
  // Shows `text` in the chat bubble over the head (cut to 20 characters plus
  // "..."), hidden 6 s after the last message.
  void ShowChatMessage(const std::string& text);
  // Hides the chat bubble.
  void DisableMessageText();
  // The world camera draws without the hands while `hide`.
  void HideHands(bool hide) override;
  bool IsDead() override { return Death; }
  bool SetPhysicsGunMode(std::string_view mode) override;
  // Whether this copy is the local player's.
  bool IsLocal() const { return IsMine(); }

  // The advert shown every fifth death; the advertising sets it when it
  // exists (a no-op until then).
  static void SetInterstitialHook(platform::engine::Engine& engine, std::function<void()> showInterstitial);

  // --- hooks --------------------------------------------------------------------------
  void Awake() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void OnPlayerDeath(platform::core::Vector3 velocity);
  void OnPlayerRespawn();
  void OnPlayerChangeState();
  // Feeds the interface from the owner's events.
  void LinkInterface();
  void ChangeView();
  void SetControllerEnabled(bool on);
  // Takes the jetpack off for a seat; false when none was equipped.
  bool UnequipJetpack();
  // Puts it back on with the fuel it had.
  void ReequipJetpack();
  void Register();
  void Unregister();
  platform::engine::Routine HideMessageLater();

  platform::engine::RoutineHandle hideMessage_ = 0;
  bool registered_ = false;
  bool listening_ = false;
};
