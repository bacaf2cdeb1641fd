// Vectors, rotations and matrices against the conventions of the game:
// left-handed, y up, z forward, degrees, Euler applied Z then X then Y.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Math.h"
#include "core/MathAsserts.h"

using namespace platform::core;
using platform::core::testing::Near;
using platform::core::testing::SameRotation;

namespace {
// Pins down the sense, order and edge cases of the vector, quaternion and matrix operations. The
// first test fixes which way Euler and AngleAxis turn by moving basis vectors; later ones use
// AngleAxis to build the rotations they expect, so a failure there makes failures further down
// hard to read. Rotations are compared by what they do to the basis vectors, because a quaternion
// and its negative turn alike. Points are compared within a tolerance. Degenerate input, such as a
// zero axis or opposite directions, has a defined, finite answer throughout.
const Vector3 kRight = Vector3::right(), kUp = Vector3::up(), kForward = Vector3::forward();
}

// ---------------------------------------------------------------------------
// Rotation sense and composition
// ---------------------------------------------------------------------------

TEST(Rotation, PositiveAnglesTurnTheWayTheGameExpects) {
  // Each row is one rotation, a vector put in and the vector that should come out. The 450 degree
  // row is a full turn and 90 more, so it has to match the plain yaw of 90.
  struct Case {
    Quaternion rotation;
    Vector3 input, expected;
  } cases[] = {
      {Quaternion::Euler(90, 0, 0), kForward, Vector3::down()},    // pitch down
      {Quaternion::Euler(0, 90, 0), kForward, kRight},             // yaw right
      {Quaternion::Euler(0, 0, 90), kRight, kUp},                  // roll
      {Quaternion::Euler(-90, 0, 0), kForward, kUp},
      {Quaternion::AngleAxis(90, kUp), kForward, kRight},
      {Quaternion::AngleAxis(90, kRight), kUp, kForward},
      {Quaternion::AngleAxis(90, kForward), kUp, Vector3::left()},
      {Quaternion::AngleAxis(90, Vector3(0, 5, 0)), kForward, kRight},  // axis length ignored
      {Quaternion::AngleAxis(180, kUp), kRight, Vector3::left()},
      {Quaternion::AngleAxis(450, kUp), kForward, kRight},
  };
  for (const auto& c : cases) EXPECT_TRUE(Near(c.rotation * c.input, c.expected)) << c.rotation.ToString();
}

TEST(Rotation, ProductAppliesTheRightOperandFirst) {
  Quaternion yaw = Quaternion::AngleAxis(90, kUp);
  Quaternion pitch = Quaternion::AngleAxis(90, kRight);
  // Pitch first turns forward down, and yaw leaves down alone.
  EXPECT_TRUE(Near((yaw * pitch) * kForward, Vector3::down()));
  // Yaw first turns forward right, and pitch leaves right alone.
  EXPECT_TRUE(Near((pitch * yaw) * kForward, kRight));
  Vector3 v(0.3f, -1.2f, 2.5f);
  // Turning by the product has to equal turning by one factor after the other. The vector has
  // three different components, so that no axis can be swapped unnoticed.
  EXPECT_TRUE(Near((yaw * pitch) * v, yaw * (pitch * v)));
}

TEST(Rotation, EulerAppliesZThenXThenY) {
  const float angles[][3] = {{30, 45, 60}, {-20, 170, 5}, {90, 90, 90}, {10, -100, 250}};
  Vector3 v(0.3f, -1.2f, 2.5f);
  for (const auto& a : angles) {
    // Read from right to left: a[2] rolls about forward first, a[0] then pitches about right, and
    // a[1] yaws about up last.
    Quaternion expected = Quaternion::AngleAxis(a[1], kUp) * Quaternion::AngleAxis(a[0], kRight) *
                          Quaternion::AngleAxis(a[2], kForward);
    EXPECT_TRUE(SameRotation(Quaternion::Euler(a[0], a[1], a[2]), expected));
    EXPECT_TRUE(SameRotation(Quaternion::Euler(Vector3(a[0], a[1], a[2])), expected));
  }
  // Roll turns right into up, then the pitch of 90 turns up into forward.
  EXPECT_TRUE(Near(Quaternion::Euler(90, 0, 90) * kRight, kForward));
}

