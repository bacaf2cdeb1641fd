/*
 * Collects the outlines an effect should draw and animates their line colours. Enabled outlines
 * arrive through the scene registry, while an effect can hold further ones of its own as weak
 * references; outlines() joins the two afresh on each call. The animation writes alpha into the
 * effect on the same object.
 */
#include "platform/scene/Effects.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/scene/Renderer.h"
#include "platform/scene/SceneFields.h"
#include "platform/scene/SceneRegistry.h"

namespace platform::scene {

void Outline::OnEnable() { engine().Service<SceneRegistry>().Add(this); }
void Outline::OnDisable() { engine().Service<SceneRegistry>().Remove(this); }
Renderer* Outline::renderer() const { return GetComponent<Renderer>(); }

std::vector<Outline*> OutlineEffect::outlines() const {
  std::vector<Outline*> out = engine().Service<SceneRegistry>().outlines();
  // An added outline that is also registered must appear once, hence the search in out; destroyed
  // or disabled ones are skipped but stay in added_.
  for (const auto& ref : added_)
    if (Outline* o = ref.get(); o && o->isActiveAndEnabled() && std::find(out.begin(), out.end(), o) == out.end())
      out.push_back(o);
  return out;
}

void OutlineEffect::AddOutline(Outline* outline) {
  if (!outline) return;
  for (const auto& ref : added_)
    if (ref.get() == outline) return;
  added_.emplace_back(outline);
}

void OutlineEffect::RemoveOutline(Outline* outline) {
  // Dead references are dropped in the same pass. An outline that is still registered keeps
  // showing up in outlines(), since only the effect's own list changes here.
  std::erase_if(added_, [outline](const engine::Ref<Outline>& ref) { return !ref || ref.get() == outline; });
}

void OutlineAnimation::Update() {
  auto* effect = GetComponent<OutlineEffect>();
  if (!effect || !effect->enabled()) return;
  // Wrapping at 1 keeps the phase small, so long runs lose no float precision.
  phase = std::fmod(phase + engine().time().deltaTime * speed, 1.f);
  // A cosine turned into 0..1: phase 0 gives 0, 0.25 gives 0.5 and 0.5 gives 1. With alphas 0.2 to
  // 1, phase 0.25 therefore yields 0.6.
  float wave = 0.5f - 0.5f * std::cos(phase * 2 * core::Mathf::PI);
  float alpha = minAlpha + (maxAlpha - minAlpha) * wave;
  // All three line colours get the same alpha, which overwrites whatever alpha was set on them
  // before.
  effect->lineColor0.a = effect->lineColor1.a = effect->lineColor2.a = alpha;
}

SANDBOX_COMPONENT(Outline) {
  t.Field("color", &Outline::color).Range(0, 2);
  t.Field("eraseRenderer", &Outline::eraseRenderer);
}

SANDBOX_COMPONENT(OutlineEffect) {
  t.Field("lineColor0", &OutlineEffect::lineColor0);
  t.Field("lineColor1", &OutlineEffect::lineColor1);
  t.Field("lineColor2", &OutlineEffect::lineColor2);
  t.Field("lineThickness", &OutlineEffect::lineThickness).NonNegative();
  t.Field("lineIntensity", &OutlineEffect::lineIntensity).NonNegative();
  t.Field("fillAmount", &OutlineEffect::fillAmount).Range(0, 1);
}

SANDBOX_COMPONENT(OutlineAnimation) {
  t.Field("speed", &OutlineAnimation::speed).NonNegative();
  t.Field("minAlpha", &OutlineAnimation::minAlpha).Range(0, 1);
  t.Field("maxAlpha", &OutlineAnimation::maxAlpha).Range(0, 1);
}

SANDBOX_COMPONENT(Bloom) {
  t.Field("intensity", &Bloom::intensity).NonNegative();
  t.Field("threshold", &Bloom::threshold).NonNegative();
  t.Field("softKnee", &Bloom::softKnee).Range(0, 1);
  t.Field("radius", &Bloom::radius).NonNegative();
}

}  // namespace platform::scene
