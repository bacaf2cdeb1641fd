// Animator: runs an AnimatorController on a scene object and poses the bones
// below it with the controller's clips.
//
// Each frame, after every Update and before any LateUpdate (so LateUpdate may
// adjust the pose, as aiming the spine does), the animator advances its layers,
// takes the transitions that are due, runs the state behaviours and writes the
// blended pose into the bound transforms. Layer 0 is the base; each further
// layer overrides the bones its clips move, by its weight.
//
// Template fields: "controller" (an AnimatorController), "overrideController"
// (an AnimatorOverrideController, whose base controller then runs), "avatar"
// (an Avatar), "speed". Disabling and enabling the component restarts it:
// parameters and states return to their defaults.
//
// Contents: AnimatorStateInfo | Animator
#pragma once

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Event.h"
#include "platform/engine/Component.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "platform/scene/AnimatorController.h"

namespace platform::scene {

struct AnimatorStateInfo {
  std::string name;
  std::string tag;
  int nameHash = 0;
  int tagHash = 0;
  float normalizedTime = 0;  // loops counted: 1.5 is halfway through the second loop
  float length = 0;          // s of the state's clip (1 without a clip)
  float speed = 1;
  bool loop = false;

  bool IsName(std::string_view n) const { return name == n; }
  bool IsTag(std::string_view t) const { return tag == t; }
};

class Animator : public engine::Component {
 public:
  // The id of a parameter or state name, for the id overloads below.
  static int StringToHash(std::string_view name);

  // --- controller, skeleton --------------------------------------------------------
  const AnimatorController* runtimeController() const;
  // Runs this controller (no override); restarts the animator.
  void SetController(const AnimatorController* controller);
  // Runs the override's base controller with its clips replaced; restarts.
  void SetOverrideController(std::shared_ptr<const AnimatorOverrideController> overrides);
  const AnimatorOverrideController* overrideController() const { return assigned.overrides.get(); }
  const Avatar* avatar() const { return assigned.avatar; }
  // Takes a skeleton description; the bones bind again at the next Rebind.
  void SetAvatar(const Avatar* avatar) { assigned.avatar = avatar; }
  // Finds every bone again below this object (after the skeleton changed).
  void Rebind();
  // The transform a bone (or curve path) of the clips is bound to, or null.
  engine::Transform* GetBoneTransform(std::string_view bone) const;

  // --- parameters -----------------------------------------------------------------
  // Unknown names are warned about once and otherwise ignored.
  void SetFloat(std::string_view name, float value);
  void SetFloat(int id, float value);
  float GetFloat(std::string_view name) const;
  float GetFloat(int id) const;
  void SetInteger(std::string_view name, int value);
  void SetInteger(int id, int value);
  int GetInteger(std::string_view name) const;
  int GetInteger(int id) const;
  void SetBool(std::string_view name, bool value);
  void SetBool(int id, bool value);
  bool GetBool(std::string_view name) const;
  bool GetBool(int id) const;
  void SetTrigger(std::string_view name);
  void SetTrigger(int id);
  void ResetTrigger(std::string_view name);
  void ResetTrigger(int id);
  // Whether a trigger is set and not yet consumed.
  bool IsTriggerSet(std::string_view name) const;
  bool HasParameter(std::string_view name) const;

  // --- layers and states --------------------------------------------------------------
  int layerCount() const;
  int GetLayerIndex(std::string_view layerName) const;  // -1 when absent
  float GetLayerWeight(int layer) const;
  void SetLayerWeight(int layer, float weight);
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  // The state being faded to, or an empty info outside a transition.
  AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
  bool IsInTransition(int layer) const;
  bool HasState(int layer, std::string_view stateName) const;

  // Switches to a state at once. layer -1: the first layer that has the state.
  void Play(std::string_view stateName, int layer = -1, float normalizedTime = 0);
  // Fades from the current state to `stateName` over `normalizedDuration` of the
  // current state's length, starting the new state at `normalizedTimeOffset`.
  // An unknown state is warned about and changes nothing.
  void CrossFade(std::string_view stateName, float normalizedDuration, int layer = -1,
                 float normalizedTimeOffset = 0);
  void CrossFadeInFixedTime(std::string_view stateName, float seconds, int layer = -1, float normalizedTimeOffset = 0);

