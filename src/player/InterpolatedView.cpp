/*
 * Works out the gap between the drawn and the simulated body once a frame, in the body's own axes,
 * and adds it to each target's resting position. What was written is remembered, so the gap does
 * not pile up from frame to frame.
 */
#include "player/InterpolatedView.h"

#include "platform/engine/Reflect.h"
#include "platform/physics/Rigidbody.h"

using platform::core::Vector3;

SANDBOX_COMPONENT(InterpolatedView) { t.Field("targets", &InterpolatedView::targets); }

void InterpolatedView::LateUpdate() {
  auto* body = GetComponent<platform::physics::Rigidbody>();
  // A kinematic body (another client's copy, a ragdoll's root) is moved every
  // frame already.
  bool smooth = body && !body->isKinematic() &&
                body->interpolation() != platform::physics::RigidbodyInterpolation::None;
  Vector3 shift = smooth ? transform().InverseTransformDirection(body->renderPosition() - transform().position())
                         : Vector3();
  placed_.resize(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    platform::engine::Transform* target = targets[i].get();
    if (!target) continue;
    Placed& p = placed_[i];
    Vector3 local = target->localPosition();
    // A position other than the one written last was set elsewhere and becomes the new base. From
    // base 1.6 and shift 0.1, 1.7 is written; reading 1.7 next frame keeps 1.6.
    if (!p.known || local != p.written) p.base = local;
    p.known = true;
    p.written = p.base + shift;
    target->SetLocalPosition(p.written);
  }
}
