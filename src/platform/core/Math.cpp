// Implementation of Math.h.
//
// Contents: Mathf | Vector2 | Vector3 | Vector4 | Quaternion | Matrix4x4 | Color
//
// Rotations use the usual unit-quaternion formulas (v' = q v q*). With x right, y up and z
// forward these give the left-handed sense the game expects: +90 about x turns forward into
// down, +90 about y turns forward into right, +90 about z turns right into up.
#include "platform/core/Math.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

namespace platform::core {

namespace {
// The damped spring's customary approximation of exp(-x), kept instead of std::exp so that
// smoothing times tuned against it feel the same.
float SpringDecay(float x) { return 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x); }
}  // namespace

// ---------------------------------------------------------------------------
// Mathf
// ---------------------------------------------------------------------------
namespace Mathf {

// NaN fails both comparisons and so comes back as NaN.
float Clamp(float value, float min, float max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

int Clamp(int value, int min, int max) {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

float Clamp01(float value) { return Clamp(value, 0.f, 1.f); }

float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }

float InverseLerp(float a, float b, float value) {
  // Equal ends would divide by zero, so they give 0. The ends may run downwards: from 20 to 10,
  // the value 15 gives -5 / -10 = 0.5.
  if (a == b) return 0.f;
  return Clamp01((value - a) / (b - a));
}

float Repeat(float t, float length) {
  // Floor, unlike fmod, wraps negative values upwards: Repeat(-30, 360) is -30 + 360 = 330.
  float result = t - std::floor(t / length) * length;
  // A tiny negative t gives length - tiny, which rounds to length; that is 0 modulo length.
  if (result >= length || result < 0.f) return 0.f;
  return result;
}

float DeltaAngle(float current, float target) {
  // The shortest signed turn, above -180 and up to 180. From 350 to 10 the difference -340 wraps
  // to 20; from 10 to 350 it is 340, which becomes -20. A turn of exactly 180 stays positive.
  float delta = Repeat(target - current, 360.f);
  if (delta > 180.f) delta -= 360.f;
  return delta;
}

// The result is not wrapped: halfway from 350 to 10 is 360, not 0.
float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

float MoveTowards(float current, float target, float maxDelta) {
  // The last step returns the target itself, so repeated calls end exactly on it without swinging
  // past. A negative maxDelta moves away from the target.
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}

float MoveTowardsAngle(float current, float target, float maxDelta) {
  float delta = DeltaAngle(current, target);
  // Within reach the target is returned as it was given, so the number can jump by a full turn:
  // from 350 to 10 a step of 30 gives 10, while a step of 5 gives 355.
  if (-maxDelta < delta && delta < maxDelta) return target;
  return MoveTowards(current, current + delta, maxDelta);
}

float PingPong(float t, float length) {
  // Folds a cycle of two lengths into a rise and a fall. With length 3, t = 4 gives 3 - |4 - 3| =
  // 2, already on the way back.
  float folded = Repeat(t, length * 2.f);
  return length - std::fabs(folded - length);
}

// Zero counts as positive, so the result is never 0. SignedAngle relies on this for parallel
// vectors, where a 0 would wipe out the angle.
float Sign(float f) { return f >= 0.f ? 1.f : -1.f; }

float SmoothStep(float from, float to, float t) {
  t = Clamp01(t);
  // 3t² - 2t³ has no slope at either end, so the motion starts and stops gently: t = 0.25 becomes
  // 0.1875 - 0.03125 = 0.15625.
  t = -2.f * t * t * t + 3.f * t * t;
  return to * t + from * (1.f - t);
}

float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                 float maxSpeed, float deltaTime) {
  // Without elapsed time nothing moves (and the overshoot rule below would divide by zero).
  if (!(deltaTime > 0.f)) return current;
  // Keeps the division for omega finite when the smoothing time is zero or negative.
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.f / smoothTime;
  float decay = SpringDecay(omega * deltaTime);
  float originalTarget = target;
  float maxChange = maxSpeed * smoothTime;
  // Speed is limited by pulling the working target closer. From 0 to 100 with maxSpeed 10 and
  // smoothTime 0.5, the change is held to -5 and the spring heads for 5 in this step. The real
  // target is kept in originalTarget for the overshoot rule.
  float change = Clamp(current - target, -maxChange, maxChange);
  target = current - change;
  // Exact solution of a critically damped spring over the step: the offset becomes (change + temp)
  // * decay, and the velocity line below is its derivative. That line must use the old velocity
  // through temp, so this order matters.
  float temp = (currentVelocity + omega * change) * deltaTime;
  currentVelocity = (currentVelocity - omega * temp) * decay;
  float output = target + (change + temp) * decay;
  // Never pass the target: reaching it (or starting on it) stops the spring. This compares
  // sides by product, so a spring sitting on the target with speed stops too.
  if ((originalTarget - current) * (output - originalTarget) >= 0.f) {
    output = originalTarget;
    currentVelocity = 0.f;
  }
  return output;
}

float Round(float f) {
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. Floor makes the fraction positive
  // for negative input too, so -2.5 has lower -3, which is odd, and gives -2.
  float lower = std::floor(f);
  float fraction = f - lower;
  if (fraction < 0.5f) return lower;
  if (fraction > 0.5f) return lower + 1.f;
  // Exactly half way: pick the even neighbour.
  return std::fmod(lower, 2.f) == 0.f ? lower : lower + 1.f;
}

namespace {
// Saturating float -> int; NaN gives 0.
int ToIntSaturated(float f) {
  if (std::isnan(f)) return 0;
  // As a float this limit is 2147483648, one past INT_MAX. Converting a float outside the range of
  // int is undefined, so both ends are caught before the cast.
  if (f >= 2147483647.f) return INT_MAX;
  if (f <= -2147483648.f) return INT_MIN;
  return static_cast<int>(f);
}
}  // namespace

int RoundToInt(float f) { return ToIntSaturated(Round(f)); }
int FloorToInt(float f) { return ToIntSaturated(std::floor(f)); }
int CeilToInt(float f) { return ToIntSaturated(std::ceil(f)); }

bool Approximately(float a, float b) {
  // The tolerance grows with the larger value: around 1000 it is 0.001. Near zero that part
  // vanishes and the Epsilon term takes over; without it two zeros would fail the strict
  // comparison.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.f);
}

}  // namespace Mathf

