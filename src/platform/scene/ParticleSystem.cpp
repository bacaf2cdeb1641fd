/*
 * Simulates particles on the CPU. Each frame Update hands the frame's delta time to Simulate,
 * which moves, ages and removes the living particles, then calls StepCycle to emit new ones
 * through Emit and EmitOne. Play, Stop and Pause steer this through three flags: playing_ for the
 * whole run, emitting_ for births, paused_ to freeze everything. Particles can therefore outlive
 * emission, and they keep moving after Stop.
 */
#include "platform/scene/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/scene/SceneFields.h"

SANDBOX_ENUM(platform::scene::ParticleSimulationSpace, "Local", "World");
SANDBOX_ENUM(platform::scene::ParticleShape, "Cone", "Sphere", "Hemisphere", "Box", "Point");

namespace platform::scene {

namespace {
constexpr float kGravity = 9.81f;  // m/s²
}

void ParticleSystem::Awake() {
  Renderer::Awake();
  // Seeding comes before Play, whose bursts at time 0 already draw from random_. Each system takes
  // one value from the engine's sequence, so the order in which systems wake decides their seeds.
  if (!seeded_) {
    random_.InitState(static_cast<uint32_t>(engine().random().NextUInt64()));
    seeded_ = true;
  }
  if (playOnAwake) Play();
}

void ParticleSystem::Update() { Simulate(engine().time().deltaTime); }

void ParticleSystem::Play() {
  // Resuming keeps time_, emitDebt_ and the particles, and fires no burst again.
  if (paused_) {
    paused_ = false;
    return;
  }
  // A one-shot system whose emission has ended but whose particles still live gets past this test
  // and starts a new cycle beside them.
  if (playing_ && emitting_) return;
  playing_ = true;
  emitting_ = true;
  time_ = 0;
  emitDebt_ = 0;
  // Bursts at time 0 go out at once.
  for (const auto& burst : bursts)
    if (burst.time <= 0) Emit(burst.count);
}

void ParticleSystem::Stop(ParticleStopBehavior behavior) {
  playing_ = false;
  emitting_ = false;
  // Simulate returns early while paused_ is set, so without this reset the remaining particles
  // would freeze instead of finishing their lives.
  paused_ = false;
  if (behavior == ParticleStopBehavior::StopEmittingAndClear) Clear();
}

void ParticleSystem::Pause() {
  if (playing_) paused_ = true;
}

void ParticleSystem::Clear() { particles_.clear(); }

void ParticleSystem::Emit(int count) {
  // Particles beyond maxParticles are dropped, not queued: with 990 alive and a limit of 1000,
  // Emit(50) adds 10.
  for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles; ++i) EmitOne();
}

void ParticleSystem::EmitOne() {
  Vector3 position, direction = Vector3::forward();
  switch (shape) {
    case ParticleShape::Cone: {
      // One disc sample sets both the place and the lean, so particles at the centre go straight
      // ahead and those at the rim lean by the full shapeAngle. At 25 degrees spread is about
      // 0.466, and the rim point (1, 0) heads along (0.466, 0, 1).
      Vector2 disc = random_.insideUnitCircle();
      position = Vector3(disc.x, disc.y, 0) * shapeRadius;
      float spread = std::tan(shapeAngle * core::Mathf::Deg2Rad);
      direction = Vector3(disc.x * spread, disc.y * spread, 1).normalized();
      break;
    }
    case ParticleShape::Sphere:
    case ParticleShape::Hemisphere: {
      direction = random_.onUnitSphere();
      if (shape == ParticleShape::Hemisphere && direction.z < 0) direction.z = -direction.z;
      position = direction * (shapeRadius * random_.value());
      break;
    }
    case ParticleShape::Box:
      position = Vector3((random_.value() - 0.5f) * shapeBoxSize.x, (random_.value() - 0.5f) * shapeBoxSize.y,
                         (random_.value() - 0.5f) * shapeBoxSize.z);
      break;
    case ParticleShape::Point:
      break;
  }
  Particle p;
  p.position = position;
  p.velocity = direction * startSpeed;
  // World particles are converted once, at birth, so later movement of the object leaves them
  // behind. Local ones stay as they are and are converted in WorldPosition.
  if (simulationSpace == ParticleSimulationSpace::World) {
    p.position = transform().TransformPoint(position);
    p.velocity = transform().TransformDirection(p.velocity);
  }
  p.startColor = p.color = startColor;
  p.startSize = p.size = startSize;
  // The floor keeps Simulate from dividing by zero when it computes the age.
  p.startLifetime = p.remainingLifetime = std::max(startLifetime, 1e-3f);
  p.rotation = random_.Range(0.f, 360.f);
  particles_.push_back(p);
}

