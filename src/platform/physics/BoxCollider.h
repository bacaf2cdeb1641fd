/*
 * Declares a box collider whose private size and centre change through checked setters and reach
 * the physics code through Describe.
 */
#pragma once

#include "platform/physics/Collider.h"

namespace platform::physics {

class BoxCollider : public Collider {
 public:
  core::Vector3 size() const { return size_; }       // m, each component > 0
  void SetSize(core::Vector3 size);
  core::Vector3 center() const { return center_; }   // m, in the object's frame
  void SetCenter(core::Vector3 center);

  detail::ShapeDesc Describe() const override;
  static void Reflect(engine::TypeBuilder<BoxCollider>& t);

 private:
  // Starts as a one metre cube.
  core::Vector3 size_ = core::Vector3::one();
  core::Vector3 center_;
};

}  // namespace platform::physics
