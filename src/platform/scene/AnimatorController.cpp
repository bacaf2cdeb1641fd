/*
 * Holds the logic behind animation controllers as data: name lookups, the consistency check, clip
 * overrides, bone names, and the field tables and readers that fill them from JSON. A controller
 * is read field by field; its layer list then defers AnimatorController::Check until the rest has
 * been read, and a problem found there is thrown as an AssetError. Overrides work in two steps:
 * reading stores names, and ResolveAssets has to load them before Resolve can swap clips. The
 * lookups are linear and take the first match, so Check insists on unique parameter and state
 * names.
 */
#include "platform/scene/AnimatorController.h"

#include <set>

#include "platform/engine/Engine.h"

// The strings stand in the order of the enumerators in the header and nothing else links the two,
// so a change to one list must be mirrored in the other.
SANDBOX_ENUM(platform::scene::AnimatorParameterType, "Float", "Int", "Bool", "Trigger");
SANDBOX_ENUM(platform::scene::AnimatorConditionMode, "If", "IfNot", "Greater", "Less", "Equals", "NotEqual");

namespace platform::engine::reflect {
// Both list types derive from std::vector and have readers of their own at the end of the file.
// C++ wants a specialization declared before its first use, and the field tables below already
// refer to these types.
template <>
void Read<scene::AnimatorLayerList>(scene::AnimatorLayerList& out, const nlohmann::json& j, LoadContext& ctx);
template <>
void Read<scene::StateBehaviourList>(scene::StateBehaviourList& out, const nlohmann::json& j, LoadContext& ctx);
}  // namespace platform::engine::reflect

namespace platform::scene {

// --- AnimatorLayer and AnimatorController ---------------------------------------------

int AnimatorLayer::FindState(std::string_view stateName) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == stateName) return static_cast<int>(i);
  return -1;
}

// Gives -1 only for a layer without states. An empty or unknown default name falls back to state
// 0; Check rejects the unknown name, so that fallback matters for controllers built in code and
// never checked.
int AnimatorLayer::defaultStateIndex() const {
  if (states.empty()) return -1;
  int found = defaultState.empty() ? 0 : FindState(defaultState);
  return found < 0 ? 0 : found;
}

// The pointer refers to an element of `parameters`, so adding or removing parameters can leave it
// dangling.
const AnimatorParameter* AnimatorController::FindParameter(std::string_view parameterName) const {
  for (const auto& p : parameters)
    if (p.name == parameterName) return &p;
  return nullptr;
}

int AnimatorController::FindLayer(std::string_view layerName) const {
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].name == layerName) return static_cast<int>(i);
  return -1;
}

namespace {

const char* TypeName(AnimatorParameterType type) {
  switch (type) {
    case AnimatorParameterType::Float: return "Float";
    case AnimatorParameterType::Int: return "Int";
    case AnimatorParameterType::Bool: return "Bool";
    case AnimatorParameterType::Trigger: return "Trigger";
  }
  return "?";
}

// Decides which tests make sense for a parameter type. An Int "bullets" accepts Greater or Equals
// but not If; a Float accepts only Greater and Less, so Equals on it is reported as a problem.
bool ModeFits(AnimatorParameterType type, AnimatorConditionMode mode) {
  using M = AnimatorConditionMode;
  switch (type) {
    case AnimatorParameterType::Trigger: return mode == M::If;
    case AnimatorParameterType::Bool: return mode == M::If || mode == M::IfNot;
    case AnimatorParameterType::Int: return mode != M::If && mode != M::IfNot;
    case AnimatorParameterType::Float: return mode == M::Greater || mode == M::Less;
  }
  return false;
}

// Returns an empty string for a sound transition, otherwise the first problem prefixed with
// `where`. Destinations are looked up in the same layer only, so a transition cannot lead into
// another layer.
std::string CheckTransition(const AnimatorController& c, const AnimatorLayer& layer, const AnimatorTransition& t,
                            const std::string& where) {
  if (layer.FindState(t.destination) < 0) return where + ".destination: no state named \"" + t.destination + "\"";
  // With neither a condition nor an exit time nothing would hold the transition back, since "all
  // conditions hold" is true of an empty list.
  if (!t.hasExitTime && t.conditions.empty())
    return where + ": a transition needs a condition or an exit time";
  // The field table limits these numbers too, but a controller filled in by code reaches only this
  // check. Zero is allowed, and the exit time counts only when it is in use.
  if (t.duration < 0) return where + ".duration: must not be negative";
  if (t.hasExitTime && t.exitTime < 0) return where + ".exitTime: must not be negative";
  for (size_t k = 0; k < t.conditions.size(); ++k) {
    const AnimatorCondition& cond = t.conditions[k];
    std::string at = where + ".conditions[" + std::to_string(k) + "]";
    const AnimatorParameter* p = c.FindParameter(cond.parameter);
    if (!p) return at + ".parameter: no parameter named \"" + cond.parameter + "\"";
    // The mode can be judged only after the parameter is found, because its type decides which
    // modes apply.
    if (!ModeFits(p->type, cond.mode))
      return at + ".mode: does not apply to the " + TypeName(p->type) + " parameter \"" + p->name + "\"";
  }
  return {};
}

}  // namespace

