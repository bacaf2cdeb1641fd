/*
 * Greys and freezes a player's copy through the life of one component on its root: Show adds or
 * destroys it, Awake notes each old value before changing it, and OnDestroy writes the noted
 * values back. Whether the component is there is the only sign that a player is shown as away.
 */
#include "social/InactivePlayerLook.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/TransformSync.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Renderer.h"
#include "player/PlayerManager.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"

using platform::net::TransformSync;
using platform::scene::Animator;
using platform::scene::Renderer;

SANDBOX_COMPONENT(InactivePlayerLook) {}

void InactivePlayerLook::Show(platform::engine::Engine& engine, int32_t actor, bool away) {
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine);
  ::PlayerManager* player = registry ? registry->GetPlayer(actor) : nullptr;
  if (!player) return;
  platform::engine::GameObject& root = player->transform().root().gameObject();
  InactivePlayerLook* look = root.GetComponent<InactivePlayerLook>();
  // A repeated call adds no second component, which would note the grey values as the ones to
  // restore.
  if (away && !look) root.AddComponent<InactivePlayerLook>();
  if (!away && look) engine.Destroy(look);
}

void InactivePlayerLook::Awake() {
  platform::engine::GameObject& root = gameObject();
  for (Renderer* r : root.GetComponentsInChildren<Renderer>(true)) {
    tinted_.push_back({Ref<Renderer>(r), r->tint, r->saturation});
    // The renderer's own tint still counts: a red of 0.8 becomes 0.52.
    r->tint = r->tint * kTint;
    r->saturation = kSaturation;
  }
  // The pose stays where it is now rather than going on toward the last one received.
  for (TransformSync* sync : root.GetComponentsInChildren<TransformSync>(true))
    if (sync->enabled()) {
      // Only syncs that were running are noted, so one that was already off stays off on return.
      held_.emplace_back(sync);
      sync->SetEnabled(false);
    }
  // Stopped by speed: disabling an animator would restart it.
  for (Animator* animator : root.GetComponentsInChildren<Animator>(true)) {
    stopped_.push_back({Ref<Animator>(animator), animator->speed});
    animator->speed = 0;
  }
}

void InactivePlayerLook::OnDestroy() {
  // Each reference is tested, since a part may have been destroyed while the player was away.
  for (const Tinted& t : tinted_)
    if (t.renderer) {
      t.renderer->tint = t.tint;
      t.renderer->saturation = t.saturation;
    }
  for (const auto& sync : held_)
    if (sync) sync->SetEnabled(true);
  for (const Stopped& s : stopped_)
    if (s.animator) s.animator->speed = s.speed;
}