// ---------------------------------------------------------------------------
// Vector2
// ---------------------------------------------------------------------------
Vector2 Vector2::normalized() const {
  float mag = magnitude();
  // A vector too short to have a dependable direction gives zero rather than a division by almost
  // nothing.
  if (mag > 1e-5f) return *this / mag;
  return zero();
}

Vector2 Vector2::Lerp(Vector2 a, Vector2 b, float t) {
  t = Mathf::Clamp01(t);
  return a + (b - a) * t;
}

Vector2 Vector2::ClampMagnitude(Vector2 v, float maxLength) {
  float sqr = v.sqrMagnitude();
  // Comparing squares saves the root for vectors already short enough. (3, 4) limited to 2.5 has
  // 25 > 6.25 and is scaled by 2.5 / 5 to (1.5, 2). A zero vector never passes the test, so the
  // division cannot be by zero.
  if (sqr > maxLength * maxLength) return v * (maxLength / std::sqrt(sqr));
  return v;
}

// ---------------------------------------------------------------------------
// Vector3
// ---------------------------------------------------------------------------
Vector3 Vector3::normalized() const {
  float mag = magnitude();
  if (mag > 1e-5f) return *this / mag;
  return zero();
}

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }

Vector3 Vector3::LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }

namespace {
// Any unit vector perpendicular to the unit vector v.
Vector3 AnyPerpendicular(Vector3 v) {
  Vector3 axis = Vector3::Cross(v, Vector3::right());
  // When v lies along x its cross product with right vanishes, and up is then certain to be well
  // away from v.
  if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(v, Vector3::up());
  return axis.normalized();
}
}  // namespace

