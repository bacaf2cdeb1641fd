// Camera: what the renderer draws from, and the conversions between world,
// viewport (0..1 from the bottom-left of the camera's rectangle, z = metres in
// front of the camera) and screen points (pixels from the bottom-left).
//
// The renderer draws the enabled cameras in order of `depth` (lowest first),
// each into its `rect` of the screen, with the layers of `cullingMask`.
#pragma once

#include "platform/engine/Component.h"
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

class Camera : public engine::Component {
 public:
  void OnEnable() override;
  void OnDisable() override;

  // The first enabled camera tagged "MainCamera", or null.
  static Camera* main(engine::Engine& engine);

  // --- projection ----------------------------------------------------------
  Rect pixelRect() const;     // the camera's part of the screen, in pixels
  float aspect() const;       // width / height of pixelRect
  Matrix4x4 projectionMatrix() const;
  // World to camera space (the inverse of the camera's pose, scale ignored).
  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 cameraToWorldMatrix() const { return worldToCameraMatrix().inverse(); }

  // --- conversions ----------------------------------------------------------
  Vector3 WorldToViewportPoint(Vector3 world) const;
  Vector3 WorldToScreenPoint(Vector3 world) const;
  Vector3 ViewportToWorldPoint(Vector3 viewport) const;
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  Vector3 ViewportToScreenPoint(Vector3 viewport) const;
  Vector3 ScreenToViewportPoint(Vector3 screen) const;
  // The ray from the near plane through the point (z is ignored).
  Ray ViewportPointToRay(Vector3 viewport) const;
  Ray ScreenPointToRay(Vector3 screen) const;

  void SetDepth(float d);

  // --- serialised -------------------------------------------------------------
  float fieldOfView = 60;    // degrees, vertical
  float nearClipPlane = 0.3f;  // m
  float farClipPlane = 1000;   // m
  float depth = 0;
  bool orthographic = false;
  float orthographicSize = 5;  // m, half the view's height
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.19f, 0.30f, 0.47f, 1};
  Rect rect;                   // normalised viewport rectangle
  CullingMask cullingMask;
};

}  // namespace platform::scene
