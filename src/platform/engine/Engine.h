// Engine: one running application. Several engines can live in one process
// (a test runs a server and several clients side by side in one thread); all
// the game's "static" state belongs to an engine, reached through Service<T>().
//
// Tick(seconds) advances the engine:
//   1. input for the frame (BeginFrame), work posted to the main thread, the
//      systems' BeforeFrame (network dispatch, backend answers);
//   2. pending Start calls, then as many physics steps of fixedDeltaTime as are
//      due: components' FixedUpdate, then the systems' FixedStep (physics);
//   3. pending Start calls, Update, the timed routines, LateUpdate;
//   4. the systems' AfterFrame (state streams, drawing);
//   5. end of frame: delayed and requested destruction (OnDisable, then
//      OnDestroy), then a requested scene load.
//
// Contents: EngineOptions | EngineSystem | Engine
#pragma once

#include <filesystem>
#include <functional>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Log.h"
#include "platform/core/MainThreadQueue.h"
#include "platform/core/Math.h"
#include "platform/core/Random.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Time.h"

namespace platform::engine {

struct EngineOptions {
  std::string name = "engine";              // shown in log lines
  std::filesystem::path assetsDir;           // empty: $SANDBOX_ASSETS, else ./assets
  ApplicationOptions application;
  uint32_t randomSeed = 0;                   // 0: from the clock
  float fixedDeltaTime = 0.02f;
  bool logToStderr = true;
};

// A facility that takes part in the frame loop (physics, networking, rendering).
// Created through Engine::Service<T>() like any per-engine state; the engine
// calls the hooks of every system in the order they were created.
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual void BeforeFrame() {}
  virtual void FixedStep(float dt) {}
  virtual void AfterFrame() {}
  // Called by the engine when a component is destroyed, before it is freed.
  virtual void OnComponentDestroyed(Component& component) {}
};

// Base of per-engine state that wants its engine.
class EngineService {
 public:
  explicit EngineService(Engine& engine) : engine_(engine) {}
  virtual ~EngineService() = default;
  Engine& engine() const { return engine_; }

 private:
  Engine& engine_;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& name() const { return options_.name; }
  void Tick(float seconds);

  // --- facilities ------------------------------------------------------------
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Input& input() { return *input_; }
  Resources& resources() { return *resources_; }
  Preferences& prefs() { return *prefs_; }
  Application& application() { return *application_; }
  core::Random& random() { return random_; }
  core::Logger& log() { return log_; }
  core::MainThreadQueue& mainThread() { return mainThread_; }

  // The engine's single instance of T, made on first use with T(Engine&) or
  // T(). T deriving from EngineSystem joins the frame loop.
  template <class T>
  T& Service() {
    size_t slot = ServiceSlot<T>();
    if (slot < services_.size() && services_[slot]) return *static_cast<T*>(services_[slot]->get());
    return CreateService<T>(slot);
  }
  template <class T>
  T* FindService() {
    size_t slot = ServiceSlot<T>();
    return slot < services_.size() && services_[slot] ? static_cast<T*>(services_[slot]->get()) : nullptr;
  }