Vector3 Vector3::Slerp(Vector3 a, Vector3 b, float t) {
  // Direction turns at a constant rate, length changes linearly.
  t = Mathf::Clamp01(t);
  float lengthA = a.magnitude();
  float lengthB = b.magnitude();
  // A zero-length end has no direction to turn from, so the plain blend is used.
  if (lengthA < 1e-6f || lengthB < 1e-6f) return LerpUnclamped(a, b, t);
  Vector3 dirA = a / lengthA;
  Vector3 dirB = b / lengthB;
  float cosAngle = Mathf::Clamp(Dot(dirA, dirB), -1.f, 1.f);
  float length = lengthA + (lengthB - lengthA) * t;
  // For nearly parallel directions the cross product is too short to give a steady axis; over so
  // small an angle a renormalised straight blend is as good as a turn.
  if (cosAngle > 0.9995f) return LerpUnclamped(dirA, dirB, t).normalized() * length;
  float angle = std::acos(cosAngle);
  // Nearly opposite directions have no single plane to turn in, so one is picked. With lengths 2
  // and 4, t = 0.5 gives half the angle at length 3.
  Vector3 axis = cosAngle < -0.9995f ? AnyPerpendicular(dirA) : Cross(dirA, dirB).normalized();
  return (Quaternion::AngleAxis(angle * t * Mathf::Rad2Deg, axis) * dirA) * length;
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
  Vector3 toTarget = target - current;
  float distance = toTarget.magnitude();
  // The zero test matters for a negative step, which would otherwise reach the division with
  // distance 0.
  if (distance <= maxDistanceDelta || distance == 0.f) return target;
  return current + toTarget / distance * maxDistanceDelta;
}

Vector3 Vector3::SmoothDamp(Vector3 current, Vector3 target, Vector3& currentVelocity,
                            float smoothTime, float maxSpeed, float deltaTime) {
  if (!(deltaTime > 0.f)) return current;
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.f / smoothTime;
  float decay = SpringDecay(omega * deltaTime);
  Vector3 originalTarget = target;
  // The same spring as Mathf::SmoothDamp, but the change is limited by its length. Limiting each
  // axis alone would bend the path away from the straight line to the target.
  Vector3 change = ClampMagnitude(current - target, maxSpeed * smoothTime);
  target = current - change;
  Vector3 temp = (currentVelocity + change * omega) * deltaTime;
  currentVelocity = (currentVelocity - temp * omega) * decay;
  Vector3 output = target + (change + temp) * decay;
  // Never pass the plane through the target that faces the approach. Within a few float
  // steps of the target the approach direction is rounding noise, so that counts as arrived.
  Vector3 toTarget = originalTarget - current;
  // The margin grows with the target's distance from the origin, as float spacing does: at 1000
  // units out it is 0.01.
  float arrived = 1e-5f * std::max(1.f, originalTarget.magnitude());
  if (Dot(toTarget, output - originalTarget) >= 0.f || toTarget.sqrMagnitude() <= arrived * arrived) {
    output = originalTarget;
    currentVelocity = zero();
  }
  return output;
}

Vector3 Vector3::Project(Vector3 v, Vector3 onNormal) {
  float sqr = onNormal.sqrMagnitude();
  // onNormal may have any length, since its square is divided out: (3, 4, 0) onto (2, 0, 0) is 2 *
  // 6 / 4 = 3 along x. A normal that is almost zero gives zero, and ProjectOnPlane then returns v
  // unchanged.
  if (sqr < 1e-12f) return zero();
  return onNormal * (Dot(v, onNormal) / sqr);
}

Vector3 Vector3::ProjectOnPlane(Vector3 v, Vector3 planeNormal) { return v - Project(v, planeNormal); }

Vector3 Vector3::Reflect(Vector3 inDirection, Vector3 inNormal) {
  // inNormal must have length 1, as nothing here divides its length out. (1, -1, 0) against (0, 1,
  // 0) has dot -1 and becomes (1, 1, 0).
  return inDirection - inNormal * (2.f * Dot(inNormal, inDirection));
}

Vector3 Vector3::ClampMagnitude(Vector3 v, float maxLength) {
  float sqr = v.sqrMagnitude();
  if (sqr > maxLength * maxLength) return v * (maxLength / std::sqrt(sqr));
  return v;
}

