/*
 * Turns a controller's states and clips into bone transforms, once per frame while enabled.
 * Restart builds one run record per layer and binds the clip curves to numbered slots. Evaluate
 * then steps the layers, samples their clips into pose buffers indexed by those slots, blends the
 * upper layers over layer 0 and writes the result. Parameters set by callers take effect when
 * StepLayer tests transitions. Behaviours and events run in the middle of all this and may call
 * back in, so the code around them compares generation_ with a saved value and stops once a
 * rebuild has replaced the layers.
 */
#include "platform/scene/Animator.h"

#include <cmath>
#include <typeindex>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"

namespace platform::scene {

using engine::Transform;

// --- helpers ---------------------------------------------------------------------------

int Animator::StringToHash(std::string_view name) {
  // FNV-1a: stable across runs and machines.
  uint32_t h = 2166136261u;
  // Bytes are read as unsigned so that 0xC3 enters the hash as 195. Sign extension would flip the
  // upper 24 bits and give another id where char is signed.
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  // Hashes from 2^31 up come out negative, so the sign of an id says nothing about its validity.
  return static_cast<int>(h);
}

namespace {

// Gives each animator its own behaviour objects, so state kept in their fields is not shared
// through the controller. The lookup uses the dynamic type of the object. When that type has no
// registered factory, or the factory makes something else, the source itself is returned and
// shared.
std::shared_ptr<StateMachineBehaviour> CloneBehaviour(const std::shared_ptr<StateMachineBehaviour>& source) {
  const StateMachineBehaviour& src = *source;
  const engine::ComponentType* type = engine::TypeRegistry::Global().Find(std::type_index(typeid(src)));
  if (!type || !type->createAsset) return source;  // made in code: shared as it is
  std::unique_ptr<engine::DataAsset> made = type->createAsset();
  auto* copy = dynamic_cast<StateMachineBehaviour*>(made.get());
  if (!copy) return source;
  // Ownership moves to the shared pointer only after the cast succeeded; on the return above,
  // `made` still deletes the object.
  made.release();
  std::shared_ptr<StateMachineBehaviour> owned(copy);
  engine::CopyContext ctx;
  auto* dst = static_cast<engine::DataAsset*>(copy);
  auto* from = static_cast<const engine::DataAsset*>(&src);
  for (const engine::FieldInfo* field : type->AllFields()) field->copy(dst, from, ctx);
  // Extra copies are stored per type, so the base chain is walked to run the inherited ones too.
  for (const engine::ComponentType* t = type; t; t = t->Base())
    for (auto& extra : t->extraCopies) extra(dst, from);
  return owned;
}

// Depth first: a child's whole subtree is searched before its next sibling, so a deep match under
// the first child beats a direct second child. The root itself is not tested. With activeOnly, an
// inactive child hides everything below it.
Transform* FindByName(const Transform& root, std::string_view name, bool activeOnly) {
  for (Transform* child : root.children()) {
    if (activeOnly && !child->gameObject().activeInHierarchy()) continue;
    if (child->gameObject().name() == name) return child;
    if (Transform* found = FindByName(*child, name, activeOnly)) return found;
  }
  return nullptr;
}

// Returns null both when nothing loads and when the asset has another type; the second case is
// logged here.
template <class T>
const T* LoadAsset(engine::Engine& engine, const std::string& name, std::string_view what) {
  std::string error;
  engine::DataAsset* asset = engine.resources().LoadDataAsset(name, error);
  auto* typed = dynamic_cast<T*>(asset);
  if (asset && !typed) engine.log().Error("\"{}\" is not {}", name, what);
  return typed;
}

}  // namespace

// --- controller and skeleton -------------------------------------------------------------

const AnimatorController* Animator::runtimeController() const {
  // An override controller takes precedence over a plain one. The result is null when the override
  // has no base, so callers check it.
  return assigned.overrides ? assigned.overrides->runtimeController() : assigned.controller;
}

// The override has to be dropped, or runtimeController would go on returning its base. The
// controller is held by raw pointer and must outlive its use here. Enter callbacks of the default
// states run inside this call.
void Animator::SetController(const AnimatorController* c) {
  assigned.overrides.reset();
  assigned.controller = c;
  Restart();
}

void Animator::SetOverrideController(std::shared_ptr<const AnimatorOverrideController> overrides) {
  assigned.overrides = std::move(overrides);
  assigned.controller = nullptr;
  // Only a warning: the assignment stands, and Restart then clears the layers and leaves built_
  // false, so Evaluate returns early.
  if (assigned.overrides && !assigned.overrides->runtimeController())
    engine().log().Warning("Animator on \"{}\": the override controller has no base controller", name());
  Restart();
}

void Animator::LoadNamedAssets() {
  engine::Engine& e = engine();
  // Sources already assigned win over the serialised names. Among the names, the override is
  // preferred, and the plain controller name is not tried once an override name is given.
  if (!assigned.controller && !assigned.overrides) {
    if (!overrideControllerName.empty()) {
      // The store owns it; the shared pointer only refers to it.
      auto* loaded = const_cast<AnimatorOverrideController*>(
          LoadAsset<AnimatorOverrideController>(e, overrideControllerName.name, "an AnimatorOverrideController"));
      std::string error;
      // A failure to resolve is logged, yet the override is still used.
      if (loaded && !loaded->ResolveAssets(e, error)) e.log().Error("{}", error);
      if (loaded) assigned.overrides = std::shared_ptr<const AnimatorOverrideController>(loaded, [](auto*) {});
    } else if (!controller.empty()) {
      assigned.controller = LoadAsset<AnimatorController>(e, controller.name, "an AnimatorController");
    }
  }
  if (!assigned.avatar && !avatarName.empty()) assigned.avatar = LoadAsset<Avatar>(e, avatarName.name, "an Avatar");
}

// Discards the whole runtime and builds it again from the controller: parameters get their
// defaults, and each layer starts with no current state until Restart enters one. States that were
// running get no exit call.
void Animator::BuildRuntime() {
  // Bumped before anything is cleared, and without a controller too, so a caller further up the
  // stack can tell that its references into layers_ are dead.
  ++generation_;
  params_.clear();
  layers_.clear();
  const AnimatorController* c = runtimeController();
  built_ = c != nullptr;
  if (!c) {
    // Rebind still runs here because it empties the bindings and clip slots of the previous
    // controller.
    Rebind();
    return;
  }
  for (const auto& p : c->parameters)
    params_.push_back({StringToHash(p.name), p.name, p.type, p.defaultFloat, p.defaultInt, p.defaultBool});
  for (const auto& layer : c->layers) {
    LayerRun run;
    run.weight = layer.weight;
    for (const auto& state : layer.states) {
      const AnimationClip* clip = nullptr;
      if (!state.clip.empty()) clip = LoadAsset<AnimationClip>(engine(), state.clip.name, "an AnimationClip");
      // Replacement happens once, at build time, so a later change to the override's clips shows
      // only after another restart. States without a clip pass null here.
      if (assigned.overrides) clip = assigned.overrides->Resolve(clip);
      // Pushed even when null: clips and behaviours are indexed by state number and must stay
      // parallel to layer.states.
      run.clips.push_back(clip);
      std::vector<std::shared_ptr<StateMachineBehaviour>> instances;
      for (const auto& b : state.behaviours)
        if (b) instances.push_back(CloneBehaviour(b));
      run.behaviours.push_back(std::move(instances));
    }
    layers_.push_back(std::move(run));
  }
  // Comes last because it reads the clips just stored in layers_.
  Rebind();
}

void Animator::Restart() {
  BuildRuntime();
  // Saved after BuildRuntime, which bumps the counter itself; a value taken earlier would always
  // look like a restart.
  uint64_t generation = generation_;
  const AnimatorController* c = runtimeController();
  if (!c) return;
  for (size_t l = 0; l < layers_.size(); ++l) {
    layers_[l].current = c->layers[l].defaultStateIndex();
    layers_[l].time = 0;
    // A layer with no default state keeps a negative index and gets no enter call.
    if (layers_[l].current >= 0) Enter(static_cast<int>(l), layers_[l].current, 0);
    if (generation != generation_) return;  // a behaviour restarted us
  }
}

// Builds, for each clip in use, a list with one binding slot per curve. Curves that move the same
// property of the same transform share a slot, even across clips, which is what lets fades and
// layers blend them.
void Animator::Rebind() {
  bindings_.clear();
  clipSlots_.clear();
  for (const LayerRun& run : layers_)
    for (const AnimationClip* clip : run.clips) {
      if (!clip || clipSlots_.count(clip)) continue;
      std::vector<int> slots;
      for (const AnimationCurve& curve : clip->curves) {
        Transform* target = FindTarget(curve.path);
        // An unbound curve still takes an entry, -1, so that slots stay parallel to clip->curves.
        slots.push_back(target ? BindingFor(target, curve.property) : -1);
      }
      clipSlots_.emplace(clip, std::move(slots));
    }
  // All four buffers are indexed by binding number, so they must be resized whenever bindings_
  // changes.
  pose_.assign(bindings_.size(), {});
  poseA_.assign(bindings_.size(), {});
  poseB_.assign(bindings_.size(), {});
  layerPose_.assign(bindings_.size(), {});
}

int Animator::BindingFor(Transform* target, AnimatedProperty property) {
  for (size_t i = 0; i < bindings_.size(); ++i)
    if (bindings_[i].target.get() == target && bindings_[i].property == property) return static_cast<int>(i);
  // The rest pose is the one the transform had when first bound, so rebinding
  // after the animation moved it does not take the moved pose as the rest.
  int64_t key = target->GetInstanceID() * 4 + static_cast<int>(property);
  // The key leaves four values per transform for three properties: instance id 10 gives 40 for
  // position, 41 for rotation and 42 for scale, and id 11 starts at 44, so keys do not collide.
  auto [it, fresh] = restPoses_.try_emplace(key);
  if (fresh) {
    it->second.target = engine::Ref<Transform>(target);
    it->second.property = property;
    // One vector serves both position and scale; the property tells which. For a rotation binding
    // only restRotation reaches the transform.
    it->second.restVector =
        property == AnimatedProperty::LocalScale ? target->localScale() : target->localPosition();
    it->second.restRotation = target->localRotation();
  }
  bindings_.push_back(it->second);
  return static_cast<int>(bindings_.size() - 1);
}

// The order decides ambiguous names: the animator's own object, then a bone known to the avatar,
// then a path with slashes, then a search by name. An avatar bone whose name contains a slash is
// therefore still treated as a bone.
Transform* Animator::FindTarget(std::string_view path) const {
  Transform& root = transform();
  if (path.empty() || path == ".") return &root;
  std::string_view name = path;
  if (assigned.avatar && assigned.avatar->HasBone(path)) name = assigned.avatar->TransformNameOf(path);
  else if (path.find('/') != std::string_view::npos) return root.Find(path);
  // Bones by name anywhere below: the active skeleton first (a player keeps
  // inactive skins with the same bone names).
  if (Transform* found = FindByName(root, name, true)) return found;
  return FindByName(root, name, false);
}

// Searches afresh on each call instead of reading bindings_, so after a hierarchy change it can
// differ from what is bound until the next Rebind.
Transform* Animator::GetBoneTransform(std::string_view bone) const { return FindTarget(bone); }

// --- parameters ---------------------------------------------------------------------

void Animator::WarnUnknown(std::string_view what, std::string_view n) const {
  // The kind is part of the key, so a missing layer "1" and a missing parameter "1" are each
  // reported once. Restarting does not clear the set.
  std::string key = std::string(what) + ":" + std::string(n);
  if (warned_.insert(key).second)
    engine().log().Warning("Animator on \"{}\": {} \"{}\" does not exist", name(), what, n);
}

Animator::Parameter* Animator::FindParam(int hash, std::string_view nameForWarning) {
  for (Parameter& p : params_)
    if (p.hash == hash) return &p;
  // The id overloads have no name to give, so the hash is shown as a number.
  WarnUnknown("parameter", nameForWarning.empty() ? std::to_string(hash) : std::string(nameForWarning));
  return nullptr;
}

// The silent lookup, used by getters and conditions: an unknown parameter reads as 0 or false
// without a warning.
const Animator::Parameter* Animator::FindParam(int hash) const {
  for (const Parameter& p : params_)
    if (p.hash == hash) return &p;
  return nullptr;
}

// Setters do not check the declared type. Each writes one of the fields f, i or b, so a value must
// be read back through the matching getter.
void Animator::SetFloat(std::string_view n, float v) {
  if (Parameter* p = FindParam(StringToHash(n), n)) p->f = v;
}
void Animator::SetFloat(int id, float v) {
  if (Parameter* p = FindParam(id, {})) p->f = v;
}
float Animator::GetFloat(std::string_view n) const { return GetFloat(StringToHash(n)); }
float Animator::GetFloat(int id) const {
  const Parameter* p = FindParam(id);
  return p ? p->f : 0.f;
}
void Animator::SetInteger(std::string_view n, int v) {
  if (Parameter* p = FindParam(StringToHash(n), n)) p->i = v;
}
void Animator::SetInteger(int id, int v) {
  if (Parameter* p = FindParam(id, {})) p->i = v;
}
int Animator::GetInteger(std::string_view n) const { return GetInteger(StringToHash(n)); }
int Animator::GetInteger(int id) const {
  const Parameter* p = FindParam(id);
  return p ? p->i : 0;
}
void Animator::SetBool(std::string_view n, bool v) {
  if (Parameter* p = FindParam(StringToHash(n), n)) p->b = v;
}
void Animator::SetBool(int id, bool v) {
  if (Parameter* p = FindParam(id, {})) p->b = v;
}
bool Animator::GetBool(std::string_view n) const { return GetBool(StringToHash(n)); }
bool Animator::GetBool(int id) const {
  const Parameter* p = FindParam(id);
  return p && p->b;
}
// A trigger shares the b field with bools; what sets it apart is that ConsumeTriggers clears it
// when a transition is taken.
void Animator::SetTrigger(std::string_view n) {
  if (Parameter* p = FindParam(StringToHash(n), n)) p->b = true;
}
void Animator::SetTrigger(int id) {
  if (Parameter* p = FindParam(id, {})) p->b = true;
}
void Animator::ResetTrigger(std::string_view n) {
  if (Parameter* p = FindParam(StringToHash(n), n)) p->b = false;
}
void Animator::ResetTrigger(int id) {
  if (Parameter* p = FindParam(id, {})) p->b = false;
}
bool Animator::IsTriggerSet(std::string_view n) const {
  const Parameter* p = FindParam(StringToHash(n));
  // The type check keeps a true bool parameter from being reported as a trigger.
  return p && p->type == AnimatorParameterType::Trigger && p->b;
}
bool Animator::HasParameter(std::string_view n) const { return FindParam(StringToHash(n)) != nullptr; }

// --- layers and states ----------------------------------------------------------------

int Animator::layerCount() const { return static_cast<int>(layers_.size()); }

int Animator::GetLayerIndex(std::string_view layerName) const {
  const AnimatorController* c = runtimeController();
  return c ? c->FindLayer(layerName) : -1;
}

float Animator::GetLayerWeight(int layer) const {
  if (layer < 0 || layer >= layerCount()) return 0;
  // The base layer always reports full weight, whatever is stored, because Evaluate samples it
  // without one.
  return layer == 0 ? 1.f : layers_[layer].weight;
}

void Animator::SetLayerWeight(int layer, float weight) {
  if (layer < 0 || layer >= layerCount()) {
    WarnUnknown("layer", std::to_string(layer));
    return;
  }
  layers_[layer].weight = std::clamp(weight, 0.f, 1.f);
}

const AnimatorState* Animator::StateDef(int layer, int state) const {
  const AnimatorController* c = runtimeController();
  if (!c || layer < 0 || layer >= static_cast<int>(c->layers.size())) return nullptr;
  const auto& states = c->layers[layer].states;
  return state >= 0 && state < static_cast<int>(states.size()) ? &states[state] : nullptr;
}

float Animator::StateLength(int layer, int state) const {
  const AnimationClip* clip =
      layer >= 0 && layer < layerCount() && state >= 0 && state < static_cast<int>(layers_[layer].clips.size())
          ? layers_[layer].clips[state]
          : nullptr;
  // Without a clip a state counts as 1 s long, so its normalised time equals seconds. The lower
  // bound keeps divisions by the length from hitting zero.
  return clip ? std::max(clip->length, 1e-4f) : 1.f;
}

AnimatorStateInfo Animator::MakeInfo(int layer, int state, float time) const {
  AnimatorStateInfo info;
  const AnimatorState* def = StateDef(layer, state);
  if (!def) return info;
  const AnimationClip* clip = layers_[layer].clips[state];
  info.name = def->name;
  info.tag = def->tag;
  info.nameHash = StringToHash(def->name);
  info.tagHash = StringToHash(def->tag);
  info.length = StateLength(layer, state);
  // Not wrapped: 0.6 s into a 0.25 s clip gives 2.4, the third loop. ExitTimePassed relies on the
  // same unwrapped scale.
  info.normalizedTime = time / info.length;
  info.speed = def->speed;
  // Either side can turn looping on; a state cannot turn it off for a looping clip. SampleLayer
  // uses the same rule.
  info.loop = def->loop || (clip && clip->loop);
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  if (layer < 0 || layer >= layerCount()) {
    WarnUnknown("layer", std::to_string(layer));
    return {};
  }
  return MakeInfo(layer, layers_[layer].current, layers_[layer].time);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
  if (layer < 0 || layer >= layerCount() || layers_[layer].next < 0) return {};
  return MakeInfo(layer, layers_[layer].next, layers_[layer].nextTime);
}

bool Animator::IsInTransition(int layer) const {
  return layer >= 0 && layer < layerCount() && layers_[layer].next >= 0;
}

bool Animator::HasState(int layer, std::string_view stateName) const {
  const AnimatorController* c = runtimeController();
  return c && layer >= 0 && layer < static_cast<int>(c->layers.size()) && c->layers[layer].FindState(stateName) >= 0;
}

int Animator::ResolveLayer(std::string_view stateName, int layer, int& state, const char* caller) const {
  const AnimatorController* c = runtimeController();
  state = -1;
  // A controller may be assigned before anything is built, for instance between Awake and
  // OnEnable. Nothing can be played then, and the warning below is given.
  if (c && built_) {
    if (layer == -1) {
      // The loop stops at the first layer that has the state, and `layer` is replaced by that
      // index for the caller.
      for (size_t l = 0; l < c->layers.size() && state < 0; ++l)
        if ((state = c->layers[l].FindState(stateName)) >= 0) layer = static_cast<int>(l);
    } else if (layer >= 0 && layer < static_cast<int>(c->layers.size())) {
      state = c->layers[layer].FindState(stateName);
    }
  }
  if (state < 0) {
    engine().log().Warning("Animator.{} on \"{}\": no state \"{}\" on layer {}", caller, name(), stateName, layer);
    return -1;
  }
  return layer;
}

void Animator::Notify(int layer, int state, float time, bool entering) {
  AnimatorStateInfo info = MakeInfo(layer, state, time);
  uint64_t generation = generation_;
  auto behaviours = layers_[layer].behaviours[state];  // a behaviour may restart the animator
  for (auto& b : behaviours) {
    if (entering) b->OnStateEnter(*this, info, layer);
    else b->OnStateExit(*this, info, layer);
    // After a restart the layer and state numbers refer to a new runtime, so the remaining
    // behaviours and the event are skipped. A behaviour that only calls Play does not bump the
    // counter, and the others still run.
    if (generation != generation_) return;
  }
  (entering ? stateEntered : stateExited).Invoke(*this, info, layer);
}

// The destination is entered when the fade starts, while the old state is left only in FinishFade,
// so both count as active in between.
void Animator::StartFade(int layer, int destination, float seconds, float normalizedOffset) {
  LayerRun& run = layers_[layer];
  run.next = destination;
  // The offset is a fraction of the destination's own length: 0.5 of a 0.25 s clip starts at 0.125
  // s.
  run.nextTime = normalizedOffset * StateLength(layer, destination);
  run.fadeElapsed = 0;
  run.fadeDuration = std::max(seconds, 0.f);
  uint64_t generation = generation_;
  Enter(layer, destination, run.nextTime);
  if (generation != generation_) return;
  // Read again through layers_, since the enter callback may have started another fade or ended
  // this one. A fade of zero length completes here instead of at the next step.
  if (layers_[layer].next == destination && layers_[layer].fadeDuration <= 0) FinishFade(layer);
}

void Animator::FinishFade(int layer) {
  LayerRun& run = layers_[layer];
  if (run.next < 0) return;
  int previous = run.current;
  float previousTime = run.time;
  run.current = run.next;
  run.time = run.nextTime;
  run.next = -1;
  // Last on purpose: callbacks already see the new state as current, and `run` is not touched
  // after them, when a restart may have destroyed it.
  if (previous >= 0) Exit(layer, previous, previousTime);
}

// Leaves a fade target first, then the current state, then enters the new one. Playing the state
// that is already current also leaves and enters it again.
void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
  int state;
  layer = ResolveLayer(stateName, layer, state, "Play");
  if (layer < 0) return;
  uint64_t generation = generation_;
  LayerRun& run = layers_[layer];
  if (run.next >= 0) {
    int abandoned = run.next;
    // Cleared before the callback, so IsInTransition is already false when the abandoned state is
    // left.
    run.next = -1;
    Exit(layer, abandoned, run.nextTime);
    if (generation != generation_) return;
  }
  // Read only now, because the exit callback above may have changed the current state.
  int previous = layers_[layer].current;
  float previousTime = layers_[layer].time;
  layers_[layer].current = state;
  layers_[layer].time = normalizedTime * StateLength(layer, state);
  if (previous >= 0) Exit(layer, previous, previousTime);
  if (generation != generation_) return;
  Enter(layer, state, layers_[layer].time);
}

