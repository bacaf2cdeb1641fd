/*
 * Runs timed value changes as pairs of closures: To turns a getter and a setter into a begin step
 * that reads the start value and an apply step that maps eased progress to a value, and Add queues
 * both. AfterFrame advances each tween, calls begin once its delay is over, applies progress and
 * erases what has ended. Elsewhere a tween is ended just by setting done, so indexes stay valid
 * while callbacks run. Tweens live on the heap, so a reference to one survives the list growing
 * when a callback adds another.
 */
#include "platform/scene/Tweener.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Transform.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Light.h"
#include "platform/scene/Material.h"

// The names follow the order of the enumerators in Ease; keep both in step.
SANDBOX_ENUM(platform::scene::Ease, "Linear", "InQuad", "OutQuad", "InOutQuad", "InCubic", "OutCubic", "InOutCubic",
             "InSine", "OutSine", "InOutSine", "InExpo", "OutExpo", "InOutExpo", "InBack", "OutBack", "InOutBack",
             "OutBounce");

namespace platform::scene {

using core::Mathf::PI;

// Only the input is clamped. The Back curves leave 0..1 on purpose: InBack at t = 0.5 gives about
// -0.088, so setters of limited values must clamp for themselves.
float EaseValue(Ease ease, float t) {
  t = std::clamp(t, 0.f, 1.f);
  // c3 = c1 + 1 makes InBack end at c3 - c1 = 1; a larger c1 overshoots further.
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
  // Four parabolas, each shifted to the middle of its arc. As n equals d * d, the first reaches
  // exactly 1 at x = 1 / d, and the later ones start and end at 1 too, so the curve has no jumps.
  auto outBounce = [](float x) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (x < 1 / d) return n * x * x;
    if (x < 2 / d) {
      x -= 1.5f / d;
      return n * x * x + 0.75f;
    }
    if (x < 2.5f / d) {
      x -= 2.25f / d;
      return n * x * x + 0.9375f;
    }
    x -= 2.625f / d;
    return n * x * x + 0.984375f;
  };
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    // The InOut curves join two halves at t = 0.5, where both give 0.5; here t = 0.75 gives 1 -
    // 0.25 / 2 = 0.875.
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1 - std::pow(1 - t, 3.f);
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.f) / 2;
    case Ease::InSine: return 1 - std::cos(t * PI / 2);
    case Ease::OutSine: return std::sin(t * PI / 2);
    case Ease::InOutSine: return -(std::cos(PI * t) - 1) / 2;
    // The power is about 0.001 at t = 0, not 0, so the exponential curves return their end points
    // explicitly.
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.f, 10 * t - 10);
    case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.f, 20 * t - 10) / 2 : (2 - std::pow(2.f, -20 * t + 10)) / 2;
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: return 1 + c3 * std::pow(t - 1, 3.f) + c1 * std::pow(t - 1, 2.f);
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    case Ease::OutBounce: return outBounce(t);
  }
  return t;
}

// --- adding --------------------------------------------------------------------------

namespace {

// Interpolation that lands exactly on the target at the end (k == 1) and lets
// overshooting easings go past it.
template <class T, class Mix>
auto Mover(std::function<T()> get, std::function<void(T)> set, T target, Mix mix) {
  // Begin writes the start value and apply reads it, and both closures are copied around, so it
  // lives in shared storage.
  auto start = std::make_shared<T>();
  std::function<void()> begin = [get, start] { *start = get(); };
  // For a move from 2 to 10, k = 1.1 gives 10.8, while k = 1 sets 10 itself without rounding from
  // the mix.
  std::function<void(float)> apply = [set, start, target, mix](float k) { set(k == 1 ? target : mix(*start, target, k)); };
  return std::pair(begin, apply);
}

}  // namespace