TEST(Rotation, EulerAnglesReadBackInZeroTo360) {
  // Angles come back in 0 to 360, so -10 reads as 350 and 400 as 40. The pitches stay well within
  // 90 degrees of level, where a rotation has just one such triple and the numbers can be compared
  // directly.
  struct Case {
    Vector3 in, out;
  } cases[] = {
      {{10, 20, 30}, {10, 20, 30}},
      {{-10, -20, -30}, {350, 340, 330}},
      {{0, 0, 0}, {0, 0, 0}},
      {{45, 400, 0}, {45, 40, 0}},
      {{0, -90, 0}, {0, 270, 0}},
  };
  for (const auto& c : cases) {
    Vector3 e = Quaternion::Euler(c.in).eulerAngles();
    EXPECT_TRUE(Near(e, c.out, 1e-2f)) << "Euler" << c.in.ToString();
  }
}

TEST(Rotation, EulerAnglesRoundTripToTheSameRotation) {
  // Angles are not unique (pitch past 90, gimbal lock), so compare the rotations.
  const Vector3 table[] = {
      {0, 0, 0},         {10, 20, 30},      {-45, 135, -60},    {170, 10, 200},
      {89.9f, 30, 40},   {90, 30, 0},       {90, 30, 40},       {-90, 45, 30},
      {270, 10, 20},     {89.999f, 12, 70}, {-89.99f, 300, 5},  {180, 180, 180},
      {0, 359.9f, 0.1f}, {90, 0, 90},       {-90, -90, -90},    {45, 45, 45},
  };
  for (Vector3 angles : table) {
    // At a pitch of 90, yaw and roll turn about the same vertical axis and only their difference
    // counts: (90, 30, 40) is the same rotation as (90, 350, 0). Reading back may therefore give
    // other angles, which have to build the same rotation again.
    Quaternion q = Quaternion::Euler(angles);
    Vector3 back = q.eulerAngles();
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.f) << angles.ToString();
      // 360 itself is outside the range. Adding 360 to a tiny negative angle such as -1e-7 rounds
      // to exactly 360 in float, so wrapping by addition alone could break this.
      EXPECT_LT(back[i], 360.f) << angles.ToString();
    }
    // Looser than the default because the sine of an angle near 90 hardly changes, so a small
    // rounding error there turns into a larger error in the angle.
    EXPECT_TRUE(SameRotation(Quaternion::Euler(back), q, 2e-3f))
        << angles.ToString() << " read back as " << back.ToString();
  }
}

TEST(Rotation, AngleAxisRoundTrip) {
  float angle;
  Vector3 axis;
  Quaternion::AngleAxis(70, Vector3(1, 2, -2)).ToAngleAxis(angle, axis);
  EXPECT_NEAR(angle, 70, 1e-3f);
  // The axis comes back with length 1, whatever length was put in: (1, 2, -2) has length 3.
  EXPECT_TRUE(Near(axis, Vector3(1, 2, -2).normalized()));

  // No turn has no axis of its own, so any finite one will do, but the angle has to be exactly 0.
  Quaternion::identity().ToAngleAxis(angle, axis);
  EXPECT_EQ(angle, 0.f);
  EXPECT_TRUE(std::isfinite(axis.magnitude()));
  // A zero axis gives no direction to turn about; the answer is no rotation rather than a division
  // by zero.
  EXPECT_TRUE(SameRotation(Quaternion::AngleAxis(30, Vector3::zero()), Quaternion::identity()));
}

// ---------------------------------------------------------------------------
// LookRotation, FromToRotation
// ---------------------------------------------------------------------------