  // --- objects -----------------------------------------------------------------
  // A new active object at the root of the active scene.
  GameObject& CreateGameObject(std::string name = "GameObject");
  // A copy of a template prototype or a live object (with its children), named
  // "<name>(Clone)", at the given pose under `parent` (world pose). Null when
  // a hook of the copy destroyed it at once while it woke.
  // `initialise` runs on the copy once it is built and in place under its
  // parent, before any of its hooks: what differs from copy to copy (a network
  // identity, say) is given there, never written into the original.
  using CopyInitialiser = std::function<void(GameObject& copy)>;
  GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);
  GameObject* Instantiate(const GameObject& original, core::Vector3 position,
                          core::Quaternion rotation, Transform* parent = nullptr,
                          const CopyInitialiser& initialise = {});
  // Loads the template by name first; null (logged) when it fails to load.
  GameObject* Instantiate(std::string_view templateName, core::Vector3 position,
                          core::Quaternion rotation, Transform* parent = nullptr,
                          const CopyInitialiser& initialise = {});
  // At the end of this frame, or `delay` seconds of game time later.
  void Destroy(GameObject* object, float delay = 0);
  void Destroy(Component* component, float delay = 0);
  // At once (for tests and tools; game code uses Destroy). Asked for from the
  // OnDisable/OnDestroy of a dying object, it follows as soon as that
  // destruction is over; from a contact or trigger hook, once the physics
  // facility has told the step's events (see HoldImmediateDestruction).
  void DestroyImmediate(GameObject* object);
  // A facility that walks its own lists of components while it calls their
  // hooks holds at-once destruction meanwhile: a DestroyImmediate asked for
  // then marks the object as destroying and frees it when the last hold ends.
  void HoldImmediateDestruction() { ++immediateHolds_; }
  void ReleaseImmediateDestruction();
  void DontDestroyOnLoad(GameObject& object);

  // --- scenes -----------------------------------------------------------------
  // Replaces the loaded scene (objects that survive scene loads stay). During a
  // Tick, while another scene loads (from an Awake) or from a destruction
  // hook, it happens at the end of the (next) frame; otherwise at once. False (logged)
  // when there is no such scene or it fails to load.
  bool LoadScene(std::string_view name);
  const std::string& activeSceneName() const { return activeScene_; }
  core::Event<const std::string&> sceneLoaded;

  // --- search -------------------------------------------------------------------
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    T* found = nullptr;
    ForEachSceneObject(includeInactive, [&](GameObject& go) {
      for (const auto& c : go.components())
        if (auto* t = ComponentCast<T>(c.get()); t && !c->destroying_ && (includeInactive || c->enabled())) {
          found = t;
          return false;
        }
      return true;
    });
    return found;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    ForEachSceneObject(includeInactive, [&](GameObject& go) {
      for (const auto& c : go.components())
        if (auto* t = ComponentCast<T>(c.get()); t && !c->destroying_ && (includeInactive || c->enabled()))
          out.push_back(t);
      return true;
    });
    return out;
  }
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  // An active object by name, or by a path "Root/Child".
  GameObject* Find(std::string_view nameOrPath) const;
  // Calls fn for every scene object (active only unless asked) until it returns false.
  void ForEachSceneObject(bool includeInactive, const std::function<bool(GameObject&)>& fn) const;
  size_t objectCount() const { return objects_.size(); }

  // --- application ---------------------------------------------------------
  // Raises OnApplicationPause on every active component.
  void SetApplicationPaused(bool paused);
  bool applicationPaused() const { return paused_; }

  // Used by Component; not for game code.
  RoutineHandle StartRoutine(Component& owner, Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopRoutinesOf(const Component& owner);

 private:
  friend class GameObject;
  friend class Component;
  friend class Resources;
  friend class ObjectBuilder;

  struct ServiceHolder {
    virtual ~ServiceHolder() = default;
    virtual void* get() = 0;
  };
  template <class T>
  struct TypedHolder : ServiceHolder {
    std::unique_ptr<T> value;
    void* get() override { return value.get(); }
  };
  static size_t NextServiceSlot();
  template <class T>
  static size_t ServiceSlot() {
    static const size_t slot = NextServiceSlot();
    return slot;
  }
  template <class T>
  T& CreateService(size_t slot) {
    auto holder = std::make_unique<TypedHolder<T>>();
    if constexpr (std::is_constructible_v<T, Engine&>) holder->value = std::make_unique<T>(*this);
    else holder->value = std::make_unique<T>();
    T& ref = *holder->value;
    if (services_.size() <= slot) services_.resize(slot + 1);
    services_[slot] = std::move(holder);
    serviceOrder_.push_back(slot);
    if constexpr (std::is_base_of_v<EngineSystem, T>) systems_.push_back(&ref);
    return ref;
  }

  // Lifecycle, used by GameObject and the loaders.
  void RemoveRoot(GameObject& object);
  // Hands a built (prototype-flagged) hierarchy to the scene: registers it and
  // runs Awake/OnEnable when it is active.
  // With `activate` false the caller wakes it later (with ActivateRoots).
  GameObject* Adopt(std::vector<std::unique_ptr<GameObject>> built, GameObject* root, Transform* parent,
                    bool activate = true, const CopyInitialiser& initialise = {});
  std::vector<std::unique_ptr<GameObject>> CloneHierarchy(const GameObject& original, GameObject*& root);
  void OnComponentAttached(Component& c);
  static void MarkActive(GameObject& go, bool active, std::vector<GameObject*>& changed);
  void Activate(GameObject& root);         // Awake/OnEnable down a newly active hierarchy
  // Several hierarchies marked active together before any of their hooks run
  // (the roots of a loaded scene see one another from Awake).
  void ActivateRoots(const std::vector<GameObject*>& roots);
  void Deactivate(GameObject& root);       // OnDisable down a newly inactive hierarchy
  void EnableComponent(Component& c);
  void DisableComponent(Component& c);
  void RunPendingStarts();
  void RunRoutines();
  void EndOfFrame();
  void DestroyNow(GameObject& object);
  void DestroyComponentNow(Component& c);
  // Frame-hook lists are walked by index while hooks run: destruction leaves
  // null entries, squeezed out at the start of the next frame.
  // The Update, FixedUpdate and LateUpdate lists, in the order of a component's hookSlots_.
  std::array<std::vector<Component*>*, 3> HookLists();
  bool QueuedForStart(const Component& c) const;
  void ListForHooks(Component& c);
  void Unlist(Component& c);
  void SqueezeHookLists();
  void FreeObject(GameObject* object);
  bool DoLoadScene(const std::string& name);
  bool AdvanceRoutine(Routine::Handle handle);

  EngineOptions options_;
  core::Logger log_;
  Time time_;
  core::Random random_;
  core::MainThreadQueue mainThread_;
  std::unique_ptr<Application> application_;
  std::unique_ptr<Preferences> prefs_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<Resources> resources_;

  std::vector<std::unique_ptr<ServiceHolder>> services_;
  std::vector<size_t> serviceOrder_;
  std::vector<EngineSystem*> systems_;

  // Every live object, prototypes excluded; roots in scene order.
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<GameObject*> roots_;
  std::vector<Component*> updaters_, fixedUpdaters_, lateUpdaters_;
  std::vector<Component*> pendingStart_;
  bool hookListHoles_ = false;
  // Depth of running destruction hooks (OnDisable/OnDestroy of a dying object);
  // a DestroyImmediate from them waits until that destruction has finished.
  int destroyDepth_ = 0;
  int immediateHolds_ = 0;
  std::vector<Ref<GameObject>> heldImmediate_;  // asked for while held, in order

  struct PendingDestroy {
    double at;  // game time
    Ref<GameObject> object;
    Ref<Component> component;
  };
  std::vector<PendingDestroy> destroyQueue_;

  struct RunningRoutine;
  std::vector<std::unique_ptr<RunningRoutine>> routines_;
  RoutineHandle nextRoutine_ = 1;
  RunningRoutine* running_ = nullptr;
  void RemoveRoutine(RunningRoutine* routine);
  bool IsRunning(const RunningRoutine* routine) const;
  void LogFailure(const RunningRoutine& routine);

  std::string activeScene_;
  std::optional<std::string> pendingScene_;
  bool inTick_ = false;
  bool loadingScene_ = false;  // a scene load requested meanwhile waits for the end of the next frame
  bool paused_ = false;
  double fixedAccumulator_ = 0;
};

}  // namespace platform::engine