TweenId Tweener::Add(const engine::Object* owner, std::string_view property, float duration, TweenOptions& options,
                     std::function<void()> begin, std::function<void(float)> apply) {
  // Must come before the new tween is listed, or it would cancel itself. Tweens without an owner
  // or a property name are not replaced this way.
  if (owner && !property.empty()) CancelAll(owner, property);
  auto tween = std::make_unique<Tween>();
  tween->id = nextId_++;
  if (owner) {
    tween->owner.Reset(const_cast<engine::Object*>(owner));
    // Once the owner is destroyed its reference reads as null, so this flag is what tells a dead
    // owner from none at all.
    tween->hasOwner = true;
  }
  tween->property = std::string(property);
  tween->duration = std::max(duration, 0.f);
  tween->delay = std::max(options.delay, 0.f);
  tween->unscaled = options.unscaledTime;
  tween->ease = options.ease;
  tween->begin = std::move(begin);
  tween->apply = std::move(apply);
  tween->onComplete = std::move(options.onComplete);
  TweenId id = tween->id;
  Tween& t = *tween;
  tweens_.push_back(std::move(tween));
  // Without a delay the start value is read during this call. With no duration either, the target
  // is set and onComplete runs before the caller has the id.
  if (t.delay <= 0) {
    t.begin();
    t.started = true;
    if (t.duration <= 0) Finish(t);
  }
  return id;
}

TweenId Tweener::To(const engine::Object* owner, std::string_view property, std::function<float()> get,
                    std::function<void(float)> set, float target, float duration, TweenOptions options) {
  auto [begin, apply] = Mover<float>(std::move(get), std::move(set), target,
                                     [](float a, float b, float k) { return a + (b - a) * k; });
  return Add(owner, property, duration, options, begin, apply);
}

TweenId Tweener::To(const engine::Object* owner, std::string_view property, std::function<Color()> get,
                    std::function<void(Color)> set, Color target, float duration, TweenOptions options) {
  // The channels are mixed without clamping, so an overshooting easing can push them past the two
  // colours.
  auto [begin, apply] = Mover<Color>(std::move(get), std::move(set), target, [](Color a, Color b, float k) {
    return Color(a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k);
  });
  return Add(owner, property, duration, options, begin, apply);
}

TweenId Tweener::To(const engine::Object* owner, std::string_view property, std::function<Vector3()> get,
                    std::function<void(Vector3)> set, Vector3 target, float duration, TweenOptions options) {
  auto [begin, apply] = Mover<Vector3>(std::move(get), std::move(set), target,
                                       [](Vector3 a, Vector3 b, float k) { return Vector3::LerpUnclamped(a, b, k); });
  return Add(owner, property, duration, options, begin, apply);
}

TweenId Tweener::To(const engine::Object* owner, std::string_view property, std::function<Vector2()> get,
                    std::function<void(Vector2)> set, Vector2 target, float duration, TweenOptions options) {
  auto [begin, apply] = Mover<Vector2>(std::move(get), std::move(set), target,
                                       [](Vector2 a, Vector2 b, float k) { return a + (b - a) * k; });
  return Add(owner, property, duration, options, begin, apply);
}

TweenId Tweener::AudioVolume(AudioSource& s, float target, float duration, TweenOptions options) {
  // The clamp holds the volume in 0..1 under overshooting easings. The closures keep a plain
  // reference to the source; making it the owner ends the tween before they are called on a
  // destroyed one.
  return To(
      &s, "volume", [&s] { return s.volume; }, [&s](float v) { s.volume = std::clamp(v, 0.f, 1.f); }, target,
      duration, std::move(options));
}

TweenId Tweener::AudioPitch(AudioSource& s, float target, float duration, TweenOptions options) {
  return To(
      &s, "pitch", [&s] { return s.pitch; }, [&s](float v) { s.pitch = v; }, target, duration, std::move(options));
}

TweenId Tweener::LocalPosition(engine::Transform& t, Vector3 target, float duration, TweenOptions options) {
  return To(
      &t, "localPosition", [&t] { return t.localPosition(); }, [&t](Vector3 v) { t.SetLocalPosition(v); }, target,
      duration, std::move(options));
}

TweenId Tweener::LocalScale(engine::Transform& t, Vector3 target, float duration, TweenOptions options) {
  return To(
      &t, "localScale", [&t] { return t.localScale(); }, [&t](Vector3 v) { t.SetLocalScale(v); }, target, duration,
      std::move(options));
}

TweenId Tweener::LightIntensity(Light& light, float target, float duration, TweenOptions options) {
  // Intensity has a floor of 0 but no ceiling, so an overshoot above the target shows.
  return To(
      &light, "intensity", [&light] { return light.intensity; },
      [&light](float v) { light.intensity = std::max(v, 0.f); }, target, duration, std::move(options));
}

TweenId Tweener::MaterialColor(const engine::Object* owner, std::shared_ptr<Material> m, std::string property,
                               Color target, float duration, TweenOptions options) {
  // 0 is never a real id, as numbering starts at 1. The closures share ownership of the material.
  // The property key leaves the material out, so two materials of one owner tweened on the same
  // property replace each other.
  if (!m) return 0;
  return To(
      owner, "material:" + property, [m, property] { return m->GetColor(property); },
      [m, property](Color c) { m->SetColor(property, c); }, target, duration, std::move(options));
}

