// JetpackFX: the jetpack model on every copy of a player, its flames, the
// dust of a take-off and the engine's sound.
//
// The controller of the local player drives it: SyncFX when the jetpack is
// equipped or not, SetColor(false) each physics step of thrust and
// SetColor(true) while flying without, PlayDustFX on taking off. `synced`
// and `idle` are what other clients' copies are told: it hands itself to the
// player's PlayerSync, whose stream shows and colours the other copies'.
// `mesh` is the model; this object itself stays active so that every copy
// hears the stream.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/scene/Audio.h"
#include "platform/scene/ParticleSystem.h"
#include "player/PlayerSync.h"

class JetpackFX : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::engine::GameObject> mesh;
  std::vector<platform::engine::Ref<platform::scene::ParticleSystem>> fuelsFX;  // the flames
  platform::engine::Ref<platform::scene::ParticleSystem> dustFX;
  platform::engine::Ref<platform::scene::AudioSource> audio;  // the engine sound
  float idleSoundTransitionTime = 0.4f;  // s
  float rofceSoundTransitionTime = 0.3f;
  float maxPitch = 1.4f;
  platform::core::Color idleColor{1, 0.6f, 0.2f, 1};
  platform::core::Color moveColor{0.4f, 0.7f, 1, 1};
  bool synced = false;  // the jetpack is equipped
  bool idle = true;     // not thrusting
  int hidenLayer = 12;  // "CameraHiden"

  // Thrusting (false) or not (true): the flames' colour and the engine's sound.
  void SetColor(bool idle);
  void PlayEngineSound(bool idle);
  // Puts the model on `hidenLayer` (the owner's own camera does not draw it).
  void HideLayer(bool hiden);
  void SyncFX(bool sync);
  void PlayDustFX();

  void Awake() override;
  void Start() override;

 private:
  // What the player's stream reads and sets.
  class Streamed : public player::JetpackStreamedEffect {
   public:
    explicit Streamed(JetpackFX& fx) : fx_(fx) {}
    bool synced() const override { return fx_.synced; }
    bool idle() const override { return fx_.idle; }
    void ShowEffect(bool shown) override;
    void ApplyIdle(bool idle) override { fx_.SetColor(idle); }
    void HideLayer(bool hide) override { fx_.HideLayer(hide); }

   private:
    JetpackFX& fx_;
  };
  Streamed streamed_{*this};
};