void ParticleSystem::StepCycle(float seconds) {
  float before = time_;
  time_ += seconds;
  // The fraction of a particle still owed carries over between steps. At 10 per second and steps
  // of 0.016 s the debt grows by 0.16; the seventh step reaches 1.12, emits one and keeps 0.12.
  emitDebt_ += seconds * rateOverTime;
  int due = static_cast<int>(emitDebt_);
  emitDebt_ -= static_cast<float>(due);
  Emit(due);
  // The window excludes its start and includes its end, so a burst on a step boundary fires once.
  // Bursts at time 0 fall outside it and are left to Play and to the wrap below.
  for (const auto& burst : bursts)
    if (burst.time > before && burst.time <= time_) Emit(burst.count);
  if (time_ >= duration) {
    if (looping) {
      // With a duration of 5, a time of 5.01 wraps to 0.01, and the bursts the new cycle has
      // already passed fire at once.
      time_ = std::fmod(time_, std::max(duration, 1e-3f));
      for (const auto& burst : bursts)
        if (burst.time <= time_) Emit(burst.count);
    } else {
      time_ = duration;
      // playing_ stays set here; Simulate clears it once the last particle has died.
      emitting_ = false;
    }
  }
}

void ParticleSystem::Simulate(float seconds) {
  if (paused_ || seconds <= 0) return;

  // Gravity pulls along world down; in local space it is the world's down seen locally.
  Vector3 gravity = Vector3::down() * (kGravity * gravityModifier);
  if (simulationSpace == ParticleSimulationSpace::Local) gravity = transform().InverseTransformDirection(gravity);
  for (Particle& p : particles_) {
    p.remainingLifetime -= seconds;
    // Velocity changes before position, so a step already moves by its own gravity.
    p.velocity += gravity * seconds;
    p.position += p.velocity * seconds;
    // Runs from 0 at birth to 1 at death: 2 s left of 5 gives 0.6. The clamp covers particles that
    // went below zero in this step and are not yet erased.
    float age = 1 - std::clamp(p.remainingLifetime / p.startLifetime, 0.f, 1.f);
    p.color = colorOverLifetime ? Color::Lerp(p.startColor, endColor * p.startColor, age) : p.startColor;
    p.size = p.startSize * core::Mathf::Lerp(1, endSizeMultiplier, age);
  }
  // Erasing before emission frees room under maxParticles for this step's births.
  std::erase_if(particles_, [](const Particle& p) { return p.remainingLifetime <= 0; });
  // Particles born in this step start their lives at its end.
  if (playing_ && emitting_) StepCycle(seconds);
  if (playing_ && !emitting_ && particles_.empty()) playing_ = false;
}

Vector3 ParticleSystem::WorldPosition(const Particle& p) const {
  return simulationSpace == ParticleSimulationSpace::World ? p.position : transform().TransformPoint(p.position);
}

Bounds ParticleSystem::bounds() const {
  if (particles_.empty()) return Renderer::bounds();
  // Starts at a particle, not at the object, so a distant cloud does not stretch the box back to
  // its source.
  Bounds b{WorldPosition(particles_[0]), Vector3::zero()};
  for (const Particle& p : particles_) b.Encapsulate(WorldPosition(p));
  return b;
}

SANDBOX_RECORD(ParticleBurst) {
  t.Field("time", &ParticleBurst::time).NonNegative();
  t.Field("count", &ParticleBurst::count).NonNegative();
}

SANDBOX_COMPONENT_BASE(ParticleSystem, Renderer) {
  t.Field("duration", &ParticleSystem::duration).Positive();
  t.Field("looping", &ParticleSystem::looping);
  t.Field("playOnAwake", &ParticleSystem::playOnAwake);
  t.Field("startLifetime", &ParticleSystem::startLifetime).Positive();
  t.Field("startSpeed", &ParticleSystem::startSpeed);
  t.Field("startSize", &ParticleSystem::startSize).NonNegative();
  t.Field("startColor", &ParticleSystem::startColor);
  t.Field("gravityModifier", &ParticleSystem::gravityModifier);
  t.Field("maxParticles", &ParticleSystem::maxParticles).NonNegative();
  t.Field("simulationSpace", &ParticleSystem::simulationSpace);
  t.Field("rateOverTime", &ParticleSystem::rateOverTime).NonNegative();
  t.Field("bursts", &ParticleSystem::bursts);
  t.Field("shape", &ParticleSystem::shape);
  t.Field("shapeRadius", &ParticleSystem::shapeRadius).NonNegative();
  t.Field("shapeAngle", &ParticleSystem::shapeAngle).Range(0, 90);
  t.Field("shapeBoxSize", &ParticleSystem::shapeBoxSize);
  t.Field("colorOverLifetime", &ParticleSystem::colorOverLifetime);
  t.Field("endColor", &ParticleSystem::endColor);
  t.Field("endSizeMultiplier", &ParticleSystem::endSizeMultiplier).NonNegative();
}

}  // namespace platform::scene