void Animator::CrossFade(std::string_view stateName, float normalizedDuration, int layer, float normalizedTimeOffset) {
  FadeTo(stateName, normalizedDuration, true, layer, normalizedTimeOffset, "CrossFade");
}

void Animator::CrossFadeInFixedTime(std::string_view stateName, float seconds, int layer, float normalizedTimeOffset) {
  FadeTo(stateName, seconds, false, layer, normalizedTimeOffset, "CrossFadeInFixedTime");
}

void Animator::FadeTo(std::string_view stateName, float duration, bool normalized, int layer, float offset,
                      const char* caller) {
  int state;
  layer = ResolveLayer(stateName, layer, state, caller);
  if (layer < 0) return;
  uint64_t generation = generation_;
  // A fade in progress completes at once: the new fade starts from its target.
  FinishFade(layer);
  if (generation != generation_) return;
  // Measured against the state that is current after FinishFade: 0.2 of a 0.5 s state is 0.1 s.
  float seconds = normalized ? duration * StateLength(layer, layers_[layer].current) : duration;
  StartFade(layer, state, seconds, offset);
}

// --- evaluation --------------------------------------------------------------------------

bool Animator::ConditionsHold(const AnimatorTransition& t) const {
  // All conditions must hold. An empty list holds, which lets a transition depend on its exit time
  // alone; an unknown parameter blocks the transition.
  for (const AnimatorCondition& cond : t.conditions) {
    const Parameter* p = FindParam(StringToHash(cond.parameter));
    if (!p) return false;
    float value = p->type == AnimatorParameterType::Int ? static_cast<float>(p->i) : p->f;
    bool holds = false;
    switch (cond.mode) {
      case AnimatorConditionMode::If: holds = p->b; break;
      case AnimatorConditionMode::IfNot: holds = !p->b; break;
      case AnimatorConditionMode::Greater: holds = value > cond.threshold; break;
      case AnimatorConditionMode::Less: holds = value < cond.threshold; break;
      // The threshold is rounded to the nearest integer, halves away from zero: 2.4 compares as 2
      // and 2.5 as 3.
      case AnimatorConditionMode::Equals: holds = p->i == static_cast<int>(std::lround(cond.threshold)); break;
      case AnimatorConditionMode::NotEqual: holds = p->i != static_cast<int>(std::lround(cond.threshold)); break;
    }
    if (!holds) return false;
  }
  return true;
}