TweenId Tweener::MaterialFloat(const engine::Object* owner, std::shared_ptr<Material> m, std::string property,
                               float target, float duration, TweenOptions options) {
  if (!m) return 0;
  return To(
      owner, "material:" + property, [m, property] { return m->GetFloat(property); },
      [m, property](float v) { m->SetFloat(property, v); }, target, duration, std::move(options));
}

// --- control ----------------------------------------------------------------------------

Tweener::Tween* Tweener::Find(TweenId id) {
  // Ended tweens stay listed until AfterFrame erases them, so done ones count as absent.
  for (auto& t : tweens_)
    if (t->id == id && !t->done) return t.get();
  return nullptr;
}

const Tweener::Tween* Tweener::Find(TweenId id) const {
  for (const auto& t : tweens_)
    if (t->id == id && !t->done) return t.get();
  return nullptr;
}

bool Tweener::IsActive(TweenId id) const {
  const Tween* t = Find(id);
  // An owner may have gone since the last frame without the tween being marked done yet.
  return t && Alive(*t);
}

bool Tweener::Cancel(TweenId id) {
  Tween* t = Find(id);
  if (!t) return false;
  t->done = true;
  return true;
}

void Tweener::Finish(Tween& t) {
  if (t.done) return;
  // Set before any callback runs, so a Complete or Cancel of this id from inside one finds nothing
  // and the completion cannot run twice.
  t.done = true;
  // With the owner gone, neither the setter nor onComplete is called.
  if (!Alive(t)) return;
  // A tween completed during its delay has not begun, so begin runs first to keep the order of
  // begin before apply.
  if (!t.started) t.begin();
  t.apply(1);
  if (t.onComplete) t.onComplete();
}

bool Tweener::Complete(TweenId id) {
  Tween* t = Find(id);
  if (!t) return false;
  Finish(*t);
  return true;
}

int Tweener::CancelAll(const engine::Object* owner, std::string_view property) {
  int n = 0;
  for (auto& t : tweens_)
    if (!t->done && t->hasOwner && t->owner.get() == owner && (property.empty() || t->property == property)) {
      t->done = true;
      ++n;
    }
  return n;
}

int Tweener::CompleteAll(const engine::Object* owner, std::string_view property) {
  // Ids are gathered first because completions may add tweens, which would invalidate the
  // iterators. A tween that an earlier completion ends is skipped by Complete but still counted.
  std::vector<TweenId> ids;
  for (auto& t : tweens_)
    if (!t->done && t->hasOwner && t->owner.get() == owner && (property.empty() || t->property == property))
      ids.push_back(t->id);
  for (TweenId id : ids) Complete(id);
  return static_cast<int>(ids.size());
}

size_t Tweener::activeCount() const {
  return std::count_if(tweens_.begin(), tweens_.end(), [this](const auto& t) { return !t->done && Alive(*t); });
}

void Tweener::AfterFrame() {
  const engine::Time& time = engine_.time();
  // Tweens added by a completion start next frame.
  for (size_t i = 0, n = tweens_.size(); i < n; ++i) {
    Tween& t = *tweens_[i];
    if (t.done) continue;
    if (!Alive(t)) {
      t.done = true;
      continue;
    }
    float dt = t.unscaled ? time.unscaledDeltaTime : time.deltaTime;
    if (!t.started) {
      t.delay -= dt;
      if (t.delay > 0) continue;
      // With 0.01 s of delay left and a 0.016 s frame, the tween starts 0.006 s in, so chained
      // delays do not drift by part of a frame.
      dt = -t.delay;  // the part of this frame after the delay
      t.begin();
      t.started = true;
    }
    t.elapsed += dt;
    // Also catches a delayed tween with zero duration, before the division below.
    if (t.elapsed >= t.duration) {
      Finish(t);
      continue;
    }
    // 0.1 s into a 0.4 s OutQuad tween, t is 0.25 and the applied progress 0.4375.
    t.apply(EaseValue(t.ease, t.elapsed / t.duration));
  }
  // Erasing waits until the loop is over, since callbacks and indexes still refer to the entries
  // during it.
  std::erase_if(tweens_, [](const auto& t) { return t->done; });
}

}  // namespace platform::scene
