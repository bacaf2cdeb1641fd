// ParticleSystem: emits, moves and ages particles; the renderer draws the
// `particles()` list as camera-facing quads with its material.
//
// Particles live in world space (`simulationSpace` World) or in the system's
// own space (Local: they move with the object). The simulation runs each frame
// on game time and uses its own random sequence, seeded from the engine's, so
// a headless run replays exactly.
#pragma once

#include <vector>

#include "platform/core/Random.h"
#include "platform/scene/Renderer.h"

namespace platform::scene {

enum class ParticleSimulationSpace { Local, World };
enum class ParticleShape { Cone, Sphere, Hemisphere, Box, Point };
enum class ParticleStopBehavior { StopEmitting, StopEmittingAndClear };

struct Particle {
  Vector3 position;      // in the simulation space
  Vector3 velocity;      // m/s
  Color startColor;
  Color color;           // current, after colour over lifetime
  float startSize = 1;   // m
  float size = 1;        // current
  float startLifetime = 1;  // s
  float remainingLifetime = 1;  // s
  float rotation = 0;    // degrees about the view axis
};

struct ParticleBurst {
  float time = 0;  // s into each cycle
  int count = 10;
};

class ParticleSystem : public Renderer {
 public:
  void Awake() override;
  void Update() override;

  void Play();
  // Stops emitting; the living particles finish their lives unless cleared.
  void Stop(ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
  void Pause();
  void Clear();
  void Emit(int count);
  // Advances the simulation by `seconds` (the frame update calls this).
  void Simulate(float seconds);

  bool isPlaying() const { return playing_ && !paused_; }
  bool isEmitting() const { return playing_ && emitting_; }
  bool isPaused() const { return paused_; }
  bool isStopped() const { return !playing_ && particles_.empty(); }
  float time() const { return time_; }  // s into the current cycle
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }
  // A particle's position in world space.
  Vector3 WorldPosition(const Particle& p) const;
  Bounds bounds() const override;

  // --- serialised ---------------------------------------------------------------
  float duration = 5;        // s per cycle
  bool looping = true;
  bool playOnAwake = true;
  float startLifetime = 5;   // s
  float startSpeed = 5;      // m/s
  float startSize = 1;       // m
  Color startColor = Color::white();
  float gravityModifier = 0; // times the 9.81 m/s² pull
  int maxParticles = 1000;
  ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
  float rateOverTime = 10;   // particles per second while emitting
  std::vector<ParticleBurst> bursts;
  ParticleShape shape = ParticleShape::Cone;
  float shapeRadius = 1;     // m
  float shapeAngle = 25;     // degrees (cone)
  Vector3 shapeBoxSize{1, 1, 1};
  bool colorOverLifetime = false;
  Color endColor{1, 1, 1, 0};  // colour at the end of life, when colorOverLifetime
  float endSizeMultiplier = 1; // size at the end of life relative to the start

 private:
  void EmitOne();
  void StepCycle(float seconds);

  std::vector<Particle> particles_;
  core::Random random_{1};
  bool seeded_ = false;
  bool playing_ = false;
  bool emitting_ = false;
  bool paused_ = false;
  float time_ = 0;
  float emitDebt_ = 0;
};

}  // namespace platform::scene