// Called once every test has passed, so a transition that is refused leaves its triggers set.
// Layers step in order, so a trigger used by layer 0 is already clear when layer 1 is tested in
// the same frame.
void Animator::ConsumeTriggers(const AnimatorTransition& t) {
  for (const AnimatorCondition& cond : t.conditions)
    for (Parameter& p : params_)
      if (p.type == AnimatorParameterType::Trigger && p.name == cond.parameter) p.b = false;
}

bool Animator::ExitTimePassed(const AnimatorTransition& t, float before, float after) const {
  float e = t.exitTime;
  if (e < 1) {
    // Every loop: the latest k + e not beyond `after` must lie beyond `before`.
    float k = std::floor(after - e);
    // With e = 0.9, a step from 1.85 to 1.95 gives k = 1, and 1.9 lies beyond 1.85, so it passes.
    // The next step, 1.95 to 2.05, gives k = 1 again and fails. A negative k means that the first
    // exit point is still ahead.
    return k >= 0 && k + e > before;
  }
  // From 1 up, the point is crossed only once while time runs forward. If the conditions fail in
  // that step, later loops do not offer it again.
  return before < e && e <= after;
}

void Animator::StepLayer(int layer, float dt) {
  const AnimatorController* c = runtimeController();
  uint64_t generation = generation_;
  LayerRun& run = layers_[layer];
  if (run.current < 0) return;
  const AnimatorState& state = c->layers[layer].states[run.current];

  if (run.next >= 0) {
    const AnimatorState& next = c->layers[layer].states[run.next];
    // State speeds scale the clip times but not the fade, so a state at speed 2 does not shorten
    // it.
    run.time += dt * state.speed;
    run.nextTime += dt * next.speed;
    run.fadeElapsed += dt;
    AnimatorStateInfo from = MakeInfo(layer, run.current, run.time), to = MakeInfo(layer, run.next, run.nextTime);
    // Copies keep the behaviours alive if one of them restarts the animator and layers_ is
    // cleared.
    auto fromBehaviours = run.behaviours[run.current], toBehaviours = run.behaviours[run.next];
    for (auto& b : fromBehaviours) b->OnStateUpdate(*this, from, layer);
    for (auto& b : toBehaviours) b->OnStateUpdate(*this, to, layer);
    if (generation != generation_) return;
    if (layers_[layer].next >= 0 && layers_[layer].fadeElapsed >= layers_[layer].fadeDuration) FinishFade(layer);
    // Transitions are not tested during a fade, nor in the step that ends it; triggers set
    // meanwhile stay set.
    return;
  }

  float length = StateLength(layer, run.current);
  float before = run.time / length;
  run.time += dt * state.speed;
  float after = run.time / length;
  AnimatorStateInfo info = MakeInfo(layer, run.current, run.time);
  auto behaviours = run.behaviours[run.current];
  for (auto& b : behaviours) b->OnStateUpdate(*this, info, layer);
  // A fade begun by a behaviour takes the place of the controller's own transitions for this step.
  if (generation != generation_ || layers_[layer].next >= 0) return;

  // Tests one transition and starts it if all checks pass; false means that the next one may be
  // tried. Triggers are consumed after the last check, and before StartFade runs the enter
  // callbacks.
  auto tryTake = [&](const AnimatorTransition& t, bool anyState) {
    int destination = c->layers[layer].FindState(t.destination);
    if (destination < 0) return false;
    if (anyState && !t.canTransitionToSelf && destination == layers_[layer].current) return false;
    if (!ConditionsHold(t)) return false;
    if (t.hasExitTime && !ExitTimePassed(t, before, after)) return false;
    ConsumeTriggers(t);
    float seconds = t.fixedDuration ? t.duration : t.duration * length;
    StartFade(layer, destination, seconds, t.offset);
    return true;
  };
  // Any-state transitions go before the state's own, and the first that passes ends the step, so
  // list order is priority.
  for (const auto& t : c->layers[layer].anyStateTransitions)
    if (tryTake(t, true)) return;
  for (const auto& t : state.transitions)
    if (tryTake(t, false)) return;
}

