/*
 * Keeps the scene's camera list sorted by depth and converts points between world, viewport and
 * screen space. World points go through the view matrix and then the projection to reach the
 * viewport, and pixelRect() scales that to pixels; the way back undoes the projection by hand with
 * the same lens fields. Cameras enter the registry's list when enabled and leave it when disabled,
 * so main() sees only the listed ones.
 */
#include "platform/scene/Camera.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/scene/SceneFields.h"
#include "platform/scene/SceneRegistry.h"

SANDBOX_ENUM(platform::scene::CameraClearFlags, "Skybox", "SolidColor", "Depth", "Nothing");

namespace platform::scene {

void SceneRegistry::Add(Camera* c) {
  // A camera that is already listed is left alone, so adding it twice cannot make it appear twice.
  if (std::find(cameras_.begin(), cameras_.end(), c) != cameras_.end()) return;
  cameras_.push_back(c);
  SortCameras();
}

void SceneRegistry::SortCameras() {
  // The sort is stable, so cameras of equal depth keep their relative order: depths 1, 0, 0 become
  // 0, 0, 1 with the two zeros in the order they had.
  std::stable_sort(cameras_.begin(), cameras_.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
}

void Camera::OnEnable() { engine().Service<SceneRegistry>().Add(this); }
void Camera::OnDisable() { engine().Service<SceneRegistry>().Remove(this); }

void Camera::SetDepth(float d) {
  // Writing depth directly leaves the shared list in its old order until something sorts it again;
  // this setter sorts at once.
  depth = d;
  engine().Service<SceneRegistry>().SortCameras();
}

Camera* Camera::main(engine::Engine& engine) {
  // The list is in depth order, so with several tagged cameras the one of lowest depth is
  // returned.
  for (Camera* c : engine.Service<SceneRegistry>().cameras())
    if (c->CompareTag("MainCamera")) return c;
  return nullptr;
}

Rect Camera::pixelRect() const {
  const Screen& screen = engine().Service<Screen>();
  // The rect holds fractions of the screen: x 0.5 and width 0.5 on a screen 1920 wide give x 960
  // and width 960.
  return {rect.x * screen.width, rect.y * screen.height, rect.width * screen.width, rect.height * screen.height};
}

float Camera::aspect() const {
  Rect r = pixelRect();
  // A rectangle without height, such as that of a zero-sized screen, gives 1 instead of a division
  // by zero.
  return r.height > 0 ? r.width / r.height : 1.f;
}

Matrix4x4 Camera::projectionMatrix() const {
  if (orthographic) {
    float halfWidth = orthographicSize * aspect();
    return Matrix4x4::Ortho(-halfWidth, halfWidth, -orthographicSize, orthographicSize, nearClipPlane, farClipPlane);
  }
  return Matrix4x4::Perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  return Matrix4x4::LookAtView(transform().position(), transform().rotation());
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
  core::Vector4 clip = projectionMatrix() * core::Vector4(view.x, view.y, view.z, 1);
  // Keeps the divisions below finite for a point in the camera's own plane, where a perspective w
  // is about 0.
  float w = std::abs(clip.w) > 1e-12f ? clip.w : 1e-12f;
  // z is the distance in front of the camera, as callers test "in front" by z > 0.
  return {(clip.x / w + 1) * 0.5f, (clip.y / w + 1) * 0.5f, view.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 v) const {
  Rect r = pixelRect();
  return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
  Rect r = pixelRect();
  return {r.width > 0 ? (s.x - r.x) / r.width : 0, r.height > 0 ? (s.y - r.y) / r.height : 0, s.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ViewportToWorldPoint(Vector3 v) const {
  // The point in camera space at depth v.z whose projection is (v.x, v.y).
  Vector3 view;
  if (orthographic) {
    float halfHeight = orthographicSize, halfWidth = orthographicSize * aspect();
    view = {(v.x * 2 - 1) * halfWidth, (v.y * 2 - 1) * halfHeight, v.z};
  } else {
    float tanHalf = std::tan(fieldOfView * 0.5f * core::Mathf::Deg2Rad);
    // The visible half height grows with depth. With a 90 degree view, aspect 2, v.x 0.75 and
    // depth 10 this gives x = 0.5 * 1 * 2 * 10 = 10.
    view = {(v.x * 2 - 1) * tanHalf * aspect() * v.z, (v.y * 2 - 1) * tanHalf * v.z, v.z};
  }
  return transform().position() + transform().rotation() * view;
}

Vector3 Camera::ScreenToWorldPoint(Vector3 s) const { return ViewportToWorldPoint(ScreenToViewportPoint(s)); }

Ray Camera::ViewportPointToRay(Vector3 v) const {
  Vector3 onNear = ViewportToWorldPoint({v.x, v.y, nearClipPlane});
  // Orthographic rays run parallel, so they share the camera's forward; perspective rays fan out
  // from its position through the near-plane point.
  if (orthographic) return {onNear, transform().forward()};
  return {onNear, (onNear - transform().position()).normalized()};
}

Ray Camera::ScreenPointToRay(Vector3 s) const { return ViewportPointToRay(ScreenToViewportPoint(s)); }

SANDBOX_RECORD(Rect) {
  t.Field("x", &Rect::x);
  t.Field("y", &Rect::y);
  t.Field("width", &Rect::width).NonNegative();
  t.Field("height", &Rect::height).NonNegative();
}

SANDBOX_COMPONENT(Camera) {
  t.Field("fieldOfView", &Camera::fieldOfView).Range(1, 179);
  t.Field("nearClipPlane", &Camera::nearClipPlane).Positive();
  t.Field("farClipPlane", &Camera::farClipPlane).Positive();
  t.Field("depth", &Camera::depth);
  t.Field("orthographic", &Camera::orthographic);
  t.Field("orthographicSize", &Camera::orthographicSize).Positive();
  t.Field("clearFlags", &Camera::clearFlags);
  t.Field("backgroundColor", &Camera::backgroundColor);
  t.Field("rect", &Camera::rect);
  t.Field("cullingMask", &Camera::cullingMask);
}

}  // namespace platform::scene