// Parameters are checked before layers, and the first problem ends the search. Transitions may
// name states further down the list, because FindState searches the whole layer, not just the
// states already visited.
std::string AnimatorController::Check() const {
  std::set<std::string, std::less<>> names;
  for (size_t i = 0; i < parameters.size(); ++i) {
    std::string at = "parameters[" + std::to_string(i) + "]";
    if (parameters[i].name.empty()) return at + ".name: a parameter needs a name";
    // insert reports false in `second` when the name is already in the set, which is how
    // duplicates are noticed.
    if (!names.insert(parameters[i].name).second)
      return at + ".name: a second parameter named \"" + parameters[i].name + "\"";
  }
  if (layers.empty()) return "layers: a controller needs at least one layer";
  for (size_t l = 0; l < layers.size(); ++l) {
    const AnimatorLayer& layer = layers[l];
    std::string at = "layers[" + std::to_string(l) + "]";
    if (layer.states.empty()) return at + ".states: a layer needs at least one state";
    if (!layer.defaultState.empty() && layer.FindState(layer.defaultState) < 0)
      return at + ".defaultState: no state named \"" + layer.defaultState + "\"";
    std::set<std::string, std::less<>> stateNames;
    for (size_t s = 0; s < layer.states.size(); ++s) {
      const AnimatorState& state = layer.states[s];
      std::string stateAt = at + ".states[" + std::to_string(s) + "]";
      if (state.name.empty()) return stateAt + ".name: a state needs a name";
      // A second state of the same name could never be reached by name, as FindState stops at the
      // first.
      if (!stateNames.insert(state.name).second) return stateAt + ".name: a second state named \"" + state.name + "\"";
      for (size_t t = 0; t < state.transitions.size(); ++t) {
        std::string problem =
            CheckTransition(*this, layer, state.transitions[t], stateAt + ".transitions[" + std::to_string(t) + "]");
        if (!problem.empty()) return problem;
      }
    }
    for (size_t t = 0; t < layer.anyStateTransitions.size(); ++t) {
      std::string problem = CheckTransition(*this, layer, layer.anyStateTransitions[t],
                                            at + ".anyStateTransitions[" + std::to_string(t) + "]");
      if (!problem.empty()) return problem;
    }
  }
  return {};
}

// --- AnimatorOverrideController -----------------------------------------------------

void AnimatorOverrideController::SetClip(const std::string& original, const AnimationClip* replacement) {
  // Only the bare pointer is stored, so the clip must outlive its entry. An entry made here also
  // takes precedence over one of the same name in `overrides`.
  if (replacement) clips_[original] = replacement;
  else clips_.erase(original);
}

const AnimationClip* AnimatorOverrideController::Resolve(const AnimationClip* clip) const {
  // The full name is tried before the short name, so the more exact entry wins. The result is not
  // looked up again: with "A" -> B and "B" -> C, resolving A gives B.
  if (!clip || clips_.empty()) return clip;
  if (auto it = clips_.find(clip->name()); it != clips_.end()) return it->second;
  if (auto it = clips_.find(clip->shortName()); it != clips_.end()) return it->second;
  return clip;
}