float Vector3::Angle(Vector3 from, Vector3 to) {
  float denominator = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
  if (denominator < 1e-15f) return 0.f;
  // Rounding can push the ratio slightly past 1, where acos would return NaN.
  float cosAngle = Mathf::Clamp(Dot(from, to) / denominator, -1.f, 1.f);
  return std::acos(cosAngle) * Mathf::Rad2Deg;
}

float Vector3::SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
  // Positive when the turn from `from` to `to` runs the positive way about `axis`: forward to
  // right about up is +90. Only the side of `axis` matters, not its length.
  return Angle(from, to) * Mathf::Sign(Dot(axis, Cross(from, to)));
}

Vector3 Vector3::Min(Vector3 a, Vector3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

Vector3 Vector3::Max(Vector3 a, Vector3 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

std::string Vector3::ToString() const { return fmt::format("({:.2f}, {:.2f}, {:.2f})", x, y, z); }

bool Approximately(Vector3 a, Vector3 b, float tolerance) {
  return (a - b).sqrMagnitude() <= tolerance * tolerance;
}

// ---------------------------------------------------------------------------
// Vector4
// ---------------------------------------------------------------------------
Vector4 Vector4::Lerp(Vector4 a, Vector4 b, float t) { return a + (b - a) * Mathf::Clamp01(t); }

// ---------------------------------------------------------------------------
// Quaternion
// ---------------------------------------------------------------------------
namespace {
// Rotation matrix (rows) of a unit quaternion, in double for stable angle extraction.
struct Rotation3 {
  double r[3][3];
};

Rotation3 ToRotation3(Quaternion q) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  double n = x * x + y * y + z * z + w * w;
  // Dividing by the squared length lets a quaternion that is not quite unit still give a pure
  // rotation. An all-zero one gets s = 0 and so the identity matrix.
  double s = n > 0 ? 2.0 / n : 0.0;
  Rotation3 m;
  m.r[0][0] = 1 - s * (y * y + z * z);
  m.r[0][1] = s * (x * y - z * w);
  m.r[0][2] = s * (x * z + y * w);
  m.r[1][0] = s * (x * y + z * w);
  m.r[1][1] = 1 - s * (x * x + z * z);
  m.r[1][2] = s * (y * z - x * w);
  m.r[2][0] = s * (x * z - y * w);
  m.r[2][1] = s * (y * z + x * w);
  m.r[2][2] = 1 - s * (x * x + y * y);
  return m;
}

// Quaternion of an orthonormal basis given as columns (right, up, forward).
Quaternion FromBasis(Vector3 right, Vector3 up, Vector3 forward) {
  double m00 = right.x, m10 = right.y, m20 = right.z;
  double m01 = up.x, m11 = up.y, m21 = up.z;
  double m02 = forward.x, m12 = forward.y, m22 = forward.z;
  // The trace is 4w² - 1. Each branch takes the root for a component known to be large, so that s
  // is never near zero as a divisor. A half turn about y has the diagonal (-1, 1, -1) and trace
  // -1; the m11 branch gives s = 4, y = 1 and w = 0.
  double trace = m00 + m11 + m22;
  double x, y, z, w;
  if (trace > 0) {
    double s = std::sqrt(trace + 1.0) * 2;
    w = 0.25 * s;
    x = (m21 - m12) / s;
    y = (m02 - m20) / s;
    z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    w = (m21 - m12) / s;
    x = 0.25 * s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    w = (m02 - m20) / s;
    x = (m01 + m10) / s;
    y = 0.25 * s;
    z = (m12 + m21) / s;
  } else {
    double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    w = (m10 - m01) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
    z = 0.25 * s;
  }
  return Quaternion::Normalize(
      {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)});
}

float NormalizeDegrees(double radians) {
  // Angles are reported from 0 up to but not including 360, so a pitch of -30 reads as 330.
  return Mathf::Repeat(static_cast<float>(radians * (180.0 / 3.14159265358979323846)), 360.f);
}
}  // namespace