TEST(Rotation, LookRotationFacesForwardWithUpKeptUp) {
  EXPECT_TRUE(SameRotation(Quaternion::LookRotation(kRight), Quaternion::AngleAxis(90, kUp)));
  EXPECT_TRUE(SameRotation(Quaternion::LookRotation(kForward), Quaternion::identity()));
  EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3::back()), Quaternion::AngleAxis(180, kUp)));

  Vector3 forward(1, -2, 3);
  Vector3 up(0.2f, 1, 0);
  Quaternion q = Quaternion::LookRotation(forward, up);
  EXPECT_TRUE(Near(q * kForward, forward.normalized()));
  // Up stays in the plane of forward and the requested up, on its side.
  Vector3 actualUp = q * kUp;
  // The cross product is the normal of the plane through forward and the requested up, so a dot
  // product of 0 puts the resulting up in that plane.
  EXPECT_NEAR(Vector3::Dot(actualUp, Vector3::Cross(forward, up).normalized()), 0.f, 1e-5f);
  // The plane alone would also accept an up that points the wrong way, with the view upside down;
  // the sign rules that out.
  EXPECT_GT(Vector3::Dot(actualUp, up), 0.f);
  EXPECT_NEAR(Quaternion::Dot(q, q), 1.f, 1e-5f);
}

TEST(Rotation, LookRotationAlongUpOrOfZeroIsStillARotation) {
  // Here forward is parallel to the default up, their cross product is zero, and the sideways axis
  // has to be chosen in some other way. The length of 3 in the last vector must not matter either.
  for (Vector3 forward : {kUp, Vector3::down(), Vector3(0, 3, 0)}) {
    Quaternion q = Quaternion::LookRotation(forward);
    ASSERT_TRUE(q.IsFinite()) << forward.ToString();
    EXPECT_NEAR(Quaternion::Dot(q, q), 1.f, 1e-5f);
    EXPECT_TRUE(Near(q * kForward, forward.normalized()));
  }
  // Looking straight up is pitching back by 90 degrees.
  EXPECT_TRUE(SameRotation(Quaternion::LookRotation(kUp), Quaternion::Euler(-90, 0, 0)));
  // The same conflict through an up passed by the caller, so a special case for the vertical alone
  // would not be enough.
  Quaternion sideways = Quaternion::LookRotation(kRight, kRight);
  EXPECT_TRUE(sideways.IsFinite());
  EXPECT_TRUE(Near(sideways * kForward, kRight));
  // A zero forward has no direction to face and gives the identity.
  EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3::zero()), Quaternion::identity()));
}

TEST(Rotation, FromToRotationTurnsFromOntoTo) {
  // Opposite pairs are the hard rows: their cross product is zero and any perpendicular axis would
  // serve, so the loop asks only that the one direction lands on the other. Lengths differ in
  // several rows, since only directions count.
  struct Case {
    Vector3 from, to;
  } cases[] = {
      {kForward, kRight},           {kUp, Vector3(1, 1, 0)},   {Vector3(1, 2, 3), Vector3(-3, 0.5f, 2)},
      {kForward, Vector3::back()},  {kUp, Vector3::down()},    {kRight, Vector3::left()},
      {Vector3(1, 2, 3), Vector3(-2, -4, -6)},                 {Vector3(0, 0, 2), kForward},
  };
  for (const auto& c : cases) {
    Quaternion q = Quaternion::FromToRotation(c.from, c.to);
    ASSERT_TRUE(q.IsFinite()) << c.from.ToString() << " -> " << c.to.ToString();
    EXPECT_NEAR(Quaternion::Dot(q, q), 1.f, 1e-5f);
    EXPECT_TRUE(Near(q * c.from.normalized(), c.to.normalized()))
        << c.from.ToString() << " -> " << c.to.ToString();
  }
  // The shortest turn: an axis perpendicular to both.
  EXPECT_TRUE(SameRotation(Quaternion::FromToRotation(kForward, kRight), Quaternion::AngleAxis(90, kUp)));
  // With no direction to start from there is nothing to turn, and the answer is the identity.
  EXPECT_TRUE(SameRotation(Quaternion::FromToRotation(Vector3::zero(), kUp), Quaternion::identity()));
}

// ---------------------------------------------------------------------------
// Inverse, equality, interpolation
// ---------------------------------------------------------------------------

