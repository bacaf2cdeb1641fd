/*
 * Holds a line's points and answers what is needed to draw it: world positions, width and colour
 * along the line, and the enclosing box. Points are stored as given, and useWorldSpace decides
 * whether the object's transform is applied when they are read.
 */
#include "platform/scene/LineRenderer.h"

#include "platform/engine/Engine.h"
#include "platform/scene/SceneFields.h"

SANDBOX_ENUM(platform::scene::LineTextureMode, "Stretch", "Tile");

namespace platform::scene {

// A negative count is treated as 0; passed to resize() it would turn into a huge unsigned size.
void LineRenderer::SetPositionCount(int count) { positions.resize(count > 0 ? count : 0); }

void LineRenderer::SetPosition(int index, Vector3 position) {
  if (index >= 0 && index < positionCount()) positions[index] = position;
}

Vector3 LineRenderer::GetPosition(int index) const {
  return index >= 0 && index < positionCount() ? positions[index] : Vector3::zero();
}

std::vector<Vector3> LineRenderer::WorldPositions() const {
  if (useWorldSpace) return positions;
  std::vector<Vector3> out;
  out.reserve(positions.size());
  for (const Vector3& p : positions) out.push_back(transform().TransformPoint(p));
  return out;
}

// Widths 0.1 and 0.3 with a multiplier of 2 give 0.2 * 2 = 0.4 at t = 0.5.
float LineRenderer::WidthAt(float t) const { return core::Mathf::Lerp(startWidth, endWidth, t) * widthMultiplier; }

Color LineRenderer::ColorAt(float t) const { return Color::Lerp(startColor, endColor, t); }

Bounds LineRenderer::bounds() const {
  auto points = WorldPositions();
  if (points.empty()) return Renderer::bounds();
  // The box starts at the first point with no size, so the world origin is not drawn into it by
  // default.
  Bounds b{points[0], Vector3::zero()};
  for (const Vector3& p : points) b.Encapsulate(p);
  return b;
}

SANDBOX_COMPONENT_BASE(LineRenderer, Renderer) {
  t.Field("positions", &LineRenderer::positions);
  t.Field("startWidth", &LineRenderer::startWidth).NonNegative();
  t.Field("endWidth", &LineRenderer::endWidth).NonNegative();
  t.Field("widthMultiplier", &LineRenderer::widthMultiplier).NonNegative();
  t.Field("startColor", &LineRenderer::startColor);
  t.Field("endColor", &LineRenderer::endColor);
  t.Field("useWorldSpace", &LineRenderer::useWorldSpace);
  t.Field("loop", &LineRenderer::loop);
  t.Field("textureMode", &LineRenderer::textureMode);
}

}  // namespace platform::scene