void Animator::SampleClip(const AnimationClip* clip, float time, bool loop, std::vector<Pose>& out) {
  if (!clip) return;
  auto slots = clipSlots_.find(clip);
  if (slots == clipSlots_.end()) return;
  float length = std::max(clip->length, 1e-4f);
  // At 0.6 s a looping 0.25 s clip is sampled at 0.1 s, while a non-looping one holds its end at
  // 0.25 s. Negative times are sampled at 0 in both cases.
  float t = loop ? std::fmod(std::max(time, 0.f), length) : std::clamp(time, 0.f, length);
  // The second bound covers curves added to the clip after binding: they are ignored until the
  // next Rebind.
  for (size_t i = 0; i < clip->curves.size() && i < slots->second.size(); ++i) {
    int slot = slots->second[i];
    if (slot < 0) continue;
    const AnimationCurve& curve = clip->curves[i];
    if (curve.property == AnimatedProperty::LocalRotation) out[slot].rotation = curve.SampleRotation(t);
    else out[slot].vector = curve.SampleVector(t);
    out[slot].touched = true;
  }
}

// Uses poseA_ and poseB_ as scratch, so `out` must be another buffer, already sized to the
// bindings.
void Animator::SampleLayer(int layer, std::vector<Pose>& out) {
  const LayerRun& run = layers_[layer];
  auto rest = [this](std::vector<Pose>& pose) {
    for (size_t i = 0; i < bindings_.size(); ++i)
      pose[i] = {bindings_[i].restVector, bindings_[i].restRotation, false};
  };
  auto loops = [&](int state) {
    const AnimatorState* def = StateDef(layer, state);
    const AnimationClip* clip = run.clips[state];
    return (def && def->loop) || (clip && clip->loop);
  };
  // Starting from the rest pose gives slots the clip has no curve for a defined value, so during a
  // fade such a bone moves to or from its rest.
  rest(poseA_);
  SampleClip(run.clips[run.current], run.time, loops(run.current), poseA_);
  if (run.next < 0) {
    out = poseA_;
    return;
  }
  rest(poseB_);
  SampleClip(run.clips[run.next], run.nextTime, loops(run.next), poseB_);
  // 0.05 s into a 0.2 s fade gives 0.25. A zero duration counts as finished, which also avoids
  // dividing by zero.
  float w = run.fadeDuration > 0 ? std::clamp(run.fadeElapsed / run.fadeDuration, 0.f, 1.f) : 1.f;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].vector = Vector3::LerpUnclamped(poseA_[i].vector, poseB_[i].vector, w);
    out[i].rotation = Quaternion::Slerp(poseA_[i].rotation, poseB_[i].rotation, w);
    out[i].touched = poseA_[i].touched || poseB_[i].touched;
  }
}