TEST(Rotation, InverseUndoes) {
  Quaternion q = Quaternion::Euler(25, -70, 130);
  Vector3 v(1, -2, 0.5f);
  EXPECT_TRUE(Near(Quaternion::Inverse(q) * (q * v), v));
  EXPECT_TRUE(SameRotation(q * Quaternion::Inverse(q), Quaternion::identity()));
  // Not only for unit quaternions.
  Quaternion doubled(q.x * 2, q.y * 2, q.z * 2, q.w * 2);
  // Flipping the sign of x, y and z inverts only a unit quaternion. This one has length 2, so that
  // alone would give w = 4; dividing by the squared length brings it back to 1.
  Quaternion product = doubled * Quaternion::Inverse(doubled);
  EXPECT_NEAR(product.w, 1.f, 1e-5f);
}

TEST(Rotation, EqualityMeansSameRotation) {
  Quaternion q = Quaternion::Euler(10, 20, 30);
  // All four signs flipped describe the same rotation, so comparing component by component would
  // be wrong here.
  EXPECT_TRUE(q == Quaternion(-q.x, -q.y, -q.z, -q.w));
  // The equality has a tolerance: a ten-thousandth of a degree is lost in it, a whole degree on
  // the next line is not.
  EXPECT_TRUE(q == Quaternion::Euler(10, 20, 30.0001f));
  EXPECT_FALSE(q == Quaternion::Euler(10, 20, 31));
  EXPECT_FALSE(Quaternion::identity() == Quaternion::AngleAxis(180, kUp));
  EXPECT_NEAR(Quaternion::Angle(q, Quaternion(-q.x, -q.y, -q.z, -q.w)), 0.f, 1e-3f);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::AngleAxis(50, kRight)), 50.f, 1e-3f);
}

TEST(Rotation, SlerpEndpointsMidpointAndClamping) {
  Quaternion a = Quaternion::identity();
  Quaternion b = Quaternion::AngleAxis(90, kUp);
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 0), a));
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 1), b));
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 0.5f), Quaternion::AngleAxis(45, kUp)));
  // The quarter point tells an even turn from a normalised straight blend. Such a blend gives
  // about 21.6 degrees here instead of 22.5, though both agree at the midpoint.
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 0.25f), Quaternion::AngleAxis(22.5f, kUp)));
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 2), b));
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, -1), a));
  // Without the clamp, t = 2 goes on past b at the same rate, from 90 to 180 degrees.
  EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(a, b, 2), Quaternion::AngleAxis(180, kUp)));
  // -b is the same rotation: the way round stays the short one.
  Quaternion negB(-b.x, -b.y, -b.z, -b.w);
  // Taken as it stands, negB lies the long way round and the halfway point would be a yaw of -135
  // degrees. Its sign has to be turned first, which a negative dot product reveals.
  EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, negB, 0.5f), Quaternion::AngleAxis(45, kUp)));
  // Nearly equal rotations must not divide by a vanishing sine.
  Quaternion close = Quaternion::AngleAxis(0.001f, kUp);
  // A blend that divides by the sine of the angle between the two can give infinity or NaN when
  // that angle rounds to nothing.
  EXPECT_TRUE(Quaternion::Slerp(a, close, 0.5f).IsFinite());
}

TEST(Rotation, LerpIsNormalisedAndClamped) {
  Quaternion a = Quaternion::identity();
  Quaternion b = Quaternion::AngleAxis(120, Vector3(1, 1, 0));
  for (float t : {-1.f, 0.f, 0.3f, 0.5f, 1.f, 3.f}) {
    Quaternion q = Quaternion::Lerp(a, b, t);
    // A straight blend of two unit quaternions is shorter than 1: halfway between these two its
    // length is about 0.87, so it has to be normalised before it is a rotation again.
    EXPECT_NEAR(Quaternion::Dot(q, q), 1.f, 1e-5f) << t;
  }
  EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, b, 3), b));
  EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, b, -1), a));
}

TEST(Rotation, RotateTowardsStepsByAtMostTheGivenAngle) {
  Quaternion target = Quaternion::AngleAxis(90, kUp);
  EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(Quaternion::identity(), target, 30),
                           Quaternion::AngleAxis(30, kUp)));
  // The step of 100 is more than the 90 degrees left, so it ends on the target and does not turn
  // past it.
  EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(Quaternion::identity(), target, 100), target));
}

