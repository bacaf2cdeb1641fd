/*
 * Drives the flames, the model and the engine's sound from two flags: SyncFX sets `synced`,
 * SetColor sets `idle`. Awake hands the `streamed_` adapter to the player's PlayerSync, and calls
 * through that adapter end in the same methods, so streamed changes look and sound like local
 * ones.
 */
#include "player/JetpackFX.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Tweener.h"
#include "foundation/GameExtensions.h"

SANDBOX_COMPONENT(JetpackFX) {
  t.Field("mesh", &JetpackFX::mesh);
  t.Field("fuelsFX", &JetpackFX::fuelsFX);
  t.Field("dustFX", &JetpackFX::dustFX);
  t.Field("audio", &JetpackFX::audio);
  t.Field("idleSoundTransitionTime", &JetpackFX::idleSoundTransitionTime).NonNegative();
  t.Field("rofceSoundTransitionTime", &JetpackFX::rofceSoundTransitionTime).NonNegative();
  t.Field("maxPitch", &JetpackFX::maxPitch).Positive();
  t.Field("idleColor", &JetpackFX::idleColor);
  t.Field("moveColor", &JetpackFX::moveColor);
  t.Field("hidenLayer", &JetpackFX::hidenLayer).Range(0, 31);
}

void JetpackFX::Awake() {
  if (auto* sync = GetComponentInParent<PlayerSync>(true)) sync->SetJetpackEffect(this, &streamed_);
}

void JetpackFX::Streamed::ShowEffect(bool shown) {
  fx_.SyncFX(shown);
  if (fx_.mesh) fx_.mesh->SetActive(shown);
}

void JetpackFX::Start() {
  PlayEngineSound(idle);
  if (audio) audio->volume = 0;
}

// The sound moves to its new pitch and volume through the tweener.
void JetpackFX::PlayEngineSound(bool idleSound) {
  if (!audio) return;
  auto& tweens = engine().Service<platform::scene::Tweener>();
  // With the defaults, thrust raises the pitch to 1.4 over 0.4 s and the volume to 1 over 0.6 s;
  // idling returns them to 1 and 0.
  tweens.AudioPitch(*audio, idleSound ? 1.f : maxPitch, idleSoundTransitionTime);
  tweens.AudioVolume(*audio, idleSound ? 0.f : 1.f, idleSound ? 0.7f : 0.6f);
}

void JetpackFX::SetColor(bool value) {
  // This runs every physics step of flight, so the sound tweens start only on a change, while the
  // flames are coloured on each call.
  if (value != idle) {
    PlayEngineSound(value);
    engine().log().Info("jetpack idle: {}", value);
  }
  idle = value;
  for (auto& flame : fuelsFX)
    if (flame) flame->startColor = idle ? idleColor : moveColor;
}

void JetpackFX::HideLayer(bool hiden) {
  // Works one way: false leaves the layers as they are.
  if (hiden) GameExtensions::SetLayerRecursively(gameObject(), hidenLayer);
}

void JetpackFX::SyncFX(bool sync) {
  synced = sync;
  // The flames burn while the jetpack is equipped.
  for (auto& flame : fuelsFX) {
    if (!flame) continue;
    // Flames already burning are left alone, so a repeated call does not restart them.
    if (sync && !flame->isPlaying()) flame->Play();
    if (!sync) flame->Stop();
  }
  if (audio) engine().Service<platform::scene::Tweener>().AudioVolume(*audio, sync ? 1.f : 0.f, 0.3f);
}

void JetpackFX::PlayDustFX() {
  if (dustFX) dustFX->Play();
}
