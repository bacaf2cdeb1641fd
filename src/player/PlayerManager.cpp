/*
 * Sets up each copy of a player according to who owns it, then keeps its body, controller, view
 * and interface in step with the player's events. Awake decides the ownership side and subscribes
 * to death, respawn and state changes; enabling and disabling add the player to the object
 * registry and take it out. The handlers run on every copy, but only the owner's goes on to move
 * the body, switch the controller and set the view. Death, the player state and jetpackUsed are
 * shared between them, so the order in which they are written matters.
 */
#include "player/PlayerManager.h"

#include <functional>

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/SceneFields.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/scene/Camera.h"
#include "platform/ui/Utf8.h"
#include "player/BaseFirstPersonController.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerSync.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"
#include "ui/UIController.h"
#include "world/Providers.h"

namespace Layers = platform::engine::Layers;
using platform::core::Vector3;
using platform::core::Quaternion;

SANDBOX_COMPONENT(PlayerManager) {
  t.Field("behaviourToDisable", &PlayerManager::behaviourToDisable);
  t.Field("objectsToDisable", &PlayerManager::objectsToDisable);
  t.Field("headCanvas", &PlayerManager::headCanvas);
  t.Field("headCanvasTextMain", &PlayerManager::headCanvasTextMain);
  t.Field("headCanvasText", &PlayerManager::headCanvasText);
  t.Field("nickName", &PlayerManager::nickName);
  t.Field("animator", &PlayerManager::animator);
  t.Field("worldCamera", &PlayerManager::worldCamera);
  t.Field("thirdCamera", &PlayerManager::thirdCamera);
  t.Field("playerEvent", &PlayerManager::playerEvent);
  t.Field("capsuleCollider", &PlayerManager::capsuleCollider);
  t.Field("playerSync", &PlayerManager::playerSync);
  t.Field("networkWeaponRoot", &PlayerManager::networkWeaponRoot);
  t.Field("playerController", &PlayerManager::playerController);
  t.Field("rigidbody", &PlayerManager::rigidbody);
  t.Field("audioSource", &PlayerManager::audioSource);
  t.Field("lookPoint", &PlayerManager::lookPoint);
  t.Field("deffaultMask", &PlayerManager::deffaultMask);
  t.Field("hideHandsMask", &PlayerManager::hideHandsMask);
}

namespace {

// The advertising's interstitial, per engine; nothing until it registers.
struct InterstitialHook {
  std::function<void()> show;
};

}  // namespace

void PlayerManager::SetInterstitialHook(platform::engine::Engine& engine, std::function<void()> showInterstitial) {
  // A later call replaces the earlier hook. OnPlayerDeath looks the service up when it needs it,
  // so the hook may be set at any time or not at all.
  engine.Service<InterstitialHook>().show = std::move(showInterstitial);
}

// --- hooks ------------------------------------------------------------------------------

void PlayerManager::Awake() {
  auto& net = network();
  // A reference set beforehand is kept; the component on the same object is only the fallback.
  if (!playerEvent) playerEvent.Reset(GetComponent<::PlayerEventHandler>());
  if (IsMine()) {
    gameObject().SetLayer(Layers::LocalPlayer);
    if (headCanvas) headCanvas->SetActive(false);
  } else {
    gameObject().SetLayer(Layers::NetworkPlayer);
    // Another client's player is not driven from here, so its control components and objects go
    // off, and the kinematic body no longer answers to forces or gravity.
    for (auto& behaviour : behaviourToDisable)
      if (behaviour) behaviour->SetEnabled(false);
    for (auto& object : objectsToDisable)
      if (object) object->SetActive(false);
    if (rigidbody) rigidbody->SetKinematic(true);
    if (headCanvas) headCanvas->SetActive(true);
    const platform::net::Player* owner = networkView() ? networkView()->Owner() : nullptr;
    if (nickName && owner) nickName->SetText(owner->nickname);
    // One listener per engine: the owner's.
    if (worldCamera)
      if (auto* listener = worldCamera->gameObject().GetComponent<platform::scene::AudioListener>()) listener->SetEnabled(false);
  }
  DisableMessageText();
  // The flag keeps the handlers from being added twice and tells OnDestroy whether there is
  // anything to remove.
  if (playerEvent && !listening_) {
    listening_ = true;
    playerEvent->OnPlayerDeath.Add(this, &PlayerManager::OnPlayerDeath);
    playerEvent->OnPlayerRespawn.Add(this, &PlayerManager::OnPlayerRespawn);
    playerEvent->PlayerState.AddChangeListener(this, &PlayerManager::OnPlayerChangeState);
  }
  const auto* view = networkView();
  // Register and Unregister use this number as the registry key, so it has to be set before the
  // player is registered.
  actorNumber = net.OfflineMode() || !view ? platform::net::kOfflineActor : view->OwnerActor();
  // The body, its ragdoll and what the views do to both belong to the
  // player's appearance (PlayerCustomization).
  if (IsMine()) LinkInterface();
}

void PlayerManager::OnEnable() {
  NetworkBehaviour::OnEnable();
  Register();
}

void PlayerManager::OnDisable() {
  Unregister();
  NetworkBehaviour::OnDisable();
}