bool AnimatorOverrideController::ResolveAssets(engine::Engine& engine, std::string& error) {
  // A base controller that is already set is kept. With neither a base nor a name this step is
  // skipped, and the base stays null without counting as an error.
  if (!runtimeController_ && !controller.empty()) {
    runtimeController_ = dynamic_cast<AnimatorController*>(engine.resources().LoadDataAsset(controller.name, error));
    if (!runtimeController_) {
      // A message already in `error` is kept; the general text covers an asset that loaded but has
      // another type.
      if (error.empty()) error = "\"" + controller.name + "\" is not an AnimatorController";
      return false;
    }
  }
  for (const auto& entry : overrides) {
    // Names already present are skipped, so repeated calls load only what is still absent, and of
    // two entries with the same `original` the first wins. After a failure the clips loaded so far
    // stay in place.
    if (clips_.count(entry.original)) continue;
    auto* clip = dynamic_cast<AnimationClip*>(engine.resources().LoadDataAsset(entry.clip.name, error));
    if (!clip) {
      if (error.empty()) error = "\"" + entry.clip.name + "\" is not an AnimationClip";
      return false;
    }
    clips_[entry.original] = clip;
  }
  return true;
}

// --- Avatar ----------------------------------------------------------------------------

std::string_view Avatar::TransformNameOf(std::string_view bone) const {
  // The view points into `bones`, or for an unlisted bone into the caller's own string, so it is
  // valid only as long as that text is.
  for (const auto& b : bones)
    if (b.name == bone) return b.transform.empty() ? std::string_view(b.name) : std::string_view(b.transform);
  return bone;
}

// Tells a listed bone from an unlisted one, which TransformNameOf cannot show when it returns the
// bone's own name.
bool Avatar::HasBone(std::string_view bone) const {
  for (const auto& b : bones)
    if (b.name == bone) return true;
  return false;
}

// --- registration ----------------------------------------------------------------------

SANDBOX_RECORD(AnimatorParameter) {
  t.Field("name", &AnimatorParameter::name);
  t.Field("type", &AnimatorParameter::type);
  t.Field("defaultFloat", &AnimatorParameter::defaultFloat);
  t.Field("defaultInt", &AnimatorParameter::defaultInt);
  t.Field("defaultBool", &AnimatorParameter::defaultBool);
}

SANDBOX_RECORD(AnimatorCondition) {
  t.Field("parameter", &AnimatorCondition::parameter);
  t.Field("mode", &AnimatorCondition::mode);
  t.Field("threshold", &AnimatorCondition::threshold);
}

SANDBOX_RECORD(AnimatorTransition) {
  t.Field("destination", &AnimatorTransition::destination);
  t.Field("conditions", &AnimatorTransition::conditions);
  t.Field("hasExitTime", &AnimatorTransition::hasExitTime);
  t.Field("exitTime", &AnimatorTransition::exitTime).NonNegative();
  t.Field("duration", &AnimatorTransition::duration).NonNegative();
  t.Field("fixedDuration", &AnimatorTransition::fixedDuration);
  t.Field("offset", &AnimatorTransition::offset).Range(0, 1);
  t.Field("canTransitionToSelf", &AnimatorTransition::canTransitionToSelf);
}

SANDBOX_RECORD(AnimatorState) {
  t.Field("name", &AnimatorState::name);
  t.Field("tag", &AnimatorState::tag);
  t.Field("clip", &AnimatorState::clip);
  t.Field("speed", &AnimatorState::speed);
  t.Field("loop", &AnimatorState::loop);
  t.Field("transitions", &AnimatorState::transitions);
  t.Field("behaviours", &AnimatorState::behaviours);
}

SANDBOX_RECORD(AnimatorLayer) {
  t.Field("name", &AnimatorLayer::name);
  t.Field("weight", &AnimatorLayer::weight).Range(0, 1);
  t.Field("defaultState", &AnimatorLayer::defaultState);
  t.Field("states", &AnimatorLayer::states);
  t.Field("anyStateTransitions", &AnimatorLayer::anyStateTransitions);
}

