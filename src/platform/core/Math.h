// Vectors, quaternions, matrices, colours and the numeric helpers of the game.
//
// Conventions the game's math assumes:
//   - left-handed coordinates, y up, z forward, x right;
//   - angles in degrees at every public boundary;
//   - Euler angles are applied Z first, then X, then Y (Quaternion::Euler);
//   - Lerp-style helpers clamp their parameter to 0..1 unless named Unclamped;
//   - RoundToInt rounds halves to even;
//   - a positive angle about an axis turns the way the left hand curls around it:
//     Euler(90, 0, 0) turns forward into down, Euler(0, 90, 0) forward into right,
//     Euler(0, 0, 90) right into up;
//   - cameras: view = LookAtView(eye, rotation) = inverse(TRS(eye, rotation, 1)), so in view
//     space the camera looks along +z with y up and x right (no axis flip anywhere);
//     Perspective/Ortho take that view space to OpenGL clip space (x, y, depth in -1..1 after
//     the divide, near -> -1, far -> +1, clip w = view z). OpenGL's window space is itself
//     left-handed, so the renderer needs no extra flip: upload projection * view as it is.
//
// Contents: Mathf | Vector2 | Vector3 | Vector4 | Quaternion | Matrix4x4 | Color | Color32
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace platform::core {

// ---------------------------------------------------------------------------
// Mathf: scalar helpers
// ---------------------------------------------------------------------------
namespace Mathf {
inline constexpr float PI = 3.14159265358979f;
inline constexpr float Deg2Rad = PI / 180.f;
inline constexpr float Rad2Deg = 180.f / PI;
inline constexpr float Epsilon = 1.17549435e-38f;
inline constexpr float Infinity = std::numeric_limits<float>::infinity();

float Clamp(float value, float min, float max);
int Clamp(int value, int min, int max);
float Clamp01(float value);
float Lerp(float a, float b, float t);           // t clamped to 0..1
float LerpUnclamped(float a, float b, float t);
float InverseLerp(float a, float b, float value);
float LerpAngle(float a, float b, float t);      // shortest way round, degrees
float DeltaAngle(float current, float target);   // -180..180
float MoveTowards(float current, float target, float maxDelta);
float MoveTowardsAngle(float current, float target, float maxDelta);
float Repeat(float t, float length);             // 0 <= result < length
float PingPong(float t, float length);
float Sign(float f);                             // 1 for f >= 0, else -1
float SmoothStep(float from, float to, float t);
// Critically damped spring toward target; currentVelocity is kept by the caller. Never passes
// the target (arriving stops the spring); a deltaTime of 0 changes nothing.
float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                 float maxSpeed, float deltaTime);
int RoundToInt(float f);                         // halves to even: 0.5 -> 0, 1.5 -> 2
float Round(float f);                            // halves to even
int FloorToInt(float f);
int CeilToInt(float f);
bool Approximately(float a, float b);
}  // namespace Mathf

// ---------------------------------------------------------------------------
// Vector2
// ---------------------------------------------------------------------------
struct Vector2 {
  float x = 0, y = 0;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }
  static constexpr Vector2 up() { return {0, 1}; }
  static constexpr Vector2 right() { return {1, 0}; }

  float magnitude() const { return std::sqrt(x * x + y * y); }
  float sqrMagnitude() const { return x * x + y * y; }
  Vector2 normalized() const;

  static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
  static Vector2 Lerp(Vector2 a, Vector2 b, float t);
  static Vector2 ClampMagnitude(Vector2 v, float maxLength);

  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
  // Exact component equality (the stored bits); use Approximately for tolerance.
  constexpr bool operator==(const Vector2&) const = default;
};
inline constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

// ---------------------------------------------------------------------------
// Vector3
// ---------------------------------------------------------------------------
struct Vector3 {
  float x = 0, y = 0, z = 0;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  constexpr Vector3(float x_, float y_) : x(x_), y(y_), z(0) {}

  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 down() { return {0, -1, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  static constexpr Vector3 left() { return {-1, 0, 0}; }
  static constexpr Vector3 forward() { return {0, 0, 1}; }
  static constexpr Vector3 back() { return {0, 0, -1}; }

  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
  Vector3 normalized() const;
  void Normalize() { *this = normalized(); }
  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
  static Vector3 Normalize(Vector3 v) { return v.normalized(); }
  static Vector3 Lerp(Vector3 a, Vector3 b, float t);  // t clamped
  static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t);
  static Vector3 Slerp(Vector3 a, Vector3 b, float t);
  static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
  static Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& currentVelocity,
                            float smoothTime, float maxSpeed, float deltaTime);
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 Project(Vector3 v, Vector3 onNormal);
  static Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal);
  static Vector3 Reflect(Vector3 inDirection, Vector3 inNormal);
  static Vector3 ClampMagnitude(Vector3 v, float maxLength);
  static float Angle(Vector3 from, Vector3 to);                       // 0..180 degrees
  static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis);   // -180..180 degrees
  static Vector3 Min(Vector3 a, Vector3 b);
  static Vector3 Max(Vector3 a, Vector3 b);

  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  constexpr bool operator==(const Vector3&) const = default;

  std::string ToString() const;  // "(x, y, z)" with two decimals
};
inline constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }
bool Approximately(Vector3 a, Vector3 b, float tolerance = 1e-4f);