Quaternion Quaternion::Euler(float x, float y, float z) {
  // qY * qX * qZ, multiplied out in double and rounded once, so that eulerAngles reads
  // whole-degree inputs back as closely as a float quaternion allows.
  constexpr double kHalfDegree = 3.14159265358979323846 / 360.0;
  // The constant turns degrees straight into half angles in radians. A vector is turned about z
  // first, then x, then y. With y = 90 alone the result is about (0, 0.7071, 0, 0.7071).
  double sx = std::sin(x * kHalfDegree), cx = std::cos(x * kHalfDegree);
  double sy = std::sin(y * kHalfDegree), cy = std::cos(y * kHalfDegree);
  double sz = std::sin(z * kHalfDegree), cz = std::cos(z * kHalfDegree);
  return {static_cast<float>(cy * sx * cz + sy * cx * sz), static_cast<float>(sy * cx * cz - cy * sx * sz),
          static_cast<float>(cy * cx * sz - sy * sx * cz), static_cast<float>(cy * cx * cz + sy * sx * sz)};
}

Vector3 Quaternion::eulerAngles() const {
  // R = Ry(y) * Rx(x) * Rz(z), so R[1][2] = -sin x, R[1][0] = cos x sin z, R[1][1] = cos x cos z,
  // R[0][2] = sin y cos x, R[2][2] = cos y cos x.
  Rotation3 m = ToRotation3(*this);
  double sinX = std::clamp(-m.r[1][2], -1.0, 1.0);
  double ex, ey, ez;
  // The limit lies about 0.06 degrees from straight up or down. Closer than that cos x is almost
  // zero, and both atan2 calls would be fed rounding noise.
  if (std::fabs(sinX) < 0.9999995) {
    ex = std::asin(sinX);
    ey = std::atan2(m.r[0][2], m.r[2][2]);
    ez = std::atan2(m.r[1][0], m.r[1][1]);
  } else {
    // Pitch at +-90: yaw and roll turn about the same axis; put it all in yaw.
    ex = sinX > 0 ? 3.14159265358979323846 / 2 : -3.14159265358979323846 / 2;
    // With the roll taken as 0, R[2][0] is -sin y and R[0][0] is cos y, and neither shrinks as the
    // pitch nears 90.
    ey = std::atan2(-m.r[2][0], m.r[0][0]);
    ez = 0;
  }
  return {NormalizeDegrees(ex), NormalizeDegrees(ey), NormalizeDegrees(ez)};
}

Quaternion Quaternion::AngleAxis(float angle, Vector3 axis) {
  float length = axis.magnitude();
  if (length < 1e-6f) return identity();
  Vector3 unit = axis / length;
  // A quaternion holds half the angle, hence pi / 360 instead of pi / 180. The axis may have any
  // length; one that is almost zero has already given identity.
  double half = static_cast<double>(angle) * (3.14159265358979323846 / 360.0);
  float s = static_cast<float>(std::sin(half));
  return {unit.x * s, unit.y * s, unit.z * s, static_cast<float>(std::cos(half))};
}

void Quaternion::ToAngleAxis(float& angle, Vector3& axis) const {
  Quaternion q = Normalize(*this);
  float w = Mathf::Clamp(q.w, -1.f, 1.f);
  // The sign of w is kept, so the angle runs up to 360: w = -0.5 gives 240 degrees, not 120 about
  // the opposite axis.
  angle = 2.f * std::acos(w) * Mathf::Rad2Deg;
  float s = std::sqrt(std::max(0.f, 1.f - w * w));
  // Here s is the sine of the half angle. Without a turn there is no axis to recover, so right
  // stands in; w = -1 would read as 360 and is set to 0 as well.
  if (s < 1e-6f) {
    axis = Vector3::right();
    angle = 0.f;
  } else {
    axis = Vector3(q.x / s, q.y / s, q.z / s);
  }
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.normalized();
  if (f == Vector3::zero()) return identity();
  Vector3 right = Vector3::Cross(up, f);
  if (right.sqrMagnitude() < 1e-10f) {
    // No usable up (zero or along forward): the smallest turn from forward to f.
    return FromToRotation(Vector3::forward(), f);
  }
  // `up` need not be unit length or at right angles to f; it only settles the roll. Once right has
  // length 1, its cross product with f gives an up that completes the orthonormal basis FromBasis
  // expects.
  right.Normalize();
  Vector3 trueUp = Vector3::Cross(f, right);
  return FromBasis(right, trueUp, f);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.normalized();
  Vector3 b = to.normalized();
  if (a == Vector3::zero() || b == Vector3::zero()) return identity();
  float cosAngle = Vector3::Dot(a, b);
  if (cosAngle > 1.f - 1e-6f) return identity();
  // For opposite directions the cross product and 1 + cos both vanish, leaving nothing to
  // normalise, so a half turn about some perpendicular is used.
  if (cosAngle < -1.f + 1e-6f) return AngleAxis(180.f, AnyPerpendicular(a));
  Vector3 axis = Vector3::Cross(a, b);
  // (axis, 1 + cos) is the half-angle quaternion up to its length.
  return Normalize({axis.x, axis.y, axis.z, 1.f + cosAngle});
}

