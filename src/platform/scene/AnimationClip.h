// AnimationClip: keyframed poses of named bones, sampled by time.
//
// A clip is data ("Animation/FpvWeapon/Fire" is assets/Animation/FpvWeapon/Fire.asset.json):
//   { "type": "AnimationClip", "length": 0.25, "loop": false,
//     "curves": [ { "path": "Weapon", "property": "localPosition",
//                   "keys": [ {"time": 0, "value": [0, 0, 0]}, {"time": 0.1, "value": [0, 0.02, -0.08]} ] },
//                 { "path": "Weapon", "property": "localRotation",
//                   "keys": [ {"time": 0, "value": [0, 0, 0]}, {"time": 0.1, "value": [-8, 0, 0]} ] } ] }
// `path` names a bone of the animator's skeleton (Avatar), or a transform path
// from the animator's object ("Arm/Hand"); a single name is also looked up
// anywhere below it. Rotations are Euler degrees [x, y, z] or a quaternion
// [x, y, z, w]; values between keys are interpolated linearly (rotations by
// spherical interpolation).
#pragma once

#include <string>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

enum class AnimatedProperty { LocalPosition, LocalRotation, LocalScale };

struct AnimationKey {
  float time = 0;             // s
  std::vector<float> value;   // 3 numbers, or 4 for a quaternion rotation
};

struct AnimationCurve {
  std::string path;
  AnimatedProperty property = AnimatedProperty::LocalPosition;
  std::vector<AnimationKey> keys;  // by time

  // Position or scale at `time` (clamped to the keys).
  Vector3 SampleVector(float time) const;
  Quaternion SampleRotation(float time) const;
};

// A list of curves; checks each curve's keys when read from a file.
struct AnimationCurveList : std::vector<AnimationCurve> {};

class AnimationClip : public engine::DataAsset {
 public:
  const std::string& name() const { return name_.empty() ? assetName() : name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // The part after the last "/" of the name ("Fire" for "Animation/FpvWeapon/Fire").
  std::string shortName() const;

  // Convenience for clips made in code.
  AnimationCurve& AddCurve(std::string path, AnimatedProperty property);

  float length = 1;   // s
  bool loop = false;  // how a state without its own setting plays it
  AnimationCurveList curves;

 private:
  std::string name_;
};

// Rotation of a key value: Euler degrees for 3 numbers, a quaternion for 4.
Quaternion KeyRotation(const std::vector<float>& value);

}  // namespace platform::scene