// Writes every binding that still has a target, also those no clip moved this frame, which return
// to rest. Values other code gave a bound property earlier in the frame are overwritten.
void Animator::ApplyPose() {
  for (size_t i = 0; i < bindings_.size(); ++i) {
    Transform* target = bindings_[i].target.get();
    if (!target) continue;
    switch (bindings_[i].property) {
      case AnimatedProperty::LocalPosition: target->SetLocalPosition(pose_[i].vector); break;
      case AnimatedProperty::LocalRotation: target->SetLocalRotation(pose_[i].rotation); break;
      case AnimatedProperty::LocalScale: target->SetLocalScale(pose_[i].vector); break;
    }
  }
}

void Animator::Evaluate(float deltaTime) {
  if (!built_ || layers_.empty()) return;
  uint64_t generation = generation_;
  float dt = deltaTime * speed;
  for (int l = 0; l < layerCount(); ++l) {
    StepLayer(l, dt);
    // The rest of this frame's work is dropped after a restart; the new states are posed at the
    // next Evaluate.
    if (generation != generation_) return;
  }
  // Checked after stepping, so states, events and behaviours still run for a controller whose
  // clips bind nothing.
  if (bindings_.empty()) return;
  SampleLayer(0, pose_);
  for (int l = 1; l < layerCount(); ++l) {
    float w = layers_[l].weight;
    // A layer at zero weight was still stepped above, so its states are up to date when the weight
    // rises.
    if (w <= 0 || layers_[l].current < 0) continue;
    SampleLayer(l, layerPose_);
    for (size_t i = 0; i < pose_.size(); ++i) {
      if (!layerPose_[i].touched) continue;
      // Each layer blends over the result of those below: a base of 10 and a layer value of 20 at
      // weight 0.25 give 12.5.
      pose_[i].vector = Vector3::LerpUnclamped(pose_[i].vector, layerPose_[i].vector, w);
      pose_[i].rotation = Quaternion::Slerp(pose_[i].rotation, layerPose_[i].rotation, w);
    }
  }
  ApplyPose();
}