Quaternion Quaternion::Inverse(Quaternion q) {
  // Dividing by the squared length makes this a true inverse for any length of q; for a unit q it
  // only flips the vector part.
  float n = Dot(q, q);
  if (n < 1e-20f) return identity();
  return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
  a = Normalize(a);
  b = Normalize(b);
  float cosHalf = Dot(a, b);
  // Take the short way round: q and -q are the same rotation.
  if (cosHalf < 0.f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    cosHalf = -cosHalf;
  }
  float wa, wb;
  // For close rotations sinHalf is almost zero, so plain linear weights replace the division; the
  // final Normalize restores the length.
  if (cosHalf > 0.9995f) {
    wa = 1.f - t;
    wb = t;
  } else {
    float half = std::acos(std::min(cosHalf, 1.f));
    float sinHalf = std::sin(half);
    // These weights keep the turning speed constant. Halfway through a 90-degree turn, half is 45
    // degrees and both are sin 22.5 / sin 45, about 0.541. A t outside 0 to 1 carries the turn on
    // past an end.
    wa = std::sin((1.f - t) * half) / sinHalf;
    wb = std::sin(t * half) / sinHalf;
  }
  return Normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = Mathf::Clamp01(t);
  // Takes the short way round as Slerp does. The straight blend needs no trigonometry, but its
  // turning speed varies a little between the ends.
  if (Dot(a, b) < 0.f) b = {-b.x, -b.y, -b.z, -b.w};
  return Normalize({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.w + (b.w - a.w) * t});
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta) {
  float angle = Angle(from, to);
  // Equal rotations must leave here, or a negative step would go on to divide by zero. With 90
  // degrees to go and a step of 30, t is 1/3; a negative step turns away from `to`.
  if (angle == 0.f) return to;
  if (maxDegreesDelta >= angle) return Normalize(to);
  return SlerpUnclamped(from, to, maxDegreesDelta / angle);
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  float norms = std::sqrt(Dot(a, a) * Dot(b, b));
  if (norms < 1e-20f) return 0.f;
  // The absolute value gives q and -q an angle of 0, and dividing by the lengths allows
  // quaternions that are not unit.
  float cosHalf = std::min(std::fabs(Dot(a, b)) / norms, 1.f);
  // acos is very steep near 1: a single float step below it would already read as about 0.04
  // degrees, so such a difference counts as none.
  if (cosHalf > 1.f - 1e-7f) return 0.f;
  return 2.f * std::acos(cosHalf) * Mathf::Rad2Deg;
}

