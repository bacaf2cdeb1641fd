// GunLineRenderer: the physics gun's curved beam, on every copy of every
// player. On the controlling client it draws from the gun's muzzle (or the
// third-person model's muzzle in third person) through the hold point to the
// grabbed point; the owner streams the points and the other clients glide
// their copies toward the received ones.
//
// State stream (the owner writes, the others read): the line is shown
// (boolean), then, only when shown, start, middle and end (3-vectors).
//
// Its colours are the player's chosen one, given by the player's appearance
// (player::PhysicGunBeam) when the player starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/net/StateStream.h"
#include "platform/scene/LineRenderer.h"
#include "platform/scene/ParticleSystem.h"
#include "player/PhysicGunBeam.h"
#include "player/PlayerBehaviour.h"

class PhysicsGun;

class GunLineRenderer : public PlayerBehaviour, public platform::net::NetworkObserved, public player::PhysicGunBeam {
 public:
  using Vector2 = platform::core::Vector2;
  using Vector3 = platform::core::Vector3;

  int32_t MainTex = 0;
  Vector2 uvAnimationRate{1, 0};
  Vector2 uvOffset{0, 0};
  int32_t arcResolution = 12;
  std::vector<Vector3> inputPoints;
  platform::engine::Ref<platform::scene::LineRenderer> lineRenderer;
  platform::engine::Ref<platform::scene::ParticleSystem> attachEffect;
  platform::engine::Ref<::PhysicsGun> physicsGun;
  Vector3 StartPointNetwork, MidPointNetwork, EndPointNetwork;
  Vector3 StartPointLerp, MidPointLerp, EndPointLerp;

  // The line is shown.
  bool Shown() const;
  // The three points drawn this frame (start, middle, end).
  void CurrentPoints(Vector3& start, Vector3& middle, Vector3& end) const;
  // Fills `inputPoints` with the quadratic arc through start, Lerp(start, middle, 0.6) and end.
  void ComputeArc(Vector3 start, Vector3 middle, Vector3 end);
  bool SetPhysicGunColor(const std::string& name) override;

  void Awake() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;

 private:
  void OnGrabbed(::PhysicsGun* gun, platform::engine::GameObject* object);
  void Show(bool shown);
  platform::engine::Ref<::PlayerEventHandler> events_;
  platform::core::ListenerId listener_ = 0;
};
