#pragma once

#include "platform/physics/Collider.h"

namespace platform::physics {

// A capsule along one local axis. A height below twice the radius makes a sphere.
class CapsuleCollider : public Collider {
 public:
  enum Direction { X = 0, Y = 1, Z = 2 };

  float radius() const { return radius_; }  // m, > 0
  void SetRadius(float radius);
  float height() const { return height_; }  // m end to end, > 0
  void SetHeight(float height);
  int direction() const { return direction_; }
  void SetDirection(int axis);
  core::Vector3 center() const { return center_; }
  void SetCenter(core::Vector3 center);

  detail::ShapeDesc Describe() const override;
  static void Reflect(engine::TypeBuilder<CapsuleCollider>& t);

 private:
  float radius_ = 0.5f;
  float height_ = 2;
  int direction_ = Y;
  core::Vector3 center_;
};

}  // namespace platform::physics