// ---------------------------------------------------------------------------
// Vector3
// ---------------------------------------------------------------------------

TEST(Vector3Math, ProjectAndProjectOnPlane) {
  Vector3 v(1, 2, 3);
  // The length of the axis has to cancel out: the dot product is 4, the squared length is 4, and
  // once the axis (0, 2, 0) gives the y part of v.
  EXPECT_TRUE(Near(Vector3::Project(v, Vector3(0, 2, 0)), Vector3(0, 2, 0)));
  EXPECT_TRUE(Near(Vector3::ProjectOnPlane(v, Vector3(0, 2, 0)), Vector3(1, 0, 3)));
  Vector3 n = Vector3(1, 1, 0);
  Vector3 onPlane = Vector3::ProjectOnPlane(v, n);
  EXPECT_NEAR(Vector3::Dot(onPlane, n), 0.f, 1e-5f);
  // The part along the normal and the part on the plane add up to the vector again, also for a
  // normal that is not of unit length.
  EXPECT_TRUE(Near(onPlane + Vector3::Project(v, n), v));
  // A zero normal has no direction to project on.
  EXPECT_TRUE(Near(Vector3::Project(v, Vector3::zero()), Vector3::zero()));
  EXPECT_TRUE(Near(Vector3::ProjectOnPlane(v, Vector3::zero()), v));
}

TEST(Vector3Math, AnglesReflectAndClamp) {
  EXPECT_NEAR(Vector3::Angle(kForward, kRight), 90.f, 1e-4f);
  EXPECT_NEAR(Vector3::Angle(kForward, Vector3(0, 0, -3)), 180.f, 1e-3f);
  // A zero vector points nowhere, and the angle is given as exactly 0 instead of NaN.
  EXPECT_EQ(Vector3::Angle(Vector3::zero(), kRight), 0.f);
  // Positive about up is the way AngleAxis turns: forward to right.
  EXPECT_NEAR(Vector3::SignedAngle(kForward, kRight, kUp), 90.f, 1e-4f);
  EXPECT_NEAR(Vector3::SignedAngle(kForward, Vector3::left(), kUp), -90.f, 1e-4f);
  // Only the part along the normal changes its sign: y goes from -1 to 1 and x stays.
  EXPECT_TRUE(Near(Vector3::Reflect(Vector3(1, -1, 0), kUp), Vector3(1, 1, 0)));
  // Length 5 is scaled down to 1, so 3 and 4 become 0.6 and 0.8. The shorter vector on the next
  // line is not stretched up to the limit.
  EXPECT_TRUE(Near(Vector3::ClampMagnitude(Vector3(3, 4, 0), 1), Vector3(0.6f, 0.8f, 0)));
  EXPECT_TRUE(Near(Vector3::ClampMagnitude(Vector3(0.3f, 0, 0), 1), Vector3(0.3f, 0, 0)));
  // Too short to give a reliable direction, so it becomes zero rather than a unit vector made out
  // of rounding noise.
  EXPECT_TRUE(Near(Vector3(0, 0, 1e-7f).normalized(), Vector3::zero()));
  EXPECT_TRUE(Near(Vector3(0, 3, 4).normalized(), Vector3(0, 0.6f, 0.8f)));
}

TEST(Vector3Math, LerpSlerpAndMoveTowards) {
  Vector3 a(0, 0, 0), b(10, 0, 0);
  EXPECT_TRUE(Near(Vector3::Lerp(a, b, 2), b));
  EXPECT_TRUE(Near(Vector3::Lerp(a, b, -1), a));
  EXPECT_TRUE(Near(Vector3::LerpUnclamped(a, b, 2), Vector3(20, 0, 0)));
  // Slerp turns the direction evenly and changes the length linearly.
  Vector3 s = Vector3::Slerp(kRight * 2, kForward * 4, 0.5f);
  // Halfway between the lengths 2 and 4. A straight blend would give (1, 0, 2), whose length is
  // only about 2.24.
  EXPECT_NEAR(s.magnitude(), 3.f, 1e-4f);
  EXPECT_NEAR(Vector3::Angle(s, kRight), 45.f, 1e-3f);
  // Opposite directions leave open which way to turn, so the test accepts any result that is
  // finite and at right angles to the start.
  Vector3 opposite = Vector3::Slerp(kRight, Vector3::left(), 0.5f);
  EXPECT_TRUE(opposite.IsFinite());
  EXPECT_NEAR(Vector3::Angle(opposite, kRight), 90.f, 1e-3f);
  EXPECT_TRUE(Near(Vector3::MoveTowards(a, b, 3), Vector3(3, 0, 0)));
  // A step of 30 over a distance of 10 stops at the target.
  EXPECT_TRUE(Near(Vector3::MoveTowards(a, b, 30), b));
}

