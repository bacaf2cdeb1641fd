/*
 * Builds a pivot at the middle of a wheel's visible bounds and hangs the wheel under it; each
 * successful call adds another pivot.
 */
#include "vehicles/WheelCenterHelper.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Renderer.h"

SANDBOX_COMPONENT(WheelCenterHelper) {}

platform::engine::GameObject* WheelCenterHelper::FindCenter() {
  auto* renderer = GetComponent<platform::scene::Renderer>();
  if (!renderer) {
    engine().log().Warning("WheelCenterHelper on \"{}\": no renderer to centre on", gameObject().name());
    return nullptr;
  }
  platform::engine::Transform* parent = transform().parent();
  platform::engine::GameObject& fix = engine().CreateGameObject(gameObject().name() + " fix");
  fix.transform().SetParent(parent, false);
  fix.transform().SetPosition(renderer->bounds().center);
  fix.transform().SetRotation(transform().rotation());
  // Attached last: moving or turning the pivot with the wheel already under it would carry the
  // wheel along.
  transform().SetParent(&fix.transform(), true);
  return &fix;
}