// --- lifecycle ---------------------------------------------------------------------------

engine::Routine Animator::EvaluateEachFrame() {
  // Routines resume once per frame after every Update and before LateUpdate:
  // the moment the pose must be written.
  for (;;) {
    co_await engine::WaitUntil{[] { return true; }};
    if (enabled()) Evaluate(engine().time().deltaTime);
  }
}

// Only resolves the names; OnEnable then builds from what was found.
void Animator::Awake() { LoadNamedAssets(); }

void Animator::OnEnable() {
  Restart();
  // The handle check prevents a second routine, which would advance the animator twice per frame.
  if (!routine_) routine_ = StartRoutine(EvaluateEachFrame());
}

void Animator::OnDisable() {
  if (routine_) StopRoutine(routine_);
  // Zero marks that no routine runs, so a repeated call does nothing and the next OnEnable starts
  // a new one.
  routine_ = 0;
}

void Animator::OnDestroy() { OnDisable(); }

SANDBOX_COMPONENT(Animator) {
  t.Field("controller", &Animator::controller);
  t.Field("overrideController", &Animator::overrideControllerName);
  t.Field("avatar", &Animator::avatarName);
  t.Field("speed", &Animator::speed);
  // Not a template field: it only travels with copies, and LoadNamedAssets leaves sources that are
  // already set alone.
  t.CopyOnly(&Animator::assigned);
}

}  // namespace platform::scene
