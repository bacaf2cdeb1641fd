/*
 * Samples keyframed positions, rotations and scales at a given time, and describes clips to the
 * reflection system so that they can be loaded from JSON. Sampling finds the two keys around the
 * time and blends them, linearly for vectors and spherically for rotations. It relies on keys
 * sorted by time, which the curve list's reader at the end checks on loading; curves built in code
 * through AddCurve must keep that order themselves.
 */
#include "platform/scene/AnimationClip.h"

#include <algorithm>

#include "platform/engine/Reflect.h"

SANDBOX_ENUM(platform::scene::AnimatedProperty, "localPosition", "localRotation", "localScale");

namespace platform::engine::reflect {
// An explicit specialization must be declared before any use that would instantiate the general
// template, and the `curves` field below may be one.
template <>
void Read<scene::AnimationCurveList>(scene::AnimationCurveList& out, const nlohmann::json& j, LoadContext& ctx);
}

namespace platform::scene {

namespace {

// Index of the last key at or before `time` (keys sorted), and the blend toward the next.
template <class F>
auto Sample(const std::vector<AnimationKey>& keys, float time, F value) {
  using V = decltype(value(keys[0], keys[0], 0.f));
  // `keys` must not be empty; both callers check. Times outside the keys hold the first or last
  // value, with no extrapolation.
  if (keys.size() == 1 || time <= keys.front().time) return value(keys.front(), keys.front(), 0.f);
  if (time >= keys.back().time) return value(keys.back(), keys.back(), 0.f);
  // Finds the first key strictly after `time`. With keys at 0, 2, 2 and 4, time 2 starts from the
  // second key at 2, which makes a jump, and time 3 blends halfway to 4.
  auto next = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const AnimationKey& k) { return t < k.time; });
  auto prev = next - 1;
  float span = next->time - prev->time;
  float t = span > 0 ? (time - prev->time) / span : 1.f;
  return static_cast<V>(value(*prev, *next, t));
}

Vector3 AsVector(const std::vector<float>& v) {
  return {v.size() > 0 ? v[0] : 0, v.size() > 1 ? v[1] : 0, v.size() > 2 ? v[2] : 0};
}

}  // namespace

// Four numbers are a quaternion, normalized because typed values are rarely exact; otherwise they
// are Euler angles in degrees.
Quaternion KeyRotation(const std::vector<float>& v) {
  if (v.size() == 4) return Quaternion(v[0], v[1], v[2], v[3]).normalized();
  return Quaternion::Euler(AsVector(v));
}

Vector3 AnimationCurve::SampleVector(float time) const {
  // Without keys the result is neutral: a scale of one, since zero would collapse the object.
  if (keys.empty()) return property == AnimatedProperty::LocalScale ? Vector3::one() : Vector3::zero();
  return Sample(keys, time, [](const AnimationKey& a, const AnimationKey& b, float t) {
    return Vector3::LerpUnclamped(AsVector(a.value), AsVector(b.value), t);
  });
}

Quaternion AnimationCurve::SampleRotation(float time) const {
  if (keys.empty()) return Quaternion::identity();
  return Sample(keys, time, [](const AnimationKey& a, const AnimationKey& b, float t) {
    return Quaternion::Slerp(KeyRotation(a.value), KeyRotation(b.value), t);
  });
}

std::string AnimationClip::shortName() const {
  const std::string& full = name();
  auto slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

// The reference points into `curves`, so take it as valid only until that list next changes.
AnimationCurve& AnimationClip::AddCurve(std::string path, AnimatedProperty property) {
  curves.push_back({std::move(path), property, {}});
  return curves.back();
}

SANDBOX_RECORD(AnimationKey) {
  t.Field("time", &AnimationKey::time).NonNegative();
  t.Field("value", &AnimationKey::value);
}

SANDBOX_RECORD(AnimationCurve) {
  t.Field("path", &AnimationCurve::path);
  t.Field("property", &AnimationCurve::property);
  t.Field("keys", &AnimationCurve::keys);
}

SANDBOX_DATA_ASSET(AnimationClip) {
  t.Field("length", &AnimationClip::length).Positive();
  t.Field("loop", &AnimationClip::loop);
  t.Field("curves", &AnimationClip::curves);
}

}  // namespace platform::scene

namespace platform::engine::reflect {

template <>
void Read<scene::AnimationCurveList>(scene::AnimationCurveList& out, const nlohmann::json& j, LoadContext& ctx) {
  if (!j.is_array()) ctx.Fail("expected a list of curves, got " + JsonKind(j));
  out.clear();
  out.resize(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    PathScope scope(ctx, "[" + std::to_string(i) + "]");
    scene::AnimationCurve& curve = out[i];
    Read(curve, j[i], ctx);
    if (curve.keys.empty()) ctx.Fail("a curve needs at least one key");
    for (size_t k = 0; k < curve.keys.size(); ++k) {
      PathScope keyScope(ctx, ".keys[" + std::to_string(k) + "]");
      size_t n = curve.keys[k].value.size();
      bool rotation = curve.property == scene::AnimatedProperty::LocalRotation;
      // Three numbers suit every property; four are accepted only for a rotation, matching
      // KeyRotation.
      if (n != 3 && !(rotation && n == 4))
        ctx.Fail(rotation ? "a rotation is [x, y, z] in degrees or a quaternion [x, y, z, w]"
                          : "a value is [x, y, z]");
      // Equal times pass, so 0, 1, 1, 2 is a valid jump while 0, 2, 1 fails.
      if (k > 0 && curve.keys[k].time < curve.keys[k - 1].time) ctx.Fail("keys must be in time order");
    }
  }
}

}  // namespace platform::engine::reflect
