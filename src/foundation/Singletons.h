// Single-instance component bases. A manager is reached through
// `T::Instance(engine)`: the cached instance of that engine, searched for in the
// loaded scenes on first use and again once the cached one is destroyed (for
// example after a scene change). Nothing registers itself.
#pragma once

#include "platform/engine/Engine.h"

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

template <class T>
class ComponentSingleton : public platform::engine::Component {
 public:
  static T* Instance(platform::engine::Engine& engine) { return FindSingleton<T>(engine); }
};
