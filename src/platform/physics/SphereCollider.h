/*
 * Declares a collider fully described by a radius, 0.5 m unless set, and a centre; Describe
 * reports both, and changes go through the setters.
 */
#pragma once

#include "platform/physics/Collider.h"

namespace platform::physics {

class SphereCollider : public Collider {
 public:
  float radius() const { return radius_; }  // m, > 0
  void SetRadius(float radius);
  core::Vector3 center() const { return center_; }
  void SetCenter(core::Vector3 center);

  detail::ShapeDesc Describe() const override;
  static void Reflect(engine::TypeBuilder<SphereCollider>& t);

 private:
  float radius_ = 0.5f;
  core::Vector3 center_;
};

}  // namespace platform::physics
