// Small value types shared by the scene facilities: rays, bounds, rectangles
// and the layer mask of cameras and lights as a template field.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/engine/Layers.h"

namespace platform::scene {

using core::Color;
using core::Matrix4x4;
using core::Quaternion;
using core::Vector2;
using core::Vector3;
using core::Vector4;

struct Ray {
  Vector3 origin;
  Vector3 direction = Vector3::forward();  // unit length
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// Axis-aligned box as centre and half size.
struct Bounds {
  Vector3 center;
  Vector3 extents;
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2.f; }
  void Encapsulate(Vector3 point);
  static Bounds FromMinMax(Vector3 min, Vector3 max);
};

// The world box around a local box carried by a matrix (around its eight corners).
Bounds TransformBounds(const Bounds& local, const Matrix4x4& localToWorld);

// Normalised rectangle (viewport rects) or pixels (screen rects).
struct Rect {
  float x = 0, y = 0, width = 1, height = 1;
};

// A layer mask that templates write as a list of layer names ("Default",
// "LocalPlayer"), "Everything", "Nothing" or the bits as an integer. Register a
// field of this type only in a .cpp that includes scene/SceneFields.h.
struct CullingMask : engine::LayerMask {
  constexpr CullingMask() : engine::LayerMask(engine::LayerMask::All()) {}
  constexpr CullingMask(engine::LayerMask m) : engine::LayerMask(m) {}
};

}  // namespace platform::scene
