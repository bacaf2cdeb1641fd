// A fresh engine with a physics world, helpers that build simple scenes, and a
// component that records the contact and trigger hooks it receives.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineFixture.h"
#include "platform/physics/Physics.h"

namespace physics_test {

using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
namespace ph = platform::physics;

// What one object heard, step by step.
class HookRecorder : public platform::engine::Component {
 public:
  struct Entry {
    std::string kind;  // "TriggerEnter", "CollisionStay", ...
    uint64_t step;
    ph::Collider* other;
    bool otherHadBody;
    Vector3 normal;  // first contact normal, for collisions
    size_t contacts = 0;
  };
  std::vector<Entry> entries;

  size_t Count(const std::string& kind) const {
    size_t n = 0;
    for (const Entry& e : entries) n += e.kind == kind;
    return n;
  }
  const Entry* Last(const std::string& kind) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }

  void OnTriggerEnter(ph::Collider& other) override { Add("TriggerEnter", &other); }
  void OnTriggerStay(ph::Collider& other) override { Add("TriggerStay", &other); }
  void OnTriggerExit(ph::Collider& other) override { Add("TriggerExit", &other); }
  void OnCollisionEnter(const ph::Collision& c) override { Add("CollisionEnter", c); }
  void OnCollisionStay(const ph::Collision& c) override { Add("CollisionStay", c); }
  void OnCollisionExit(const ph::Collision& c) override { Add("CollisionExit", c); }

 private:
  uint64_t Step() { return engine().Service<ph::PhysicsWorld>().stepCount(); }
  void Add(const char* kind, ph::Collider* other) {
    entries.push_back({kind, Step(), other, other->attachedRigidbody() != nullptr, {}, 0});
  }
  void Add(const char* kind, const ph::Collision& c) {
    entries.push_back({kind, Step(), c.collider, c.rigidbody != nullptr,
                       c.contacts.empty() ? Vector3() : c.contacts[0].normal, c.contacts.size()});
  }
};

class PhysicsTest : public EngineTest {
 protected:
  ph::PhysicsWorld& world() { return engine_->Service<ph::PhysicsWorld>(); }
  float dt() const { return engine_->time().fixedDeltaTime; }
  // One frame of one physics step each.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine_->Tick(engine_->time().fixedDeltaTime);
  }

  // A static floor whose top is at y = top.
  GameObject& Ground(float top = 0, float size = 200) {
    GameObject& go = engine_->CreateGameObject("Ground");
    go.transform().SetPosition({0, top - 0.5f, 0});
    go.AddComponent<ph::BoxCollider>().SetSize({size, 1, size});
    return go;
  }
  // A box; mass 0 makes it static.
  GameObject& Box(Vector3 position, Vector3 size = Vector3::one(), float mass = 1, const char* name = "Box") {
    GameObject& go = engine_->CreateGameObject(name);
    go.transform().SetPosition(position);
    go.AddComponent<ph::BoxCollider>().SetSize(size);
    if (mass > 0) go.AddComponent<ph::Rigidbody>().SetMass(mass);
    return go;
  }
  GameObject& Ball(Vector3 position, float radius = 0.5f, float mass = 1, const char* name = "Ball") {
    GameObject& go = engine_->CreateGameObject(name);
    go.transform().SetPosition(position);
    go.AddComponent<ph::SphereCollider>().SetRadius(radius);
    if (mass > 0) go.AddComponent<ph::Rigidbody>().SetMass(mass);
    return go;
  }
  // A static obstacle across x, from z = 4 on: a step of `stepHeight` (m) or,
  // when that is 0, a ramp rising at `rampDegrees`.
  GameObject& StepOrRamp(float x, float stepHeight, float rampDegrees) {
    if (stepHeight > 0) return Box({x, stepHeight / 2, 12}, {4, stepHeight, 16}, 0, "Step");
    float a = rampDegrees * platform::core::Mathf::Deg2Rad, half = 10;
    GameObject& ramp = Box({x, half * std::sin(a) - 0.5f * std::cos(a), 4 + 0.5f * std::sin(a) + half * std::cos(a)},
                           {4, 1, 2 * half}, 0, "Ramp");
    ramp.transform().SetRotation(platform::core::Quaternion::AngleAxis(-rampDegrees, Vector3::right()));
    return ramp;
  }
  static ph::Rigidbody& Body(GameObject& go) { return *go.GetComponent<ph::Rigidbody>(); }
};

}  // namespace physics_test
