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

// The game's Singleton (Singletons.h) on this library's component base.
template <class T>
using Singleton = ::Singleton<T, BehaviourBase>;

// The first instance survives scene loads; a later one destroys its own object.
template <class T>
using SingletonPersist = ::Singleton<T, BehaviourBase, SingletonLifetime::SurvivesSceneLoads>;

}  // namespace Qwel
