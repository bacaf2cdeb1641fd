/*
 * Turns the current preview about the world's vertical axis each frame while it is active, and
 * resets a newly given one first.
 */
#include "lobby/LobbySkinRotation.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(LobbySkinRotation) {
  t.Field("skin", &LobbySkinRotation::skin);
  t.Field("defaultRotation", &LobbySkinRotation::defaultRotation);
}

void LobbySkinRotation::Update() {
  if (!skin || !skin->gameObject().activeInHierarchy()) return;
  // The sign turns the preview against the axis: a value of 0.5 gives -5 degrees.
  const float degrees = kDegreesPerUnit * engine().input().GetAxis("Touch X");
  skin->Rotate(platform::core::Vector3::up(), degrees, platform::engine::Space::World);
}

void LobbySkinRotation::SetSkin(platform::engine::Transform* newSkin) {
  if (newSkin) newSkin->SetRotation(platform::core::Quaternion::Euler(defaultRotation));
  skin.Reset(newSkin);
}
