// Animation controllers as data: parameters, layers of state machines, states
// with clips, transitions with conditions and exit times; state behaviours;
// clip overrides; skeleton descriptions.
//
// "Animation/FpvWeapon.asset.json":
//   { "type": "AnimatorController",
//     "parameters": [ {"name": "Shoot", "type": "Trigger"}, {"name": "bullets", "type": "Int"} ],
//     "layers": [ { "name": "Base", "weight": 1, "defaultState": "Idle",
//       "states": [
//         { "name": "Idle", "clip": "Animation/FpvWeapon/Idle", "loop": true,
//           "transitions": [ { "destination": "Fire", "duration": 0.05,
//                              "conditions": [ {"parameter": "Shoot", "mode": "If"} ] } ] },
//         { "name": "Fire", "clip": "Animation/FpvWeapon/Fire", "tag": "Shot",
//           "transitions": [ { "destination": "Idle", "hasExitTime": true, "exitTime": 0.9 } ] } ],
//       "anyStateTransitions": [] } ] }
//
// Rules of evaluation (Animator):
//   - a transition fires when all its conditions hold and, with an exit time, when
//     the state's normalised time passes the exit time (each loop for exit times
//     below 1); any-state transitions are tried first, then the state's own, in order;
//   - the triggers a firing transition tests are consumed; an unused trigger stays set;
//   - `duration` is seconds with `fixedDuration` (the default), else a fraction of
//     the source state's length; during it both states play and blend;
//   - a state's normalised time is its time over its clip's length (1 s without a
//     clip): 0.5 halfway through the first loop, 1.5 halfway through the second.
//
// State behaviours are classes derived from StateMachineBehaviour and
// registered with SANDBOX_DATA_ASSET (their fields are read like an asset's):
//   "behaviours": [ {"type": "EmotionEndBehaviour"} ]
// Each Animator gets its own instances; OnStateEnter runs when the controller
// starts entering the state (a transition to it begins), OnStateExit when it has
// fully left it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/AnimationClip.h"

namespace platform::scene {

class Animator;
class AnimatorController;
struct AnimatorStateInfo;

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

struct AnimatorCondition {
  std::string parameter;
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  float threshold = 0;
};

struct AnimatorTransition {
  std::string destination;
  std::vector<AnimatorCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;         // normalised time of the source state
  float duration = 0.25f;     // s, or a fraction of the source's length without fixedDuration
  bool fixedDuration = true;
  float offset = 0;           // normalised time the destination starts at
  bool canTransitionToSelf = true;  // any-state transitions only
};

class StateMachineBehaviour : public engine::DataAsset {
 public:
  virtual void OnStateEnter(Animator& animator, const AnimatorStateInfo& state, int layerIndex) {}
  virtual void OnStateUpdate(Animator& animator, const AnimatorStateInfo& state, int layerIndex) {}
  virtual void OnStateExit(Animator& animator, const AnimatorStateInfo& state, int layerIndex) {}
};

// State behaviours as written in the controller (instances for each Animator
// are made from these).
struct StateBehaviourList : std::vector<std::shared_ptr<StateMachineBehaviour>> {};

struct AnimatorState {
  std::string name;
  std::string tag;
  engine::AssetRef<AnimationClip> clip;
  float speed = 1;
  bool loop = false;  // the state loops when this is set or its clip loops
  std::vector<AnimatorTransition> transitions;
  StateBehaviourList behaviours;
};

struct AnimatorLayer {
  std::string name;
  float weight = 1;  // the base layer always counts fully
  std::string defaultState;  // empty: the first state
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> anyStateTransitions;

  int FindState(std::string_view name) const;  // -1 when absent
  int defaultStateIndex() const;
};

// The layers of a controller; checked against its parameters when read.
struct AnimatorLayerList : std::vector<AnimatorLayer> {
  AnimatorLayerList() = default;
  AnimatorLayerList(const AnimatorLayerList& o) : std::vector<AnimatorLayer>(o) {}
  // Assigning copies the layers; the list stays with its own controller.
  AnimatorLayerList& operator=(const AnimatorLayerList& o) {
    std::vector<AnimatorLayer>::operator=(o);
    return *this;
  }
  const AnimatorController* owner = nullptr;
};

class AnimatorController : public engine::DataAsset {
 public:
  AnimatorController() { layers.owner = this; }

  const AnimatorParameter* FindParameter(std::string_view name) const;
  int FindLayer(std::string_view name) const;  // -1 when absent
  // Empty when the controller is sound, otherwise the first problem with its
  // place ("layers[0].states[1].transitions[0]: no state named \"Fir\"").
  std::string Check() const;

  std::vector<AnimatorParameter> parameters;
  AnimatorLayerList layers;
};

// Replaces clips of a controller by name: an entry "Fire" -> clip applies to
// every state whose clip's name or short name is "Fire".
//   { "type": "AnimatorOverrideController", "controller": "Animation/FpvWeapon",
//     "overrides": [ {"original": "Fire", "clip": "Animation/Pistol/Fire"} ] }
struct AnimationClipOverride {
  std::string original;
  engine::AssetRef<AnimationClip> clip;
};

class AnimatorOverrideController : public engine::DataAsset {
 public:
  AnimatorOverrideController() = default;
  explicit AnimatorOverrideController(const AnimatorController* base) : runtimeController_(base) {}

  // The controller whose clips are replaced (loaded from `controller` when not set).
  const AnimatorController* runtimeController() const { return runtimeController_; }
  void SetRuntimeController(const AnimatorController* base) { runtimeController_ = base; }

  // Replaces every clip named `original` (null removes the override).
  void SetClip(const std::string& original, const AnimationClip* replacement);
  // The replacement for `clip`, or `clip` itself.
  const AnimationClip* Resolve(const AnimationClip* clip) const;
  const std::map<std::string, const AnimationClip*, std::less<>>& clips() const { return clips_; }

  // Loads `controller` and the named `overrides` through the engine's store.
  bool ResolveAssets(engine::Engine& engine, std::string& error);

  engine::AssetRef<AnimatorController> controller;
  std::vector<AnimationClipOverride> overrides;

 private:
  const AnimatorController* runtimeController_ = nullptr;
  std::map<std::string, const AnimationClip*, std::less<>> clips_;
};

// A skeleton description: the bones clips speak of, each bound to the transform
// of that name below the animator (bones not listed bind by their own name).
//   { "type": "Avatar", "bones": [ {"name": "Spine", "transform": "mixamorig:Spine"} ] }
struct AvatarBone {
  std::string name;
  std::string transform;  // empty: the same as name
};

class Avatar : public engine::DataAsset {
 public:
  // The transform name a bone binds to (the bone's own name when not listed).
  std::string_view TransformNameOf(std::string_view bone) const;
  bool HasBone(std::string_view bone) const;

  std::vector<AvatarBone> bones;
};

}  // namespace platform::scene
