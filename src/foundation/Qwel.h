// The small component base of our utility library and its two singleton bases.
#pragma once

#include "foundation/Singletons.h"

namespace Qwel {

// Derived classes override these hooks rather than the engine's.
class BehaviourBase : public platform::engine::Component {
 public:
  virtual void OnAwake() {}
  virtual void OnStart() {}
  virtual void OnUpdate() {}

  void Awake() override { OnAwake(); }
  void Start() override { OnStart(); }
  void Update() override { OnUpdate(); }
};

template <class T>
class Singleton : public BehaviourBase {
 public:
  static T* Instance(platform::engine::Engine& engine) { return FindSingleton<T>(engine); }
};

// The first instance survives scene loads; a later one destroys its own object.
template <class T>
class SingletonPersist : public BehaviourBase {
 public:
  static T* Instance(platform::engine::Engine& engine) { return FindSingleton<T>(engine); }

  void OnAwake() override {
    BehaviourBase::OnAwake();
    T* existing = Instance(engine());
    if (existing && &existing->gameObject() != &gameObject()) {
      engine().Destroy(&gameObject());
      return;
    }
    engine().DontDestroyOnLoad(gameObject());
  }
};

}  // namespace Qwel