TEST(Vector3Math, SmoothDampArrivesWithoutOvershoot) {
  Vector3 target(4, -3, 0);
  // From rest, and already rushing at the target.
  for (Vector3 startVelocity : {Vector3::zero(), Vector3(40, -30, 0)}) {
    Vector3 position, velocity = startVelocity;
    // The start counts as the origin, which puts the target 5 units away.
    float lastDistance = target.magnitude();
    for (int step = 0; step < 300; ++step) {
      // The velocity is read and updated by each call and has to be kept from step to step. 300
      // steps of a sixtieth make 5 seconds, long against the smoothing time of 0.3.
      position = Vector3::SmoothDamp(position, target, velocity, 0.3f, Mathf::Infinity, 1.f / 60);
      float distance = (target - position).magnitude();
      EXPECT_LE(distance, lastDistance + 1e-6f) << "step " << step;
      // What is left of the way still points along the target vector; once the position has passed
      // the target, this product turns negative.
      EXPECT_GE(Vector3::Dot(target - position, target), -1e-5f) << "passed the target at step " << step;
      lastDistance = distance;
    }
    EXPECT_TRUE(Near(position, target, 1e-3f));
  }
  // On the target up to rounding, but moving: it stays rather than sailing on.
  Vector3 far(1000, 0, 0);
  Vector3 velocity(40, 0, 0);
  // The leftover offset is along y and the speed along x. Unchecked, a speed of 40 would carry the
  // point about 0.67 in this one step, far beyond the 1e-3 allowed below.
  Vector3 position = Vector3::SmoothDamp(far + Vector3(0, 6e-5f, 0), far, velocity, 0.3f,
                                         Mathf::Infinity, 1.f / 60);
  EXPECT_TRUE(Near(position, far, 1e-3f)) << position.ToString();
}

TEST(Vector3Math, ToStringHasTwoDecimals) {
  // Rounds to two decimals rather than cutting off: 0.006 is printed as 0.01.
  EXPECT_EQ(Vector3(1.234f, -5, 0.006f).ToString(), "(1.23, -5.00, 0.01)");
  EXPECT_EQ(Vector3::zero().ToString(), "(0.00, 0.00, 0.00)");
}

// ---------------------------------------------------------------------------
// Matrix4x4
// ---------------------------------------------------------------------------

TEST(Matrix, LayoutIsColumnMajor) {
  Matrix4x4 t = Matrix4x4::Translate(Vector3(1, 2, 3));
  // The renderer uploads data() as a column-major matrix: translation in elements 12..14.
  EXPECT_EQ(t.data()[12], 1.f);
  EXPECT_EQ(t.data()[13], 2.f);
  EXPECT_EQ(t.data()[14], 3.f);
  // Row and column are passed in that order, and the element sits at row + 4 * column, so Get(0,
  // 3) is the same number as data()[12].
  EXPECT_EQ(t.Get(0, 3), 1.f);
  EXPECT_EQ(t.GetColumn(3), Vector4(1, 2, 3, 1));
  EXPECT_EQ(t.GetRow(0), Vector4(1, 0, 0, 1));
}