  // Advances by `deltaTime` seconds and poses the bones (the frame loop calls this).
  void Evaluate(float deltaTime);

  // Raised with every state entered and left, after its behaviours ran.
  core::Event<Animator&, const AnimatorStateInfo&, int> stateEntered;
  core::Event<Animator&, const AnimatorStateInfo&, int> stateExited;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // --- serialised --------------------------------------------------------------------
  engine::AssetRef<AnimatorController> controller;
  engine::AssetRef<AnimatorOverrideController> overrideControllerName;  // "overrideController"
  engine::AssetRef<Avatar> avatarName;                                  // "avatar"
  float speed = 1;

  // What runs, as assigned in code or loaded from the names (copied by Instantiate).
  struct Assignment {
    const AnimatorController* controller = nullptr;
    std::shared_ptr<const AnimatorOverrideController> overrides;
    const Avatar* avatar = nullptr;
  } assigned;

 private:
  struct Parameter {
    int hash;
    std::string name;
    AnimatorParameterType type;
    float f = 0;
    int i = 0;
    bool b = false;
  };
  struct LayerRun {
    int current = -1;
    float time = 0;  // s into the current state
    int next = -1;   // state faded to, -1 outside a transition
    float nextTime = 0;
    float fadeElapsed = 0, fadeDuration = 0;
    float weight = 1;
    std::vector<std::vector<std::shared_ptr<StateMachineBehaviour>>> behaviours;  // per state
    std::vector<const AnimationClip*> clips;  // per state, overrides applied
  };
  struct Binding {
    engine::Ref<engine::Transform> target;
    AnimatedProperty property;
    Vector3 restVector;
    Quaternion restRotation;
  };
  struct Pose {
    Vector3 vector;
    Quaternion rotation;
    bool touched = false;
  };

  void LoadNamedAssets();
  void Restart();
  void BuildRuntime();
  int BindingFor(engine::Transform* target, AnimatedProperty property);
  engine::Transform* FindTarget(std::string_view path) const;
  Parameter* FindParam(int hash, std::string_view nameForWarning);
  const Parameter* FindParam(int hash) const;
  void WarnUnknown(std::string_view what, std::string_view name) const;
  int ResolveLayer(std::string_view stateName, int layer, int& state, const char* caller) const;
  const AnimatorState* StateDef(int layer, int state) const;
  float StateLength(int layer, int state) const;
  AnimatorStateInfo MakeInfo(int layer, int state, float time) const;
  bool ConditionsHold(const AnimatorTransition& t) const;
  void ConsumeTriggers(const AnimatorTransition& t);
  bool ExitTimePassed(const AnimatorTransition& t, float before, float after) const;
  void StartFade(int layer, int destination, float seconds, float normalizedOffset);
  void FinishFade(int layer);
  // Runs the state's behaviours and the event of entering (or leaving) it.
  void Notify(int layer, int state, float time, bool entering);
  void Enter(int layer, int state, float time) { Notify(layer, state, time, true); }
  void Exit(int layer, int state, float time) { Notify(layer, state, time, false); }
  void FadeTo(std::string_view stateName, float duration, bool normalized, int layer, float offset, const char* caller);
  void StepLayer(int layer, float dt);
  void SampleLayer(int layer, std::vector<Pose>& out);
  void SampleClip(const AnimationClip* clip, float time, bool loop, std::vector<Pose>& out);
  void ApplyPose();
  engine::Routine EvaluateEachFrame();

  std::vector<Parameter> params_;
  std::vector<LayerRun> layers_;
  std::vector<Binding> bindings_;
  std::unordered_map<const AnimationClip*, std::vector<int>> clipSlots_;  // curve -> binding, -1 unbound
  std::unordered_map<int64_t, Binding> restPoses_;  // by transform instance id, kept across rebinds
  std::vector<Pose> pose_, poseA_, poseB_, layerPose_;  // scratch, sized at Rebind
  mutable std::set<std::string, std::less<>> warned_;
  engine::RoutineHandle routine_ = 0;
  bool built_ = false;
  uint64_t generation_ = 0;  // bumped by every restart, so callbacks notice one
};

}  // namespace platform::scene
