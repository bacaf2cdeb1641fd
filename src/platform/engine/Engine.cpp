/*
 * Drives one running game: Tick advances the clocks, runs fixed steps, per-frame hooks, routines
 * and end-of-frame destruction, and then performs a scene change asked for meanwhile. Objects are
 * owned by objects_, with roots_ as the entry points of the hierarchy, and the hook lists and
 * pendingStart_ hold plain pointers that must be cleared before a component is freed. Hooks can
 * re-enter nearly every method here, so loops use indices, fixed counts or Ref handles, and flags
 * are set before the hook they describe. Destruction, scene loads and routine removal are
 * postponed when doing them at once would pull memory from under a running caller.
 */
#include "platform/engine/Engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/engine/Reflect.h"

namespace platform::engine {

using core::Quaternion;
using core::Vector3;

// Owns the coroutine frame: dropping the entry from routines_ destroys the frame, so this must not
// happen while the coroutine is executing.
struct Engine::RunningRoutine {
  RoutineHandle id;
  Ref<Component> owner;
  // Serves only as an address to compare in StopRoutinesOf; owner is the handle to go through when
  // the component itself is needed.
  const Component* ownerRaw;
  Routine::Handle handle;
  bool stopped = false;  // asked to stop while it was running
  // Running now: innermost, or waiting for a routine it started to reach its first wait.
  bool executing = false;
  ~RunningRoutine() {
    if (handle) handle.destroy();
  }
};

namespace {
std::filesystem::path DefaultAssetsDir() {
  // A variable that is set but empty counts as unset, so the working directory's "assets" folder
  // is used then.
  if (const char* env = std::getenv("SANDBOX_ASSETS"); env && *env) return env;
  return std::filesystem::current_path() / "assets";
}

// Waits and delays measured in seconds tolerate the rounding of float frame
// times summed into a double clock.
constexpr double kTimeTolerance = 1e-5;

// Keeps the low 32 bits of the clock count. The constructor uses it when randomSeed is 0, so a
// repeatable run needs a nonzero seed.
uint32_t ClockSeed() {
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
}  // namespace

size_t Engine::NextServiceSlot() {
  // The counter is shared by all engines in the process, so a slot number handed out once is not
  // handed out again for another engine.
  static std::atomic<size_t> next{0};
  return next++;
}

// The order of construction matters: Application writes to log_, and Preferences needs the data
// path that Application has worked out. The initialisers read options_, since the parameter has
// been moved from.
Engine::Engine(EngineOptions options)
    : options_(std::move(options)),
      log_(options_.name, options_.logToStderr),
      random_(options_.randomSeed ? options_.randomSeed : ClockSeed()) {
  time_.fixedDeltaTime = options_.fixedDeltaTime;
  if (options_.assetsDir.empty()) options_.assetsDir = DefaultAssetsDir();
  application_ = std::make_unique<Application>(options_.application, log_);
  prefs_ = std::make_unique<Preferences>(application_->persistentDataPath() / "prefs.json", log_);
  input_ = std::make_unique<Input>();
  input_->ResetToDefaultBindings();
  resources_ = std::make_unique<Resources>(*this, options_.assetsDir);
}

// Ends the roots from the back; DestroyNow takes each one off roots_, which is what lets the loop
// finish, and a root created by an OnDestroy hook is destroyed too. Services then go in the
// reverse of serviceOrder_, while resources and preferences still exist.
Engine::~Engine() {
  // Scene objects first: their OnDestroy may still use services.
  while (!roots_.empty()) DestroyNow(*roots_.back());
  routines_.clear();
  for (auto it = serviceOrder_.rbegin(); it != serviceOrder_.rend(); ++it) services_[*it].reset();
  resources_.reset();
  prefs_.reset();
}

// --- frame loop ----------------------------------------------------------------------

void Engine::Tick(float seconds) {
  // Written as a negated comparison so that NaN is turned into 0 along with negative values; NaN
  // would otherwise stay in the clocks for good.
  if (!(seconds >= 0)) seconds = 0;
  inTick_ = true;
  time_.unscaledDeltaTime = seconds;
  time_.unscaledTime += seconds;
  // The cap is applied before the scale. With a maximum of 0.1 and a timeScale of 0.5, a frame of
  // 2 s moves game time by 0.05 s, while unscaledTime still gets the full 2 s.
  float scaled = std::min(seconds, time_.maximumDeltaTime) * time_.timeScale;

  // The lists are closed up here because no loop is walking them yet; moving entries during a pass
  // would skip or repeat components.
  if (hookListHoles_) SqueezeHookLists();
  input_->BeginFrame(time_.frameCount, seconds);
  mainThread_.Drain();
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->BeforeFrame();

  RunPendingStarts();
  fixedAccumulator_ += scaled;
  const double step = time_.fixedDeltaTime;
  // Time left over is carried to the next frame: with a step of 0.02 and 0.05 accumulated, two
  // steps run and 0.01 remains. The small allowance keeps a sum that rounding left just under a
  // full step from losing that step until the next frame.
  while (fixedAccumulator_ + 1e-9 >= step) {
    fixedAccumulator_ -= step;
    time_.fixedTime += step;
    time_.inFixedStep = true;
    // Inside a fixed step deltaTime is the step length, so code shared by FixedUpdate and Update
    // can read the same field; the frame's own value is put in after the loop.
    time_.deltaTime = time_.fixedDeltaTime;
    // The count is taken once, so components listed during the pass wait for the next one. A
    // component destroyed during the pass becomes a null entry, which keeps the remaining indices
    // right.
    for (size_t i = 0, n = fixedUpdaters_.size(); i < n; ++i) {
      Component* c = fixedUpdaters_[i];
      if (c && c->started_ && c->enabledCalled_ && !c->destroying_) c->FixedUpdate();
    }
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->FixedStep(time_.fixedDeltaTime);
    time_.inFixedStep = false;
    // Components created during this step get their Start before the next step, whose FixedUpdate
    // would otherwise pass over them as not started.
    RunPendingStarts();
  }

  time_.deltaTime = scaled;
  time_.time += scaled;
  RunPendingStarts();
  for (size_t i = 0, n = updaters_.size(); i < n; ++i) {
    Component* c = updaters_[i];
    if (c && c->started_ && c->enabledCalled_ && !c->destroying_) c->Update();
  }
  RunRoutines();
  for (size_t i = 0, n = lateUpdaters_.size(); i < n; ++i) {
    Component* c = lateUpdaters_[i];
    if (c && c->started_ && c->enabledCalled_ && !c->destroying_) c->LateUpdate();
  }
  for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->AfterFrame();

  // Runs before frameCount changes and while inTick_ is still set, so a LoadScene call from a
  // destruction hook is deferred to the block below.
  EndOfFrame();
  ++time_.frameCount;
  inTick_ = false;
  if (pendingScene_) {
    // The request is taken out before loading, so a hook that asks for another scene during the
    // load leaves a new request, which is served at the end of the next Tick.
    std::string scene = std::move(*pendingScene_);
    pendingScene_.reset();
    DoLoadScene(scene);
  }
}

void Engine::RunPendingStarts() {
  // Repeats until the queue is empty, so components that a Start creates are started in the same
  // call.
  while (!pendingStart_.empty()) {
    // Held as handles: a Start may free later entries (DestroyImmediate).
    std::vector<Ref<Component>> batch(pendingStart_.begin(), pendingStart_.end());
    pendingStart_.clear();
    for (const Ref<Component>& ref : batch) {
      Component* c = ref.get();
      // A component disabled before its Start is dropped here with its started_ flag still false;
      // EnableComponent queues it again when it is next enabled.
      if (!c || c->started_ || c->destroying_ || !c->enabledCalled_) continue;
      // Set before the call, so a Start that disables and re-enables its own component does not
      // queue it a second time.
      c->started_ = true;
      c->Start();
    }
  }
}

// --- lifecycle ------------------------------------------------------------------------

GameObject& Engine::CreateGameObject(std::string name) {
  auto owned = std::make_unique<GameObject>(*this, std::move(name));
  GameObject& go = *owned;
  // The object remembers its index in objects_, which lets FreeObject remove it without a search.
  go.slot_ = objects_.size();
  objects_.push_back(std::move(owned));
  roots_.push_back(&go);
  return go;
}

// On an inactive object only the hook lists are filled in; Awake then waits for ActivateRoots,
// which looks for components not yet awoken.
void Engine::OnComponentAttached(Component& c) {
  ListForHooks(c);
  GameObject& go = c.gameObject();
  if (!go.activeInHierarchy_) return;
  Ref<GameObject> alive(&go);
  c.awoken_ = true;
  c.Awake();
  // The handle is tested first because Awake may have freed the object, and c with it; reading c's
  // flags would then touch freed memory.
  if (alive && c.enabled_ && !c.destroying_ && go.activeInHierarchy_) EnableComponent(c);
}

void Engine::EnableComponent(Component& c) {
  if (c.enabledCalled_) return;
  // Together with the test above, this pairs OnEnable with OnDisable: a nested enable from inside
  // OnEnable returns at once, and DisableComponent acts only after an enable.
  c.enabledCalled_ = true;
  // Queued first: OnEnable may free the component (DestroyImmediate), which
  // takes it off the queue again. Once queued is enough (enabled again before
  // its Start, it keeps its place).
  if (!c.started_ && !QueuedForStart(c)) {
    c.startSlot_ = static_cast<uint32_t>(pendingStart_.size());
    pendingStart_.push_back(&c);
  }
  c.OnEnable();
}

void Engine::DisableComponent(Component& c) {
  if (!c.enabledCalled_) return;
  c.enabledCalled_ = false;
  c.OnDisable();
}

// Marks `go` and the descendants that are active themselves as active in the
// hierarchy (or inactive), depth first, collecting the objects whose state changed.
void Engine::MarkActive(GameObject& go, bool active, std::vector<GameObject*>& changed) {
  // Stopping here is enough when deactivating, because nothing below an inactive object is active
  // in the hierarchy. It also means that a copy must be marked inactive before it can be
  // activated, as Adopt does.
  if (go.activeInHierarchy_ == active) return;
  go.activeInHierarchy_ = active;
  changed.push_back(&go);
  for (Transform* child : go.transform_.children_) {
    GameObject& cg = child->gameObject();
    if (!active || cg.activeSelf_) MarkActive(cg, active, changed);
  }
}

// The whole newly active hierarchy is marked active before any hook runs, so
// that an Awake sees its children (as a search of its children would).
void Engine::Activate(GameObject& go) { ActivateRoots({&go}); }

// Objects are held as handles while the hooks run: a hook may free some of
// them (DestroyImmediate).
void Engine::ActivateRoots(const std::vector<GameObject*>& roots) {
  std::vector<GameObject*> marked;
  for (GameObject* root : roots) MarkActive(*root, true, marked);
  std::vector<Ref<GameObject>> changed(marked.begin(), marked.end());
  for (const Ref<GameObject>& g : changed) {
    // The handle is checked and the size read again on each turn, since an Awake may free the
    // object or add components. A component added by a hook may already be awake and enabled;
    // awoken_ and enabledCalled_ keep it from being called twice.
    for (size_t i = 0; g && i < g->components_.size(); ++i) {
      if (!g->activeInHierarchy_) break;  // an earlier hook deactivated it
      Component& c = *g->components_[i];
      if (c.destroying_) continue;
      if (!c.awoken_) {
        c.awoken_ = true;
        c.Awake();
      }
      if (g && c.enabled_ && g->activeInHierarchy_) EnableComponent(c);
    }
  }
}

// All objects are marked inactive before the first OnDisable, so a routine that such a hook tries
// to start in this hierarchy is refused by StartRoutine.
void Engine::Deactivate(GameObject& go) {
  std::vector<GameObject*> marked;
  MarkActive(go, false, marked);
  std::vector<Ref<GameObject>> changed(marked.begin(), marked.end());
  for (const Ref<GameObject>& g : changed) {
    for (size_t i = 0; g && i < g->components_.size(); ++i) {
      Component& c = *g->components_[i];
      StopRoutinesOf(c);
      DisableComponent(c);
    }
  }
}

void Engine::RemoveRoot(GameObject& object) {
  auto it = std::find(roots_.begin(), roots_.end(), &object);
  if (it != roots_.end()) roots_.erase(it);
}

void Engine::Destroy(GameObject* object, float delay) {
  if (!IsAlive(object) || object->prototype_) return;
  // With no delay the object is marked at once but freed in EndOfFrame; with a delay it stays
  // unmarked until it is due. The due time is in game time, so a call at time 10 with a delay of 2
  // waits for time 12, however long a timeScale of 0 lasts.
  if (delay <= 0) object->destroying_ = true;
  destroyQueue_.push_back({time_.time + std::max(0.f, delay), Ref<GameObject>(object), {}});
}

void Engine::Destroy(Component* component, float delay) {
  if (!IsAlive(component) || component->gameObject().prototype_) return;
  // This is a separate flag from destroying_, which the frame loops test, so the component still
  // gets its hooks for the rest of the frame.
  if (delay <= 0) component->destroyRequested_ = true;
  destroyQueue_.push_back({time_.time + std::max(0.f, delay), {}, Ref<Component>(component)});
}

void Engine::DestroyImmediate(GameObject* object) {
  if (!IsAlive(object) || object->prototype_) return;
  if (destroyDepth_ > 0) {
    Destroy(object);  // once the running destruction is over
  } else if (immediateHolds_ > 0) {
    object->destroying_ = true;
    // While a hold is in force the object is only marked and remembered;
    // ReleaseImmediateDestruction passes it back through this method.
    heldImmediate_.emplace_back(object);
  } else {
    DestroyNow(*object);
  }
}

void Engine::ReleaseImmediateDestruction() {
  // Holds nest, and only the release of the last one goes on; a release without a hold does
  // nothing.
  if (immediateHolds_ == 0 || --immediateHolds_ > 0) return;
  std::vector<Ref<GameObject>> held = std::move(heldImmediate_);
  heldImmediate_.clear();
  // Each object goes through all the checks again, so if a hook takes a new hold during this loop,
  // the rest are held once more rather than destroyed.
  for (const Ref<GameObject>& object : held) DestroyImmediate(object.get());
}

void Engine::DontDestroyOnLoad(GameObject& object) {
  // The flag goes on the root because a scene change looks at roots only; the whole tree around
  // the object therefore survives.
  object.transform().root().gameObject().survivesSceneLoad_ = true;
}

void Engine::EndOfFrame() {
  // Destruction can request more destruction; keep going until nothing is due.
  for (int guard = 0; guard < 64; ++guard) {
    // Due entries are moved out first, since the hooks below may push to destroyQueue_. They keep
    // the order of the requests, not of their due times.
    std::vector<PendingDestroy> due;
    for (size_t i = 0; i < destroyQueue_.size();) {
      if (destroyQueue_[i].at <= time_.time + kTimeTolerance) {
        due.push_back(std::move(destroyQueue_[i]));
        destroyQueue_.erase(destroyQueue_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (due.empty()) break;
    for (auto& d : due) {
      // If one object was queued twice, the first entry frees it and the handle of the second is
      // then null, so that entry is skipped.
      if (GameObject* go = d.object.get()) DestroyNow(*go);
      else if (Component* c = d.component.get()) DestroyComponentNow(*c);
    }
  }
}

namespace {
void CollectDepthFirst(GameObject& go, std::vector<GameObject*>& out) {
  // A parent is placed before its descendants; DestroyNow relies on this for index 0 being the
  // root and for freeing in reverse.
  out.push_back(&go);
  for (Transform* child : go.transform().children()) CollectDepthFirst(child->gameObject(), out);
}
}  // namespace

// Works in passes over the whole tree: first routines end and OnDisable runs, then OnDestroy runs,
// and only then are objects unlisted and freed. An OnDestroy can thus still reach other objects of
// the tree, which have been disabled but exist.
void Engine::DestroyNow(GameObject& root) {
  std::vector<GameObject*> doomed;
  CollectDepthFirst(root, doomed);
  root.destroying_ = true;
  // Hooks may add components (hence the indices); nothing here is freed
  // before the end, since DestroyImmediate from these hooks waits.
  ++destroyDepth_;
  for (GameObject* go : doomed) {
    for (size_t i = 0; i < go->components_.size(); ++i) {
      Component& c = *go->components_[i];
      StopRoutinesOf(c);
      DisableComponent(c);
    }
    go->activeInHierarchy_ = false;
  }
  for (GameObject* go : doomed) {
    for (size_t i = 0; i < go->components_.size(); ++i) {
      Component& c = *go->components_[i];
      c.destroying_ = true;
      // A component that never woke gets no OnDestroy, but the systems are told about it all the
      // same.
      if (c.awoken_) c.OnDestroy();
      for (EngineSystem* s : systems_) s->OnComponentDestroyed(c);
    }
  }
  --destroyDepth_;
  root.transform_.DetachFromParent();
  RemoveRoot(root);
  // A hook may have moved one of the doomed objects to the scene root.
  for (size_t i = 1; i < doomed.size(); ++i)
    if (!doomed[i]->transform_.parent_) RemoveRoot(*doomed[i]);
  // Done after the hooks, because a component they added has been put on the lists as well and
  // would leave a dangling pointer there.
  for (GameObject* go : doomed)
    for (auto& c : go->components_) Unlist(*c);
  // Children before parents, so no one frees a transform still referenced.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) FreeObject(*it);
}

void Engine::DestroyComponentNow(Component& c) {
  GameObject& go = c.gameObject();
  // While the depth is raised, a DestroyImmediate on the owning object from these hooks is queued,
  // so go and its component list outlast this method.
  ++destroyDepth_;
  StopRoutinesOf(c);
  DisableComponent(c);
  c.destroying_ = true;
  if (c.awoken_) c.OnDestroy();
  for (EngineSystem* s : systems_) s->OnComponentDestroyed(c);
  --destroyDepth_;
  Unlist(c);
  auto& list = go.components_;
  // This frees the component, so c must not be used afterwards.
  list.erase(std::remove_if(list.begin(), list.end(), [&c](auto& p) { return p.get() == &c; }),
             list.end());
}

// The three lists of components with a per-frame hook, each component knowing
// its place in them: a component destroyed leaves a hole where it was (found
// at once, however long the lists), and the holes are closed at the next
// frame. The components waiting for Start know theirs too.
namespace {
// The order has to match HookLists and Component::hookSlots_, since one index k is used for all
// three.
constexpr uint32_t kListedHooks[3] = {kHookUpdate, kHookFixedUpdate, kHookLateUpdate};
}  // namespace

std::array<std::vector<Component*>*, 3> Engine::HookLists() { return {&updaters_, &fixedUpdaters_, &lateUpdaters_}; }

bool Engine::QueuedForStart(const Component& c) const {
  // A stale slot number does no harm, because the entry must also point back to this very
  // component. After the queue is cleared the answer is thus false without resetting startSlot_.
  return c.startSlot_ < pendingStart_.size() && pendingStart_[c.startSlot_] == &c;
}

void Engine::ListForHooks(Component& c) {
  const auto lists = HookLists();
  for (size_t k = 0; k < 3; ++k)
    if (c.hooks_ & kListedHooks[k]) {
      c.hookSlots_[k] = static_cast<uint32_t>(lists[k]->size());
      lists[k]->push_back(&c);
    }
}

// Takes a component being destroyed off the lists (it is freed soon after).
void Engine::Unlist(Component& c) {
  const auto lists = HookLists();
  for (size_t k = 0; k < 3; ++k) {
    if (!(c.hooks_ & kListedHooks[k])) continue;
    std::vector<Component*>& list = *lists[k];
    // The pointer is compared as well as the range: a component with hook bits that was never
    // listed still has slot 0, and would otherwise wipe out another component's entry.
    if (const uint32_t slot = c.hookSlots_[k]; slot < list.size() && list[slot] == &c) {
      list[slot] = nullptr;
      hookListHoles_ = true;
    }
  }
  // Nulled rather than erased, so the startSlot_ of the components behind it stays valid;
  // RunPendingStarts skips the null.
  if (QueuedForStart(c)) pendingStart_[c.startSlot_] = nullptr;
}

void Engine::SqueezeHookLists() {
  const auto lists = HookLists();
  for (size_t k = 0; k < 3; ++k) {
    std::vector<Component*>& list = *lists[k];
    // Compacts in place and keeps the calling order: [A, null, B] becomes [A, B], and B's slot
    // goes from 2 to 1. Writing never overtakes reading, as kept is at most the index being read.
    size_t kept = 0;
    for (Component* c : list)
      if (c) {
        c->hookSlots_[k] = static_cast<uint32_t>(kept);
        list[kept++] = c;
      }
    list.resize(kept);
  }
  hookListHoles_ = false;
}

void Engine::FreeObject(GameObject* object) {
  size_t slot = object->slot_;
  if (slot >= objects_.size() || objects_[slot].get() != object) return;
  // Children were already detached by being freed first; detach anything left.
  for (Transform* child : std::vector<Transform*>(object->transform_.children_)) child->parent_ = nullptr;
  object->transform_.children_.clear();
  object->transform_.DetachFromParent();
  // The last object fills the gap: with five objects, freeing slot 1 moves the one in slot 4 there
  // and sets its slot_ to 1. The freed object is held in owned until objects_ is consistent again,
  // and only then is its destructor run.
  std::unique_ptr<GameObject> owned = std::move(objects_[slot]);
  if (slot + 1 != objects_.size()) {
    objects_[slot] = std::move(objects_.back());
    objects_[slot]->slot_ = slot;
  }
  objects_.pop_back();
  owned.reset();
}

// --- copies --------------------------------------------------------------------------

std::vector<std::unique_ptr<GameObject>> Engine::CloneHierarchy(const GameObject& original,
                                                                GameObject*& root) {
  // Builds the copy in two passes, first all objects and components, then the field values.
  // Nothing is registered with the engine here; the caller holds the result until Adopt takes it.
  std::vector<std::unique_ptr<GameObject>> built;
  CopyContext ctx;
  std::vector<std::pair<const Component*, Component*>> pairs;

  std::function<GameObject*(const GameObject&, GameObject*)> build =
      [&](const GameObject& src, GameObject* parent) -> GameObject* {
    auto owned = std::make_unique<GameObject>(*this, src.name_);
    GameObject& dst = *owned;
    dst.prototype_ = true;
    dst.tag_ = src.tag_;
    dst.layer_ = src.layer_;
    dst.activeSelf_ = src.activeSelf_;
    dst.transform_.localPosition_ = src.transform_.localPosition_;
    dst.transform_.localRotation_ = src.transform_.localRotation_;
    dst.transform_.localScale_ = src.transform_.localScale_;
    if (parent) {
      dst.transform_.parent_ = &parent->transform_;
      parent->transform_.children_.push_back(&dst.transform_);
    }
    // Records which copy belongs to which original, for transforms and components too, so that the
    // field copiers given ctx can look up the counterpart of an original.
    ctx.Add(&src, &dst);
    ctx.Add(&src.transform_, &dst.transform_);
    built.push_back(std::move(owned));
    for (const auto& c : src.components_) {
      if (c->destroying_) continue;
      const ComponentType* type = c->type_;
      if (!type || !type->createComponent) {
        log_.Warning("cannot copy component {} of \"{}\": its type has no factory",
                     type ? type->name : "?", src.name_);
        continue;
      }
      std::unique_ptr<Component> copy = type->createComponent();
      Component* raw = copy.get();
      // Set before attaching, so the copy already has the original's enabled state when Attach
      // sees it.
      raw->enabled_ = c->enabled_;
      dst.Attach(std::move(copy), type->hooks, type);
      ctx.Add(c.get(), raw);
      pairs.emplace_back(c.get(), raw);
    }
    for (const Transform* child : src.transform_.children_) build(child->gameObject(), &dst);
    return &dst;
  };
  root = build(original, nullptr);

  // Fields wait until the whole hierarchy exists, because a field may refer to an object that is
  // built later than its own component.
  for (auto [src, dst] : pairs) {
    const ComponentType* type = src->type_;
    void* d = static_cast<Component*>(dst);
    const void* s = static_cast<const Component*>(src);
    for (const FieldInfo* field : type->AllFields()) field->copy(d, s, ctx);
    // Extra copiers are kept per type, so the chain of base types is walked from the component's
    // own type upward.
    for (const ComponentType* t = type; t; t = t->Base())
      for (auto& extra : t->extraCopies) extra(d, s);
  }
  for (auto& go : built) go->RecomputeActiveSilently();
  return built;
}

GameObject* Engine::Adopt(std::vector<std::unique_ptr<GameObject>> built, GameObject* root,
                          Transform* parent, bool activate, const CopyInitialiser& initialise) {
  // Turns the prototypes into scene objects: each gets a slot in objects_, and its components
  // enter the hook lists, where the frame loops ignore them until they are enabled and started.
  for (auto& owned : built) {
    GameObject* go = owned.get();
    go->prototype_ = false;
    go->slot_ = objects_.size();
    objects_.push_back(std::move(owned));
    for (auto& c : go->components_) ListForHooks(*c);
  }
  if (parent) {
    root->transform_.parent_ = parent;
    parent->children_.push_back(&root->transform_);
  } else {
    roots_.push_back(root);
  }
  root->transform_.MarkDirty();
  bool parentActive = !parent || parent->gameObject().activeInHierarchy_;
  root->activeInHierarchy_ = false;
  // Children are marked inactive so that Activate walks them.
  std::function<void(GameObject&)> clear = [&](GameObject& g) {
    g.activeInHierarchy_ = false;
    for (Transform* t : g.transform_.children_) clear(t->gameObject());
  };
  clear(*root);
  // The copy is in its place in the hierarchy but no hook has run, so values set here are already
  // visible to Awake and OnEnable.
  if (initialise) initialise(*root);
  // The copy stays asleep if its own active flag is off or its parent is inactive; its Awake then
  // comes with a later activation.
  if (!activate || !root->activeSelf_ || !parentActive) return root;
  // A hook of the copy may destroy it at once; the caller then gets null, not freed memory.
  Ref<GameObject> alive(root);
  Activate(*root);
  return alive.get();
}

GameObject* Engine::Instantiate(const GameObject& original, Transform* parent) {
  GameObject* root = nullptr;
  auto built = CloneHierarchy(original, root);
  root->name_ = original.name_ + "(Clone)";
  // The copy keeps the original's local pose, now under `parent`.
  return Adopt(std::move(built), root, parent);
}

GameObject* Engine::Instantiate(const GameObject& original, Vector3 position, Quaternion rotation,
                                Transform* parent, const CopyInitialiser& initialise) {
  GameObject* root = nullptr;
  auto built = CloneHierarchy(original, root);
  root->name_ = original.name_ + "(Clone)";
  if (parent) {
    // Position and rotation are given in world space and converted to the parent's. If the parent
    // is turned 90 degrees about Y and the same turn is requested, the local rotation becomes the
    // identity.
    root->transform_.localPosition_ = parent->InverseTransformPoint(position);
    root->transform_.localRotation_ = (Quaternion::Inverse(parent->rotation()) * rotation).normalized();
  } else {
    root->transform_.localPosition_ = position;
    root->transform_.localRotation_ = rotation.normalized();
  }
  return Adopt(std::move(built), root, parent, true, initialise);
}

GameObject* Engine::Instantiate(std::string_view templateName, Vector3 position, Quaternion rotation,
                                Transform* parent, const CopyInitialiser& initialise) {
  GameObject* prototype = resources_->LoadTemplate(templateName);
  if (!prototype) return nullptr;
  return Instantiate(*prototype, position, rotation, parent, initialise);
}

// --- scenes --------------------------------------------------------------------------

bool Engine::LoadScene(std::string_view name) {
  // An unknown name is reported at once, even when the load would be deferred. A result of true
  // may therefore mean only that the request was accepted.
  if (resources_->ScenePath(name).empty()) {
    log_.Error("no scene named \"{}\"", name);
    return false;
  }
  if (inTick_ || loadingScene_ || destroyDepth_ > 0) {
    // Only one request is kept; a later call replaces an earlier one that has not been served.
    pendingScene_ = std::string(name);
    return true;
  }
  return DoLoadScene(std::string(name));
}

bool Engine::DoLoadScene(const std::string& name) {
  loadingScene_ = true;
  // Clears the flag on every way out, including an exception; left set, it would make every later
  // LoadScene call outside a Tick wait for one.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{loadingScene_};
  auto replaceCurrent = [this] {
    // Handles: one root's destruction hooks may move another under it.
    std::vector<Ref<GameObject>> doomed;
    for (GameObject* root : roots_)
      if (!root->survivesSceneLoad_) doomed.emplace_back(root);
    for (const Ref<GameObject>& root : doomed)
      if (root) DestroyNow(*root);
    // Drops queued destructions whose targets have just been freed; those aimed at surviving
    // objects keep their due time.
    destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(),
                                       [](const PendingDestroy& d) { return !d.object && !d.component; }),
                        destroyQueue_.end());
  };
  std::string error;
  bool ok = resources_->InstantiateScene(name, error, replaceCurrent);
  if (!ok) {
    log_.Error("{}", error);
    return false;
  }
  activeScene_ = name;
  log_.Info("scene \"{}\" loaded", name);
  // loadingScene_ is still set here, so a LoadScene call from a listener is queued instead of
  // nesting inside this one.
  sceneLoaded.Invoke(activeScene_);
  return true;
}

// --- search --------------------------------------------------------------------------

namespace {
// Returning false ends the entire walk, not just this branch. An inactive object hides its whole
// subtree, which is inactive too.
bool Walk(GameObject& go, bool includeInactive, const std::function<bool(GameObject&)>& fn) {
  if (!includeInactive && !go.activeInHierarchy()) return true;
  if (!fn(go)) return false;
  for (Transform* child : go.transform().children())
    if (!Walk(child->gameObject(), includeInactive, fn)) return false;
  return true;
}
}  // namespace

void Engine::ForEachSceneObject(bool includeInactive, const std::function<bool(GameObject&)>& fn) const {
  // A copy is walked, so changes fn makes to roots_ do not disturb the loop, and a root it adds is
  // not visited.
  std::vector<GameObject*> roots = roots_;
  for (GameObject* root : roots)
    if (!Walk(*root, includeInactive, fn)) return;
}

GameObject* Engine::FindWithTag(std::string_view tag) const {
  GameObject* found = nullptr;
  ForEachSceneObject(false, [&](GameObject& go) {
    if (go.CompareTag(tag)) found = &go;
    return found == nullptr;
  });
  return found;
}

std::vector<GameObject*> Engine::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  ForEachSceneObject(false, [&](GameObject& go) {
    if (go.CompareTag(tag)) out.push_back(&go);
    return true;
  });
  return out;
}

GameObject* Engine::Find(std::string_view nameOrPath) const {
  size_t slash = nameOrPath.find('/');
  if (slash != std::string_view::npos) {
    std::string_view rootName = nameOrPath.substr(0, slash);
    // For "A/B/C" each active root named "A" is asked for "B/C". Several roots may share the name,
    // so a root without an active match does not end the search.
    for (GameObject* root : roots_) {
      if (root->name() != rootName || !root->activeInHierarchy()) continue;
      Transform* t = root->transform().Find(nameOrPath.substr(slash + 1));
      if (t && t->gameObject().activeInHierarchy()) return &t->gameObject();
    }
    return nullptr;
  }
  GameObject* found = nullptr;
  ForEachSceneObject(false, [&](GameObject& go) {
    if (go.name() == nameOrPath) found = &go;
    return found == nullptr;
  });
  return found;
}

void Engine::SetApplicationPaused(bool paused) {
  paused_ = paused;
  // Receivers are collected before any hook runs, and held as handles because a hook may free some
  // of them. The enabled flag is read only when each one's turn comes.
  std::vector<Ref<Component>> targets;
  ForEachSceneObject(false, [&](GameObject& go) {
    for (auto& c : go.components()) targets.emplace_back(c.get());
    return true;
  });
  for (auto& ref : targets)
    if (Component* c = ref.get(); c && c->enabled()) c->OnApplicationPause(paused);
}

// --- routines ------------------------------------------------------------------------

namespace {
// Between frames, the next frame to run counts as the first frame waited for.
void Arm(Routine::promise_type& p, const Time& time, bool inFrame) {
  switch (p.wait) {
    case Routine::WaitKind::Seconds: p.until = time.time + p.seconds; break;
    case Routine::WaitKind::Realtime: p.until = time.unscaledTime + p.seconds; break;
    // Waiting one frame inside frame 10 gives 11. Between frames the count has already moved on to
    // 11, so 11 + 1 - 1 also gives 11, the next frame to run.
    case Routine::WaitKind::Frames: p.frame = time.frameCount + p.frames - (inFrame ? 0 : 1); break;
    default: break;
  }
}

std::string Describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

bool Satisfied(const Routine::promise_type& p, const Time& time) {
  switch (p.wait) {
    case Routine::WaitKind::None: return true;
    case Routine::WaitKind::Seconds: return time.time + kTimeTolerance >= p.until;
    case Routine::WaitKind::Realtime: return time.unscaledTime + kTimeTolerance >= p.until;
    case Routine::WaitKind::Frames: return time.frameCount >= p.frame;
    // A missing condition counts as fulfilled for both Until and While, so such a wait cannot
    // block forever.
    case Routine::WaitKind::Until: return !p.condition || p.condition();
    case Routine::WaitKind::While: return !p.condition || !p.condition();
    case Routine::WaitKind::Child: return false;
  }
  return true;
}
}  // namespace

// Runs the routine as far as it can go now. True means it has ended, with any exception in its
// promise's error; false means that it is waiting or was stopped. A routine that awaits another is
// advanced by recursion, innermost first.
bool Engine::AdvanceRoutine(Routine::Handle h) {
  auto& p = h.promise();
  for (;;) {
    if (h.done()) return true;
    // Stopped from inside (by itself or by its owner's end): nothing resumes
    // after the step that stopped it, not even the routine awaiting it.
    if (running_ && running_->stopped) return false;
    if (p.wait == Routine::WaitKind::Child) {
      if (!AdvanceRoutine(p.child)) return false;
      if (p.child.promise().error) p.error = p.child.promise().error;
      p.child.destroy();
      p.child = {};
      // A child's failure ends the awaiting routine too, without resuming it, so its body cannot
      // catch the exception; the error travels outward to the routine that was started.
      if (p.error) return true;
    } else {
      try {
        if (!Satisfied(p, time_)) return false;
      } catch (...) {  // a wait condition that throws ends the routine like a throwing body
        p.error = std::current_exception();
        return true;
      }
    }
    // Checked again because the child or the wait condition that just ran may have stopped the
    // routine.
    if (running_ && running_->stopped) return false;
    p.wait = Routine::WaitKind::None;
    p.condition = nullptr;
    h.resume();
    if (p.error) return true;
    if (h.done()) return true;
    Arm(p, time_, inTick_);
    // A newly awaited child takes its first step within this same call; any other wait leaves the
    // routine until the next call.
    if (p.wait != Routine::WaitKind::Child) return false;
  }
}

// The first step runs before this returns. A result of 0 means that nothing is left to stop: the
// routine was invalid, refused, or finished in that step.
RoutineHandle Engine::StartRoutine(Component& owner, Routine routine) {
  if (!routine.valid()) return 0;
  if (!owner.gameObject().activeInHierarchy()) {
    log_.Warning("routine not started: \"{}\" is inactive", owner.name());
    return 0;
  }
  auto running = std::make_unique<RunningRoutine>();
  running->id = nextRoutine_++;
  running->owner.Reset(&owner);
  running->ownerRaw = &owner;
  running->handle = routine.Release();
  RoutineHandle id = running->id;
  RunningRoutine* raw = running.get();
  // Stored before it runs, so code inside the first step can already find and stop it; raw stays
  // valid even if routines_ grows.
  routines_.push_back(std::move(running));
  // This call may come from inside another routine, whose record has to be current again once the
  // new one suspends.
  RunningRoutine* outer = running_;
  running_ = raw;
  raw->executing = true;
  bool done = AdvanceRoutine(raw->handle);
  raw->executing = false;
  running_ = outer;
  if (done && raw->handle.promise().error) LogFailure(*raw);
  if (done || raw->stopped) {
    RemoveRoutine(raw);
    return done ? 0 : id;
  }
  return id;
}

// A routine that is running (it stopped itself, or its owner was destroyed
// from inside it) cannot be freed under its own feet: it is marked and freed
// when it suspends.
void Engine::RemoveRoutine(RunningRoutine* routine) {
  for (auto& r : routines_)
    if (r.get() == routine) {
      // Only the slot is emptied, not erased, which keeps the indices of a RunRoutines pass in
      // progress valid.
      if (IsRunning(routine)) r->stopped = true;
      else r.reset();
      return;
    }
}

// The routine may have destroyed its owner at once before it failed.
void Engine::LogFailure(const RunningRoutine& routine) {
  const Component* owner = routine.owner.get();
  log_.Error("routine on \"{}\" failed: {}", owner ? owner->name() : std::string("a destroyed object"),
             Describe(routine.handle.promise().error));
}

bool Engine::IsRunning(const RunningRoutine* routine) const {
  return routine && routine->executing;
}

void Engine::StopRoutine(RoutineHandle handle) {
  for (auto& r : routines_)
    if (r && r->id == handle) {
      RemoveRoutine(r.get());
      return;
    }
}

void Engine::StopRoutinesOf(const Component& owner) {
  for (auto& r : routines_)
    if (r && r->ownerRaw == &owner) RemoveRoutine(r.get());
}

void Engine::RunRoutines() {
  // Routines started during the pass have had their first step already and lie beyond n, so they
  // continue in the next frame.
  for (size_t i = 0, n = routines_.size(); i < n; ++i) {
    RunningRoutine* r = routines_[i].get();
    if (!r) continue;
    Component* owner = r->owner.get();
    // Covers an owner that is gone or inactive; its enabled flag plays no part, so disabling a
    // component alone does not end its routines here.
    if (!owner || !owner->gameObject().activeInHierarchy()) {
      routines_[i].reset();
      continue;
    }
    running_ = r;
    r->executing = true;
    bool done = AdvanceRoutine(r->handle);
    r->executing = false;
    running_ = nullptr;
    if (done && r->handle.promise().error) LogFailure(*r);
    // Indexed afresh because the step may have started routines and moved the vector's storage; r
    // itself survived, since RemoveRoutine only marks an executing routine.
    if (done || r->stopped) routines_[i].reset();
  }
  std::erase_if(routines_, [](const auto& r) { return !r; });
}

}  // namespace platform::engine
