// Tweener: moves a float, colour or vector to a target over a duration with an
// easing, advanced after every frame on game time (or real time).
//
//   auto& tweens = engine.Service<Tweener>();
//   tweens.To(audio, "pitch", [&] { return audio->pitch; }, [&](float v) { audio->pitch = v; },
//             1.4f, 0.4f);
//   tweens.AudioVolume(*audio, 0, 0.7f);
//
// A tween belongs to an owner object and one of its properties: it ends by
// itself when the owner is destroyed, and a new tween of the same owner and
// property replaces the running one (two tweens never fight over a value).
// Complete() jumps to the target and runs the completion; Cancel() leaves the
// value where it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/scene/SceneTypes.h"

namespace platform::engine {
class Transform;
}

namespace platform::scene {

class AudioSource;
class Material;
class Light;

enum class Ease {
  Linear,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InSine, OutSine, InOutSine,
  InExpo, OutExpo, InOutExpo,
  InBack, OutBack, InOutBack,
  OutBounce,
};

// Eased progress of t in 0..1 (t is clamped).
float EaseValue(Ease ease, float t);

using TweenId = uint64_t;

struct TweenOptions {
  Ease ease = Ease::OutQuad;
  float delay = 0;          // s before it starts (the start value is read then)
  bool unscaledTime = false;  // real time instead of game time
  std::function<void()> onComplete;
};

class Tweener : public engine::EngineSystem {
 public:
  explicit Tweener(engine::Engine& engine) : engine_(engine) {}

  TweenId To(const engine::Object* owner, std::string_view property, std::function<float()> get,
             std::function<void(float)> set, float target, float duration, TweenOptions options = {});
  TweenId To(const engine::Object* owner, std::string_view property, std::function<Color()> get,
             std::function<void(Color)> set, Color target, float duration, TweenOptions options = {});
  TweenId To(const engine::Object* owner, std::string_view property, std::function<Vector3()> get,
             std::function<void(Vector3)> set, Vector3 target, float duration, TweenOptions options = {});
  TweenId To(const engine::Object* owner, std::string_view property, std::function<Vector2()> get,
             std::function<void(Vector2)> set, Vector2 target, float duration, TweenOptions options = {});

  // Ready-made tweens of common properties.
  TweenId AudioVolume(AudioSource& source, float target, float duration, TweenOptions options = {});
  TweenId AudioPitch(AudioSource& source, float target, float duration, TweenOptions options = {});
  TweenId LocalPosition(engine::Transform& transform, Vector3 target, float duration, TweenOptions options = {});
  TweenId LocalScale(engine::Transform& transform, Vector3 target, float duration, TweenOptions options = {});
  TweenId LightIntensity(Light& light, float target, float duration, TweenOptions options = {});
  // `material` must outlive the tween (the owner ends it with itself).
  TweenId MaterialColor(const engine::Object* owner, std::shared_ptr<Material> material, std::string property,
                        Color target, float duration, TweenOptions options = {});
  TweenId MaterialFloat(const engine::Object* owner, std::shared_ptr<Material> material, std::string property,
                        float target, float duration, TweenOptions options = {});

  bool IsActive(TweenId id) const;
  // Leaves the value where it is; false when no such tween runs.
  bool Cancel(TweenId id);
  // Sets the target value and runs the completion; false when no such tween runs.
  bool Complete(TweenId id);
  // Every tween of an owner (of one property when given).
  int CancelAll(const engine::Object* owner, std::string_view property = {});
  int CompleteAll(const engine::Object* owner, std::string_view property = {});
  size_t activeCount() const;

  void AfterFrame() override;

 private:
  struct Tween {
    TweenId id = 0;
    engine::Ref<engine::Object> owner;
    bool hasOwner = false;
    std::string property;
    float duration = 0, elapsed = 0, delay = 0;
    bool unscaled = false, started = false, done = false;
    Ease ease = Ease::OutQuad;
    std::function<void()> begin;         // reads the start value
    std::function<void(float)> apply;    // eased progress 0..1
    std::function<void()> onComplete;
  };

  TweenId Add(const engine::Object* owner, std::string_view property, float duration, TweenOptions& options,
              std::function<void()> begin, std::function<void(float)> apply);
  Tween* Find(TweenId id);
  const Tween* Find(TweenId id) const;
  void Finish(Tween& tween);
  bool Alive(const Tween& t) const { return !t.hasOwner || t.owner; }

  engine::Engine& engine_;
  std::vector<std::unique_ptr<Tween>> tweens_;
  TweenId nextId_ = 1;
};

}  // namespace platform::scene
