// The game's single-instance components. Every manager of which a scene (or a
// whole run) has one derives from Singleton and is reached through
// `T::Instance(engine)`: the instance that claimed the engine's cache when it
// woke, or, while none has (or once it is destroyed, for example by a scene
// change), the first found in the loaded scenes.
//
//   class ChatManager : public Singleton<ChatManager, platform::net::NetworkBehaviour> { ... };
//   class AccountInfo : public Singleton<AccountInfo, platform::engine::Component,
//                                        SingletonLifetime::SurvivesSceneLoads> { ... };
//
// A Scene singleton claims the cache when it wakes: the one created last is
// the instance. A SurvivesSceneLoads singleton is kept over scene loads; the
// first is the instance for the whole run and a later one (its scene loaded
// again) destroys its own object before any of its own hooks run.
//
// A derived class that overrides Awake calls Singleton's Awake first.
#pragma once

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"

// The per-engine cache of one singleton type.
template <class T>
struct SingletonCache {
  platform::engine::Ref<T> instance;
};

// Returns the cached instance of T, searching the engine's scenes when the cache
// is empty or its target has been destroyed (the result may be null).
template <class T>
T* FindSingleton(platform::engine::Engine& engine) {
  auto& cache = engine.Service<SingletonCache<T>>();
  if (T* cached = cache.instance.get()) return cached;
  cache.instance.Reset(engine.FindObjectOfType<T>());
  return cache.instance.get();
}

enum class SingletonLifetime { Scene, SurvivesSceneLoads };

template <class T, class Base = platform::engine::Component, SingletonLifetime Lifetime = SingletonLifetime::Scene>
class Singleton : public Base {
 public:
  static T* Instance(platform::engine::Engine& engine) { return FindSingleton<T>(engine); }

  void Awake() override {
    if (ClaimInstance()) Base::Awake();
  }

 protected:
  // False when this is a second instance of a SurvivesSceneLoads singleton,
  // whose object is then being destroyed.
  bool ClaimInstance() {
    T* self = static_cast<T*>(this);
    auto& cache = this->engine().template Service<SingletonCache<T>>();
    if constexpr (Lifetime == SingletonLifetime::SurvivesSceneLoads) {
      if (cache.instance && cache.instance.get() != self) {
        this->engine().Destroy(&this->gameObject());
        return false;
      }
      this->engine().DontDestroyOnLoad(this->gameObject());
    }
    cache.instance.Reset(self);
    return true;
  }
};

// A scene singleton that is a plain component.
template <class T>
using ComponentSingleton = Singleton<T>;
