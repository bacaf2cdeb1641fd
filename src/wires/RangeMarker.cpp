/*
 * Stretches and places a device's range marker.
 */
#include "wires/RangeMarker.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace wires {

void ShowRangeBar(platform::engine::GameObject* marker, bool value, float distance) {
  if (!marker) return;
  marker->SetActive(value);
  if (!value) return;
  auto& t = marker->transform();
  platform::core::Vector3 scale = t.localScale();
  // x and y keep their values; for distance 4 the z scale becomes 4 and the centre moves to z = 2.
  t.SetLocalScale(platform::core::Vector3(scale.x, scale.y, distance));
  platform::core::Vector3 at = t.localPosition();
  t.SetLocalPosition(platform::core::Vector3(at.x, at.y, distance * 0.5f));
}

}  // namespace wires