TEST(Matrix, TRSMovesPointsLikeScaleThenRotateThenTranslate) {
  Vector3 position(3, -1, 7), scale(2, 0.5f, 3);
  Quaternion rotation = Quaternion::Euler(30, -45, 80);
  Matrix4x4 trs = Matrix4x4::TRS(position, rotation, scale);
  EXPECT_TRUE(trs == Matrix4x4::Translate(position) * Matrix4x4::Rotate(rotation) * Matrix4x4::Scale(scale));
  for (Vector3 p : {Vector3(1, 2, 3), Vector3(-4, 0.5f, 0), Vector3::zero()}) {
    // The scale works on the point's own axes before the rotation turns them: (1, 2, 3) becomes
    // (2, 1, 9), is then rotated and moved last. Any other order gives another point for this
    // uneven scale.
    Vector3 expected = position + rotation * Vector3::Scale(scale, p);
    EXPECT_TRUE(Near(trs.MultiplyPoint(p), expected));
    // Both point forms agree here because the bottom row of such a matrix is (0, 0, 0, 1), so w
    // stays 1 and there is nothing to divide by.
    EXPECT_TRUE(Near(trs.MultiplyPoint3x4(p), expected));
    // A direction takes on scale and rotation but not the translation, which is why position is
    // missing from the expected value.
    EXPECT_TRUE(Near(trs.MultiplyVector(p), rotation * Vector3::Scale(scale, p)));
  }
}

TEST(Matrix, InverseUndoes) {
  // An ordinary transform, one mirrored by a negative scale, and a projection. The last has a
  // bottom row other than (0, 0, 0, 1), so an inverse that assumes a plain transform would fail on
  // it.
  Matrix4x4 cases[] = {
      Matrix4x4::TRS(Vector3(3, -1, 7), Quaternion::Euler(30, -45, 80), Vector3(2, 0.5f, 3)),
      Matrix4x4::TRS(Vector3(-100, 20, 0.5f), Quaternion::Euler(0, 180, 0), Vector3(-1, 1, 1)),
      Matrix4x4::Perspective(60, 16.f / 9, 0.1f, 500),
  };
  for (const auto& m : cases) {
    EXPECT_TRUE(m * m.inverse() == Matrix4x4::identity());
    EXPECT_TRUE(m.inverse() * m == Matrix4x4::identity());
  }
  // A scale of 0 flattens one axis and cannot be undone; the zero matrix is the sign of that.
  EXPECT_TRUE(Matrix4x4::Scale(Vector3(1, 0, 1)).inverse() == Matrix4x4::zero());
}

TEST(Matrix, ProductAppliesTheRightOperandFirst) {
  Matrix4x4 a = Matrix4x4::TRS(Vector3(1, 2, 3), Quaternion::Euler(0, 90, 0), Vector3::one());
  Matrix4x4 b = Matrix4x4::TRS(Vector3(-5, 0, 2), Quaternion::Euler(45, 0, 0), Vector3(2, 2, 2));
  Vector3 p(0.5f, -1, 4);
  EXPECT_TRUE(Near((a * b).MultiplyPoint(p), a.MultiplyPoint(b.MultiplyPoint(p))));
  // The same product applied to four components. With w = 1 and two plain transforms, w stays 1
  // and x, y and z can be compared without a division.
  Vector4 h = (a * b) * Vector4(p.x, p.y, p.z, 1);
  EXPECT_TRUE(Near(Vector3(h.x, h.y, h.z), a.MultiplyPoint(b.MultiplyPoint(p))));
  EXPECT_TRUE(a.transpose().transpose() == a);
  EXPECT_EQ(a.transpose().Get(1, 3), a.Get(3, 1));
}

