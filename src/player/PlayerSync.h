// PlayerSync: the player's state replication, on every copy of the player.
//
// The controlling client writes the player's stream: the walking input, the
// grounded flag, the camera's rotation, the state, the reload flag, then the
// body's transform (through the TransformSync, while standing) and the
// jetpack effect. Every copy drives the body's animator from these values
// and turns the upper body toward the look point; the other clients' copies
// also turn the body and the world camera to follow the owner's look.
//
// Emotions play on every client ("PlayEmotion"); the weapons set the shot
// trigger, the reload flag and the weapon type.
//
// Contents: jetpack effect | PlayerSync
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/net/StateStream.h"
#include "platform/net/TransformSync.h"
#include "player/PlayerBehaviour.h"
#include "player/PlayerEnums.h"

namespace platform::scene {
class Animator;
}

namespace player {

// The jetpack's effect as the player's stream carries it; the jetpack's
// effect component implements it and hands itself to SetJetpackEffect.
class JetpackStreamedEffect {
 public:
  virtual ~JetpackStreamedEffect() = default;
  virtual bool synced() const = 0;  // the effect is on
  virtual bool idle() const = 0;    // idling (its colour)
  virtual void ShowEffect(bool shown) = 0;
  virtual void ApplyIdle(bool idle) = 0;
  // Moves the effect to a layer the owner's own camera does not draw.
  virtual void HideLayer(bool hide) = 0;
};

}  // namespace player

class PlayerSync : public PlayerBehaviour, public platform::net::NetworkObserved {
 public:
  using Vector2 = platform::core::Vector2;
  using Vector3 = platform::core::Vector3;
  using Quaternion = platform::core::Quaternion;
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ----------------------------------------------------------------------
  // Extra rotation (Euler degrees) applied after aiming the spine bone.
  Vector3 correctedBoneRotation;
  std::vector<Ref<platform::engine::Transform>> upperBodyChain;
  Ref<platform::net::TransformSync> transformView;
  Vector3 walkNetwork;
  Vector3 walkLerp;
  bool isGroundedNetwork = false;
  Quaternion cameraRotationNetwork = Quaternion::identity();
  Quaternion cameraRotationLerp = Quaternion::identity();
  bool reloadNetwork = false;
  Ref<platform::engine::Transform> spineBone;
  Vector3 defaultBoneRotation;

  // Smoothing rates (per second) of the camera, the body's turn and the walk.
  static constexpr float kCameraSmoothing = 9;
  static constexpr float kBodyTurnSmoothing = 8;
  static constexpr float kWalkSmoothing = 9;
  // The emotions' layer of the animator and their cross-fade (normalised time).
  static constexpr int kEmotionLayer = 5;
  static constexpr float kEmotionFade = 0.25f;

  // --- properties (the owner computes, the others read the received value) ---------
  // Each part -1, 0 or 1: the smoothed axes rounded, halves to the even integer.
  Vector2 Walk() const;
  bool IsGrounded() const;
  Quaternion CameraRotation() const;
  bool Reload() const;

  // --- operations --------------------------------------------------------------------
  void PlayEmotion(const std::string& name);
  void OnEndEmotion();
  // The shooting animation.
  void SyncShot();
  void SetupUpperBodyChain(std::vector<Ref<platform::engine::Transform>> chain);
  void SetupSpineBone(platform::engine::Transform* bone);
  void SetCorrectBoneRotation(Vector3 rotation, bool use);
  // Pushed by the weapon manager: the reload running, the weapon's animation type.
  void SetReload(bool reloading) { reload_ = reloading; }
  void SetWeaponType(float type);
  // The jetpack's effect component (null: none, streamed as off).
  void SetJetpackEffect(platform::engine::Component* owner, player::JetpackStreamedEffect* effect);

  // The nearest integer, halves to the even one (so 0.5 and -0.5 give 0).
  static float RoundHalfEven(float value);

  // --- hooks -------------------------------------------------------------------------
  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;

 private:
  platform::scene::Animator* animator() const;
  ::PlayerState State() const;
  // Items 6 of the stream: the transform, switched with the state.
  void SerializeTransform(platform::net::StateStream& stream, const platform::net::MessageInfo& info,
                          ::PlayerState state);
  void PlayEmotionRpc(std::string name, const platform::net::MessageInfo& info);
  void CrossFadeEmotion(const std::string& name);
  player::JetpackStreamedEffect* JetpackEffect() const;

  int horizontalId_ = 0, verticalId_ = 0, isGroundedId_ = 0, sittingId_ = 0, reloadingId_ = 0, shotId_ = 0;
  bool reload_ = false;
  Ref<platform::engine::Component> jetpackOwner_;
  player::JetpackStreamedEffect* jetpackFX_ = nullptr;
  bool warnedStream_ = false;
};