void PlayerManager::OnDestroy() {
  if (playerEvent && listening_) {
    playerEvent->OnPlayerDeath.Remove(this, &PlayerManager::OnPlayerDeath);
    playerEvent->OnPlayerRespawn.Remove(this, &PlayerManager::OnPlayerRespawn);
    playerEvent->PlayerState.RemoveChangeListener(this, &PlayerManager::OnPlayerChangeState);
  }
  listening_ = false;
}

void PlayerManager::Register() {
  // When there is no registry yet the flag stays false, so the next enabling tries again.
  if (registered_) return;
  if (auto* registry = NetworkObjectManager::Instance(engine())) {
    registry->AddPlayer(actorNumber, *this);
    registered_ = true;
  }
}

void PlayerManager::Unregister() {
  if (!registered_) return;
  registered_ = false;
  // Only this player's own entry goes (another copy may hold the number now).
  if (auto* registry = NetworkObjectManager::Instance(engine())) registry->Remove<PlayerManager>(actorNumber, *this);
}

void PlayerManager::Update() {
  if (!IsMine() || !playerEvent) return;
  if (engine().input().GetButtonDown("ChangeView")) ChangeView();
}

// --- views, death, respawn, state -------------------------------------------------------

void PlayerManager::ChangeView() {
  // Expects playerEvent to be set, which Update has checked. During an emotion the view stays as
  // it is.
  if (playerEvent->PlayerState.Get() == ::PlayerState::Emotion) return;
  switch (playerEvent->PlayerView.Get()) {
    case ::PlayerView::FirstPerson:
      playerEvent->PlayerView.Set(::PlayerView::ThirdPerson);
      break;
    // The ragdoll view is left only by respawning, not by the button.
    case ::PlayerView::Ragdoll:
      break;
    // Third person and vehicle both go back to first person, so pressing the button in a vehicle
    // does not lead to third person.
    default:
      playerEvent->PlayerView.Set(::PlayerView::FirstPerson);
      break;
  }
}

void PlayerManager::SetControllerEnabled(bool on) {
  if (playerController) playerController->SetEnabled(on);
}

bool PlayerManager::UnequipJetpack() {
  // The result tells the caller whether a jetpack was really taken off, which decides if one is
  // given back later.
  if (!playerController || !playerController->JetpackMode()) return false;
  playerController->Jetpack(false, BaseFirstPersonController::kFullFuel);
  return true;
}

void PlayerManager::ReequipJetpack() {
  if (playerController) playerController->Jetpack(true, playerController->jetpackFuelAmount);
}

void PlayerManager::OnPlayerDeath(Vector3 velocity) {
  if (animator) {
    animator->SetTrigger("End Emotion");
    // A running animator would keep writing the bones' poses over the falling ragdoll.
    animator->SetEnabled(false);
  }
  // Must be set before PlayerState is set to Stand below: OnPlayerChangeState reads it and would
  // otherwise turn the controller and the collider back on for a dead player.
  Death = true;
  if (capsuleCollider) capsuleCollider->SetEnabled(false);
  if (!IsMine()) {
    if (headCanvas) headCanvas->SetActive(false);
    return;
  }
  SetControllerEnabled(false);
  playerEvent->PlayerView.Set(::PlayerView::Ragdoll);
  playerEvent->PlayerState.Set(::PlayerState::Stand);
  // Counting from 0, deaths one to four pass and the fifth makes 5 > 4, which resets the count and
  // calls the hook. The count restarts even when no hook is set.
  if (++dieCount > 4) {
    dieCount = 0;
    auto* hook = engine().FindService<InterstitialHook>();
    if (hook && hook->show) hook->show();
  }
}

void PlayerManager::OnPlayerRespawn() {
  Death = false;
  if (animator) animator->SetEnabled(true);
  // A player whose state is still Sit keeps the collider off, the same rule as in
  // OnPlayerChangeState.
  if (capsuleCollider) capsuleCollider->SetEnabled(playerEvent->PlayerState.Get() != ::PlayerState::Sit);
  if (!IsMine()) {
    if (headCanvas) headCanvas->SetActive(true);
    return;
  }
  // Without a spawner or a spawn point the player appears at the world origin, unrotated.
  Vector3 position = Vector3::zero();
  Quaternion rotation = Quaternion::identity();
  if (auto* spawner = world::Provider<world::Spawner>(engine()))
    if (platform::engine::Transform* point = spawner->GetSpawnPoint()) {
      position = point->position();
      rotation = point->rotation();
    }
  UpdatePosition(position);
  transform().SetRotation(rotation);
  // Clears the speed left from before death, so the player does not start its new life still
  // falling. The controller is enabled only after the body is placed and stopped.
  if (rigidbody) rigidbody->SetVelocity(Vector3::zero());
  SetControllerEnabled(true);
  playerEvent->PlayerView.Set(::PlayerView::FirstPerson);
}