Quaternion Quaternion::Normalize(Quaternion q) {
  float length = std::sqrt(Dot(q, q));
  // NaN passes the first comparison, so the finite test is what catches it. Broken input becomes
  // identity instead of spreading.
  if (length < 1e-12f || !std::isfinite(length)) return identity();
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// The product turns a vector by `o` first and then by this one; swapping the operands gives a
// different rotation in general.
Quaternion Quaternion::operator*(Quaternion o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y,
          w * o.y + y * o.w + z * o.x - x * o.z,
          w * o.z + z * o.w + x * o.y - y * o.x,
          w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(Vector3 v) const {
  Vector3 u(x, y, z);
  // q v q* multiplied out into two cross products, which is less work than two quaternion
  // products. It holds for unit quaternions only, as no length is divided out.
  Vector3 t = Vector3::Cross(u, v) * 2.f;
  return v + t * w + Vector3::Cross(u, t);
}

bool Quaternion::operator==(const Quaternion& o) const {
  float norms = std::sqrt(Dot(*this, *this) * Dot(o, o));
  // Compares rotations, not components: q equals -q, and lengths do not matter. An all-zero
  // quaternion equals another all-zero one but no rotation. The tolerance below accepts turns up
  // to about 0.16 degrees apart.
  if (norms < 1e-20f) return norms == 0.f && Dot(o, o) == Dot(*this, *this);
  return std::fabs(Dot(*this, o)) / norms > 1.f - 1e-6f;
}

std::string Quaternion::ToString() const {
  return fmt::format("({:.5f}, {:.5f}, {:.5f}, {:.5f})", x, y, z, w);
}

// ---------------------------------------------------------------------------
// Matrix4x4
// ---------------------------------------------------------------------------
Matrix4x4 Matrix4x4::zero() {
  Matrix4x4 result;
  for (auto& column : result.m)
    for (float& v : column) v = 0.f;
  return result;
}

Matrix4x4 Matrix4x4::TRS(Vector3 position, Quaternion rotation, Vector3 scale) {
  Matrix4x4 result = Rotate(rotation);
  // The first index of m is the column. Scaling whole columns puts the scale before the rotation,
  // so this equals Translate * Rotate * Scale without the two products.
  for (int row = 0; row < 3; ++row) {
    result.m[0][row] *= scale.x;
    result.m[1][row] *= scale.y;
    result.m[2][row] *= scale.z;
  }
  result.m[3][0] = position.x;
  result.m[3][1] = position.y;
  result.m[3][2] = position.z;
  return result;
}

Matrix4x4 Matrix4x4::Translate(Vector3 v) {
  // Only the fourth column is set, so this depends on a default Matrix4x4 being the identity, as
  // Rotate, Scale and Ortho do.
  Matrix4x4 result;
  result.m[3][0] = v.x;
  result.m[3][1] = v.y;
  result.m[3][2] = v.z;
  return result;
}

Matrix4x4 Matrix4x4::Rotate(Quaternion q) {
  Rotation3 r = ToRotation3(q);
  Matrix4x4 result;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) result.m[column][row] = static_cast<float>(r.r[row][column]);
  return result;
}

Matrix4x4 Matrix4x4::Scale(Vector3 v) {
  Matrix4x4 result;
  result.m[0][0] = v.x;
  result.m[1][1] = v.y;
  result.m[2][2] = v.z;
  return result;
}

Matrix4x4 Matrix4x4::Perspective(float fovDegrees, float aspect, float zNear, float zFar) {
  // fovDegrees is the vertical angle, since only x is divided by the aspect; 90 degrees gives a
  // focal of 1.
  float focal = 1.f / std::tan(fovDegrees * Mathf::Deg2Rad * 0.5f);
  Matrix4x4 result = zero();
  result.Set(0, 0, focal / aspect);
  result.Set(1, 1, focal);
  // Depth runs from -1 at zNear to 1 at zFar after the division by w, which the last Set fills
  // with z. For planes 1 and 3 these terms are 2 and -3: z = 1 gives -1 / 1, and z = 3 gives 3 /
  // 3. The planes must differ.
  result.Set(2, 2, (zFar + zNear) / (zFar - zNear));
  result.Set(2, 3, -2.f * zFar * zNear / (zFar - zNear));
  result.Set(3, 2, 1.f);
  return result;
}

Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
  Matrix4x4 result;
  // Each axis maps its range onto -1 to 1. With left 0 and right 800 the scale is 0.0025 and the
  // offset -1, so 400 lands on 0. A range of zero width would divide by zero.
  result.Set(0, 0, 2.f / (right - left));
  result.Set(1, 1, 2.f / (top - bottom));
  result.Set(2, 2, 2.f / (zFar - zNear));
  result.Set(0, 3, -(right + left) / (right - left));
  result.Set(1, 3, -(top + bottom) / (top - bottom));
  result.Set(2, 3, -(zFar + zNear) / (zFar - zNear));
  return result;
}