TEST(Matrix, PerspectiveMapsNearToMinusOneAndFarToPlusOne) {
  const float fov = 60, aspect = 2, zNear = 0.5f, zFar = 200;
  Matrix4x4 p = Matrix4x4::Perspective(fov, aspect, zNear, zFar);
  // Half the height of the view at distance 1. It grows with the distance, and the width is aspect
  // times as much, which gives the corners below.
  float halfHeight = std::tan(fov * 0.5f * Mathf::Deg2Rad);
  EXPECT_NEAR(p.MultiplyPoint(Vector3(0, 0, zNear)).z, -1.f, 1e-5f);
  EXPECT_NEAR(p.MultiplyPoint(Vector3(0, 0, zFar)).z, 1.f, 1e-4f);
  // The frustum's corners land on the clip square's corners.
  Vector3 corner = p.MultiplyPoint(Vector3(zNear * halfHeight * aspect, zNear * halfHeight, zNear));
  // At the near distance of 0.5 the corner lies at about x = 0.577 and y = 0.289, and the division
  // by w brings both to 1.
  EXPECT_TRUE(Near(corner, Vector3(1, 1, -1)));
  Vector3 farCorner = p.MultiplyPoint(Vector3(-zFar * halfHeight * aspect, zFar * halfHeight, zFar));
  EXPECT_TRUE(Near(farCorner, Vector3(-1, 1, 1), 1e-3f));
  // Depth grows with distance and clip w is the view depth (positive in front of the camera).
  EXPECT_LT(p.MultiplyPoint(Vector3(0, 0, 2)).z, p.MultiplyPoint(Vector3(0, 0, 3)).z);
  // Multiplied as a Vector4 so that w can be seen before the division that MultiplyPoint makes.
  EXPECT_NEAR((p * Vector4(0, 0, 10, 1)).w, 10.f, 1e-5f);
}

TEST(Matrix, OrthoMapsTheBoxToTheClipCube) {
  Matrix4x4 o = Matrix4x4::Ortho(-4, 4, -3, 3, 1, 11);
  EXPECT_TRUE(Near(o.MultiplyPoint(Vector3(-4, -3, 1)), Vector3(-1, -1, -1)));
  EXPECT_TRUE(Near(o.MultiplyPoint(Vector3(4, 3, 11)), Vector3(1, 1, 1)));
  // The middle of the depth range, (1 + 11) / 2 = 6, lands on 0, since without perspective the
  // depth is spread evenly.
  EXPECT_TRUE(Near(o.MultiplyPoint(Vector3(0, 0, 6)), Vector3(0, 0, 0)));
}

TEST(Matrix, ViewPutsWhatTheCameraSeesOnPlusZ) {
  Vector3 eye(10, 5, -3);
  Quaternion look = Quaternion::Euler(20, 135, 0);
  Matrix4x4 view = Matrix4x4::LookAtView(eye, look);
  // The view is the inverse of the camera's own placement, with a scale of 1 so that distances are
  // kept.
  EXPECT_TRUE(view == Matrix4x4::TRS(eye, look, Vector3::one()).inverse());
  EXPECT_TRUE(Near(view.MultiplyPoint(eye), Vector3::zero()));
  // Five units ahead of the camera becomes z = 5 with a positive sign; the two lines after it
  // check up and right in the same way.
  EXPECT_TRUE(Near(view.MultiplyPoint(eye + look * kForward * 5), Vector3(0, 0, 5)));
  EXPECT_TRUE(Near(view.MultiplyPoint(eye + look * kUp), Vector3(0, 1, 0)));
  EXPECT_TRUE(Near(view.MultiplyPoint(eye + look * kRight), Vector3(1, 0, 0)));
  // A point the camera looks at ends up in the middle of the screen, right of it to the right.
  Matrix4x4 viewProjection = Matrix4x4::Perspective(60, 1, 0.1f, 100) * view;
  Vector3 ahead = viewProjection.MultiplyPoint(eye + look * Vector3(0, 0, 8));
  EXPECT_NEAR(ahead.x, 0.f, 1e-4f);
  EXPECT_NEAR(ahead.y, 0.f, 1e-4f);
  // Between the near and the far plane, so the depth has to lie strictly inside -1 to 1.
  EXPECT_GT(ahead.z, -1.f);
  EXPECT_LT(ahead.z, 1.f);
  // One unit to the right at a depth of 8 gives about 1 / (8 * tan 30) = 0.22 across the screen;
  // only the sign is tested, as a mirrored image would flip it.
  EXPECT_GT(viewProjection.MultiplyPoint(eye + look * Vector3(1, 0, 8)).x, 0.f);
  EXPECT_GT(viewProjection.MultiplyPoint(eye + look * Vector3(0, 1, 8)).y, 0.f);
}