// ---------------------------------------------------------------------------
// Vector4
// ---------------------------------------------------------------------------
struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr Vector4 operator+(Vector4 o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Vector4 operator-(Vector4 o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  static Vector4 Lerp(Vector4 a, Vector4 b, float t);
  constexpr bool operator==(const Vector4&) const = default;
};

// ---------------------------------------------------------------------------
// Quaternion (unit quaternions represent rotations)
// ---------------------------------------------------------------------------
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

  // Rotation by z degrees about z, then x about x, then y about y.
  static Quaternion Euler(float x, float y, float z);
  static Quaternion Euler(Vector3 euler) { return Euler(euler.x, euler.y, euler.z); }
  // Euler angles of this rotation, each normalised to 0..360.
  Vector3 eulerAngles() const;
  // Identity for a zero axis; the axis need not be normalised.
  static Quaternion AngleAxis(float angle, Vector3 axis);
  // angle in 0..360 degrees, axis normalised; the identity gives 0 about (1, 0, 0).
  void ToAngleAxis(float& angle, Vector3& axis) const;
  // Rotation whose forward (z) is `forward` and whose up is as close to `up` as possible.
  // With forward along up the result is the smallest turn from +z to forward; a zero
  // forward gives the identity.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
  // Smallest turn taking from's direction onto to's; opposite vectors turn 180 degrees about
  // some perpendicular axis; a zero vector gives the identity.
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
  static Quaternion Inverse(Quaternion q);
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);  // t clamped
  static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
  static Quaternion Lerp(Quaternion a, Quaternion b, float t);   // normalised, t clamped
  static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);
  static float Angle(Quaternion a, Quaternion b);                // degrees
  static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static Quaternion Normalize(Quaternion q);
  Quaternion normalized() const { return Normalize(*this); }
  bool IsFinite() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
  }

  // Composition: (a * b) rotates by b first, then by a.
  Quaternion operator*(Quaternion o) const;
  // Rotates a vector.
  Vector3 operator*(Vector3 v) const;
  // Same rotation within a small tolerance (|cos of half the angle between| > 1 - 1e-6, about
  // 0.16 degrees); q and -q are equal rotations.
  bool operator==(const Quaternion& o) const;

  std::string ToString() const;  // "(x, y, z, w)" with five decimals
};

// ---------------------------------------------------------------------------
// Matrix4x4: column-major, m[column][row]; transforms column vectors.
// ---------------------------------------------------------------------------
struct Matrix4x4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Matrix4x4 identity() { return {}; }
  static Matrix4x4 zero();
  static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
  static Matrix4x4 Translate(Vector3 v);
  static Matrix4x4 Rotate(Quaternion q);
  static Matrix4x4 Scale(Vector3 v);
  // Left-handed perspective projection (view looks along +z), fov in degrees,
  // to OpenGL clip space (depth -1..1).
  static Matrix4x4 Perspective(float fovDegrees, float aspect, float zNear, float zFar);
  static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
  // View matrix of a camera at `eye` looking with `rotation`: exactly the inverse of its pose
  // TRS(eye, rotation, one), so the camera's forward is view +z (what Perspective expects).
  static Matrix4x4 LookAtView(Vector3 eye, Quaternion rotation);

  float Get(int row, int column) const { return m[column][row]; }
  void Set(int row, int column, float v) { m[column][row] = v; }
  Vector4 GetColumn(int c) const { return {m[c][0], m[c][1], m[c][2], m[c][3]}; }
  Vector4 GetRow(int r) const { return {m[0][r], m[1][r], m[2][r], m[3][r]}; }
  void SetColumn(int c, Vector4 v) { m[c][0] = v.x; m[c][1] = v.y; m[c][2] = v.z; m[c][3] = v.w; }

  Matrix4x4 inverse() const;  // general 4x4 inverse; the zero matrix when singular
  Matrix4x4 transpose() const;
  Vector3 MultiplyPoint(Vector3 p) const;        // with perspective divide (skipped when w is 0)
  Vector3 MultiplyPoint3x4(Vector3 p) const;     // affine
  Vector3 MultiplyVector(Vector3 v) const;       // direction, no translation
  Vector4 operator*(Vector4 v) const;
  Matrix4x4 operator*(const Matrix4x4& o) const;  // (a * b) transforms by b first
  // Every element within 1e-5.
  bool operator==(const Matrix4x4& o) const;
  const float* data() const { return &m[0][0]; }
};

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------
struct Color32;

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}

  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
  static constexpr Color cyan() { return {0, 1, 1, 1}; }
  static constexpr Color magenta() { return {1, 0, 1, 1}; }
  static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
  static constexpr Color grey() { return gray(); }
  static constexpr Color clear() { return {0, 0, 0, 0}; }

  static Color Lerp(Color a, Color b, float t);  // t clamped
  // "#RRGGBB" or "#RRGGBBAA" (the '#' optional, hex digits in either case); false when
  // malformed, and `out` is then left as it was.
  static bool TryParseHtml(const std::string& text, Color& out);
  std::string ToHtmlRGB() const;   // "RRGGBB"
  std::string ToHtmlRGBA() const;  // "RRGGBBAA"

  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr bool operator==(const Color&) const = default;

  operator Color32() const;  // each channel clamped to 0..1, then rounded to 0..255
};

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  constexpr Color32() = default;
  constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
  operator Color() const { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }
  constexpr bool operator==(const Color32&) const = default;
};

}  // namespace platform::core
