// The "NetPlayer" template on a bare physics world, driven by scripted input
// the way a player's keys and mouse drive it: what the movement does is read
// from the body's motion, not from the controller's fields.
#pragma once

#include <algorithm>
#include <string>

#include "physics/PhysicsFixture.h"
#include "player/BaseFirstPersonController.h"
#include "player/MouseLook.h"

namespace movementtest {

using physics_test::PhysicsTest;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::Transform;

class MovementTest : public PhysicsTest {
 protected:
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }

  // A player standing (after it settles) with its feet at `feet` (over a
  // floor at y = 0). The one before goes: every player here is the local one.
  GameObject& Player(Vector3 feet = Vector3(), bool settle = true) {
    if (player_) engine().Destroy(player_);
    GameObject* go = engine().Instantiate("NetPlayer", feet + Vector3::up() * kFeetToCentre, Quaternion::identity());
    EXPECT_NE(go, nullptr);
    player_ = go;
    if (settle) Steps(20);
    return *go;
  }
  BaseFirstPersonController& Controller() { return *player_->GetComponent<BaseFirstPersonController>(); }
  platform::physics::CharacterMotor& Motor() { return *player_->GetComponent<platform::physics::CharacterMotor>(); }
  Vector3 Position() const { return player_->transform().position(); }
  float Feet() const { return Position().y - kFeetToCentre; }
  Vector3 Lateral(Vector3 v) const { return Vector3(v.x, 0, v.z); }

  // Input from the next frame on, as the scripted input feeds it.
  int64_t Next() { return engine().time().frameCount + 1; }
  void Axis(const std::string& name, float value) { engine().input().Script().SetAxis(Next(), name, value); }
  void Press(const std::string& name) { engine().input().Script().Press(Next(), name); }
  void Release(const std::string& name) { engine().input().Script().Release(Next(), name); }
  void Tap(const std::string& name) { engine().input().Script().Tap(Next(), name, 1); }
  float Seconds(int steps) const { return steps * engine_->time().fixedDeltaTime; }
  int StepsIn(float seconds) const { return static_cast<int>(seconds / engine_->time().fixedDeltaTime + 0.5f); }

  // The highest the feet get over `steps` steps.
  float Apex(int steps) {
    float apex = Feet();
    for (int i = 0; i < steps; ++i) {
      Steps(1);
      apex = std::max(apex, Feet());
    }
    return apex;
  }

  // The template's capsule is 1.8 m tall around the root.
  static constexpr float kFeetToCentre = 0.9f;
  GameObject* player_ = nullptr;
};

}  // namespace movementtest