SANDBOX_DATA_ASSET(AnimatorController) {
  t.Field("parameters", &AnimatorController::parameters);
  // This field goes through the layer list reader below, whose deferred check lets "parameters"
  // and "layers" come in either order.
  t.Field("layers", &AnimatorController::layers);
}

SANDBOX_RECORD(AnimationClipOverride) {
  t.Field("original", &AnimationClipOverride::original);
  t.Field("clip", &AnimationClipOverride::clip);
}

SANDBOX_DATA_ASSET(AnimatorOverrideController) {
  t.Field("controller", &AnimatorOverrideController::controller);
  // Reading fills only these two fields; the map that Resolve searches is filled later by
  // ResolveAssets or SetClip.
  t.Field("overrides", &AnimatorOverrideController::overrides);
}

SANDBOX_RECORD(AvatarBone) {
  t.Field("name", &AvatarBone::name);
  t.Field("transform", &AvatarBone::transform);
}

SANDBOX_DATA_ASSET(Avatar) { t.Field("bones", &Avatar::bones); }

}  // namespace platform::scene

// --- readers ---------------------------------------------------------------------------

namespace platform::engine::reflect {

template <>
void Read<scene::AnimatorLayerList>(scene::AnimatorLayerList& out, const nlohmann::json& j, LoadContext& ctx) {
  if (!j.is_array()) ctx.Fail("expected a list of layers, got " + JsonKind(j));
  // Clearing first makes resize create default layers, so nothing from an earlier read shows
  // through where the JSON leaves a field out.
  out.clear();
  out.resize(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    PathScope scope(ctx, "[" + std::to_string(i) + "]");
    Read(static_cast<scene::AnimatorLayer&>(out[i]), j[i], ctx);
  }
  // The graph is checked once every field (the parameters too) has been read.
  const scene::AnimatorController* controller = out.owner;
  // Only a list inside a controller has an owner, set by the controller's constructor. A list on
  // its own is read without the graph check.
  if (!controller) return;
  std::string file = ctx.file();
  // The closure runs later, so it carries its own copy of the file name. It holds the controller
  // by bare pointer, which must still be valid at the same address by then.
  ctx.Defer([controller, file] {
    std::string problem = controller->Check();
    if (!problem.empty()) throw AssetError(file + ": " + problem);
  });
}

template <>
void Read<scene::StateBehaviourList>(scene::StateBehaviourList& out, const nlohmann::json& j, LoadContext& ctx) {
  if (!j.is_array()) ctx.Fail("expected a list of behaviours, got " + JsonKind(j));
  out.clear();
  for (size_t i = 0; i < j.size(); ++i) {
    PathScope scope(ctx, "[" + std::to_string(i) + "]");
    const auto& entry = j[i];
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
      ctx.Fail("a behaviour needs a \"type\"");
    std::string typeName = entry["type"].get<std::string>();
    const ComponentType* type = TypeRegistry::Global().Find(typeName);
    // A type that is unknown or cannot create an asset yields null here and fails the cast below,
    // so one message covers those cases and an asset of the wrong class.
    std::unique_ptr<DataAsset> made = type && type->createAsset ? type->createAsset() : nullptr;
    auto* behaviour = dynamic_cast<scene::StateMachineBehaviour*>(made.get());
    if (!behaviour) ctx.Fail("\"" + typeName + "\" is not a registered state behaviour");
    // Until the cast is known to have worked, `made` owns the object and frees it on failure.
    // Ownership then passes to the shared pointer; without the release both would delete it.
    made.release();
    std::shared_ptr<scene::StateMachineBehaviour> owned(behaviour);
    for (const auto& [key, value] : entry.items()) {
      if (key == "type") continue;
      const FieldInfo* field = type->FindField(key);
      // A misspelt key is an error here, not something silently skipped. "type" is exempt because
      // it has already been used to choose the class.
      if (!field) ctx.Fail("unknown field \"" + key + "\" of " + typeName);
      PathScope fieldScope(ctx, "." + key);
      field->read(static_cast<DataAsset*>(behaviour), value, ctx);
    }
    out.push_back(std::move(owned));
  }
}

}  // namespace platform::engine::reflect
