// LineRenderer: a strip through its points, `startWidth` wide at the first and
// `endWidth` at the last, coloured from `startColor` to `endColor`, textured
// along its length with its material (the texture offset of "_MainTex" makes a
// beam crawl).
#pragma once

#include <vector>

#include "platform/scene/Renderer.h"

namespace platform::scene {

enum class LineTextureMode { Stretch, Tile };

class LineRenderer : public Renderer {
 public:
  int positionCount() const { return static_cast<int>(positions.size()); }
  // New points are at the origin.
  void SetPositionCount(int count);
  void SetPosition(int index, Vector3 position);  // ignored out of range
  Vector3 GetPosition(int index) const;           // zero out of range
  void SetPositions(const std::vector<Vector3>& points) { positions = points; }
  // The points in world space, as drawn.
  std::vector<Vector3> WorldPositions() const;
  // Width at a fraction 0..1 of the line's length (by point index).
  float WidthAt(float t) const;
  Color ColorAt(float t) const;
  Bounds bounds() const override;

  std::vector<Vector3> positions;
  float startWidth = 0.1f;  // m
  float endWidth = 0.1f;    // m
  float widthMultiplier = 1;
  Color startColor = Color::white();
  Color endColor = Color::white();
  bool useWorldSpace = true;
  bool loop = false;
  LineTextureMode textureMode = LineTextureMode::Stretch;
};

}  // namespace platform::scene