Matrix4x4 Matrix4x4::LookAtView(Vector3 eye, Quaternion rotation) {
  // Inverse of the camera pose TRS(eye, rotation, 1): transposed rotation, then -R^T * eye.
  Matrix4x4 rotate = Rotate(rotation);
  // Transposing inverts the matrix only because it is a pure rotation. An unrotated camera at z =
  // -10 gets a translation of +10, which puts the world origin 10 units in front of it.
  Matrix4x4 result = rotate.transpose();
  Vector3 translation = -result.MultiplyVector(eye);
  result.m[3][0] = translation.x;
  result.m[3][1] = translation.y;
  result.m[3][2] = translation.z;
  return result;
}

Matrix4x4 Matrix4x4::inverse() const {
  // Cofactor expansion on the flat column-major array.
  const float* a = data();
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // `inv` already holds the cofactors in transposed order, so its first row times the first column
  // of the matrix is the determinant, with no further cofactors to work out.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // A matrix that cannot be inverted gives the zero matrix, not an exception, so a caller that may
  // pass one has to check for that.
  if (det == 0.f || !std::isfinite(det)) return zero();
  Matrix4x4 result;
  float* out = &result.m[0][0];
  for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
  return result;
}

Matrix4x4 Matrix4x4::transpose() const {
  Matrix4x4 result;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) result.m[c][r] = m[r][c];
  return result;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  Vector4 h = *this * Vector4(p.x, p.y, p.z, 1.f);
  // With w = 0 the point lies at infinity and has no finite position; the undivided coordinates
  // are returned.
  if (h.w == 0.f) return {h.x, h.y, h.z};
  return {h.x / h.w, h.y / h.w, h.z / h.w};
}

// Leaves out the fourth row and the division. It agrees with MultiplyPoint when that row is 0, 0,
// 0, 1, as TRS builds it, but not for a Perspective matrix.
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
  return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
          m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
          m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  // The translation column is left out, so directions and offsets are turned and scaled but not
  // moved.
  return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
          m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
          m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
  Vector4 result;
  for (int r = 0; r < 4; ++r) result[r] = m[0][r] * v.x + m[1][r] * v.y + m[2][r] * v.z + m[3][r] * v.w;
  return result;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 result;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0.f;
      // Row r of this matrix times column c of `o`, so the product applies `o` first. Sums go into
      // a separate result, which keeps m * m correct.
      for (int k = 0; k < 4; ++k) sum += m[k][r] * o.m[c][k];
      result.m[c][r] = sum;
    }
  return result;
}

bool Matrix4x4::operator==(const Matrix4x4& o) const {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (std::fabs(m[c][r] - o.m[c][r]) > 1e-5f) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------
Color Color::Lerp(Color a, Color b, float t) {
  t = Mathf::Clamp01(t);
  // Only t is clamped; channels outside 0 to 1 stay as they are until the conversion to Color32.
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t ToByte(float channel) {
  // Rounds to the nearest step, halves upwards: 0.5 is 127.5 and becomes 128. Cutting off instead
  // would darken colours on a round trip through bytes.
  return static_cast<uint8_t>(std::lround(Mathf::Clamp01(channel) * 255.f));
}
}  // namespace

bool Color::TryParseHtml(const std::string& text, Color& out) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Both lengths are even, so reading digits in pairs below cannot run past the end. Each failure
  // returns before `out` is written.
  if (digits.size() != 6 && digits.size() != 8) return false;
  // Six digits leave the alpha at 255, fully opaque: "#FF8000" gives 255, 128, 0, 255.
  uint8_t channels[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = HexDigit(digits[i]);
    int low = HexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    channels[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  out = Color32(channels[0], channels[1], channels[2], channels[3]);
  return true;
}

std::string Color::ToHtmlRGB() const {
  // Converting first clamps and rounds the channels, so each takes exactly two digits. No '#' is
  // written; TryParseHtml reads the text either way.
  Color32 c = *this;
  return fmt::format("{:02X}{:02X}{:02X}", c.r, c.g, c.b);
}

std::string Color::ToHtmlRGBA() const {
  Color32 c = *this;
  return fmt::format("{:02X}{:02X}{:02X}{:02X}", c.r, c.g, c.b, c.a);
}

Color::operator Color32() const { return {ToByte(r), ToByte(g), ToByte(b), ToByte(a)}; }

}  // namespace platform::core