void PlayerManager::OnPlayerChangeState() {
  // Every copy runs this, but only the owner's changes the controller, gravity and jetpack; the
  // collider rule at the end holds for all of them.
  const ::PlayerState state = playerEvent->PlayerState.Get();
  if (IsMine()) {
    if (state == ::PlayerState::Stand) {
      if (rigidbody) rigidbody->SetUseGravity(false);  // the character motor applies gravity
      // A dead player stays still until it respawns.
      if (!Death) SetControllerEnabled(true);
      // Gives back only a jetpack that sitting down took off. The flag is cleared first, so a
      // later Stand does not equip it again.
      if (jetpackUsed) {
        jetpackUsed = false;
        ReequipJetpack();
      }
    } else {
      SetControllerEnabled(false);
      if (rigidbody) rigidbody->SetVelocity(Vector3::zero());
      // The test order matters: UnequipJetpack has a side effect and must run only for Sit. An
      // emotion leaves the jetpack on and the flag unchanged.
      if (state == ::PlayerState::Sit && UnequipJetpack()) jetpackUsed = true;
      // The controller is off during an emotion and its motor applies no gravity, so the
      // rigidbody's own gravity takes over until Stand switches it off again.
      if (state == ::PlayerState::Emotion && rigidbody) rigidbody->SetUseGravity(true);
    }
  }
  // The body's collider is off while seated, and while dead.
  if (capsuleCollider) capsuleCollider->SetEnabled(state != ::PlayerState::Sit && !Death);
}

// --- operations -------------------------------------------------------------------------

void PlayerManager::UpdatePosition(Vector3 position) { transform().SetPosition(position); }

void PlayerManager::ShowChatMessage(const std::string& text) {
  // A text of exactly kChatBubbleLength characters is shown whole; a longer one keeps that many
  // and gets three dots on top.
  std::string shown = text;
  // Characters, not bytes: a cut never splits a letter.
  if (platform::ui::utf8::Length(text) > kChatBubbleLength)
    shown = std::string(platform::ui::utf8::Prefix(text, kChatBubbleLength)) + "...";
  if (headCanvasTextMain) {
    headCanvasTextMain->SetText(shown);
    headCanvasTextMain->gameObject().SetActive(true);
  }
  if (headCanvasText) {
    headCanvasText->SetText(shown);
    headCanvasText->gameObject().SetActive(true);
  }
  // Without this stop, the timer of an earlier message would hide the new one too soon.
  if (hideMessage_) StopRoutine(hideMessage_);
  hideMessage_ = StartRoutine(HideMessageLater());
}

platform::engine::Routine PlayerManager::HideMessageLater() {
  co_await platform::engine::WaitForSeconds(kChatBubbleSeconds);
  // Zero means no timer is pending, so the next message does not try to stop a routine that has
  // finished.
  hideMessage_ = 0;
  DisableMessageText();
}

void PlayerManager::DisableMessageText() {
  if (headCanvasTextMain) headCanvasTextMain->gameObject().SetActive(false);
  if (headCanvasText) headCanvasText->gameObject().SetActive(false);
}

void PlayerManager::LinkInterface() {
  // The local player is published even when there is no event handler; only the listeners below
  // need one.
  world::Provide<world::LocalPlayer>(*this, *this);
  if (!playerEvent) return;
  // The listeners look the interface up on each event and keep no pointer to it, so it may appear
  // after the player or be absent.
  playerEvent->OnHealthChanged.Add([this](float health, float maxHealth, float shield) {
    if (auto* ui = UIController::Instance(engine())) ui->OnHealthChanged(health, maxHealth, shield);
  });
  playerEvent->RaycastData.AddChangeListener([this] {
    auto* ui = UIController::Instance(engine());
    if (!ui || !playerEvent) return;
    // The aim is null when the view points at nothing; the interface then gets a null object and
    // false.
    const RaycastDataPtr& aim = playerEvent->RaycastData.Get();
    ui->OnAimChanged(aim ? aim->SceneObject : nullptr, aim && aim->ObjectIsInteractable);
  });
  playerEvent->PhysicsGunObjectGrabbed.Add([this](::PhysicsGun*, platform::engine::GameObject* grabbed) {
    // A null object means the prop was let go, so the interface is told false.
    if (auto* ui = UIController::Instance(engine())) ui->OnPhysicsGunGrab(grabbed != nullptr);
  });
}

bool PlayerManager::SetPhysicsGunMode(std::string_view mode) {
  auto names = platform::engine::EnumNames<::PhysicsGunMode>::names();
  // The name's index is cast straight to the enumeration, so names must be registered in the order
  // of their values: "NonCollision" is found at 1 and becomes value 1. The match is exact, and an
  // unknown name leaves the mode alone and returns false.
  for (size_t i = 0; i < names.size(); ++i)
    if (mode == names[i]) {
      if (playerEvent) playerEvent->PhysicsGunMode.Set(static_cast<::PhysicsGunMode>(i));
      return true;
    }
  return false;
}

void PlayerManager::HideHands(bool hide) {
  auto* camera = worldCamera ? worldCamera->gameObject().GetComponent<platform::scene::Camera>() : nullptr;
  // The whole mask is replaced, not single bits, so any other change made to this camera's mask is
  // lost on each call.
  if (camera) camera->cullingMask = hide ? hideHandsMask : deffaultMask;
}
