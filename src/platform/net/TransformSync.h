// TransformSync: streams its object's position, rotation and (optionally)
// scale from the view's controller; the other clients move their copy toward
// each received pose so that it gets there by the next update.
//
// List it in the view's "observed" components, or call OnSerializeNetwork
// from another observed component (the player does, while standing).
//
// Template fields: "syncPosition", "syncRotation", "syncScale" (booleans),
// "useLocal" (stream the local pose rather than the world pose),
// "teleportDistance" (m: a jump farther than this is taken at once),
// "sendDistance" (m) and "sendAngle" (degrees): the writer streams the pose
// it sent last until the object has moved or turned farther than these from
// it, so a body that creeps by less (a resting character's contact jitter)
// leaves the stream unchanged and nothing is sent. Zero sends every change.
// A reader's copy that has arrived is not touched again until a new pose
// comes or something else moves it, so copies at rest cost nothing a frame.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/net/StateStream.h"

namespace platform::net {

class NetworkView;

class TransformSync : public engine::Component, public NetworkObserved {
 public:
  bool syncPosition = true;
  bool syncRotation = true;
  bool syncScale = false;
  bool useLocal = false;
  float teleportDistance = 10;  // m
  float sendDistance = 0;       // m
  float sendAngle = 0;          // degrees

  void OnSerializeNetwork(StateStream& stream, const MessageInfo& info) override;
  void Update() override;

  // The pose last received (readers), for tests and tools.
  bool hasTarget() const { return hasTarget_; }
  core::Vector3 targetPosition() const { return targetPosition_; }
  core::Quaternion targetRotation() const { return targetRotation_; }

 private:
  bool Controls() const;
  core::Vector3 Position() const;
  core::Quaternion Rotation() const;
  void SetPosition(core::Vector3 p);
  void SetRotation(core::Quaternion q);

  mutable engine::Ref<NetworkView> view_;
  bool hasTarget_ = false;
  core::Vector3 targetPosition_;
  core::Quaternion targetRotation_;
  core::Vector3 targetScale_ = core::Vector3::one();
  // The pose written last (writers).
  bool hasWritten_ = false;
  core::Vector3 writtenPosition_;
  core::Quaternion writtenRotation_;
  float moveSpeed_ = 0;   // m/s, to arrive within one stream interval
  float turnSpeed_ = 0;   // degrees/s
  float scaleSpeed_ = 0;  // per s
  static constexpr float kArrivedDistance = 1e-4f;  // m
  // The copy was put at its target, at this change stamp of its transform.
  bool atRest_ = false;
  uint64_t restStamp_ = 0;
};

}  // namespace platform::net
