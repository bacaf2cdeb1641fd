/*
 * Checks tweens by starting them on audio sources, materials and transforms and then stepping the
 * engine by fixed frame times. The value is compared between steps, so the expected numbers follow
 * from elapsed time over duration, mostly with linear easing to keep them simple. Beyond the plain
 * run, the tests settle what ends a tween: reaching its target, being replaced, cancelled or
 * completed, or losing its owner.
 */
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Material.h"
#include "platform/scene/Tweener.h"

using namespace platform::scene;
using platform::core::Color;
using platform::core::Vector3;

namespace {

class TweenerTest : public SceneTest {
 protected:
  Tweener& tweens() { return engine().Service<Tweener>(); }
  AudioSource& Source() { return engine().CreateGameObject("Jetpack").AddComponent<AudioSource>(); }
};

TEST_F(TweenerTest, TweenReachesItsTargetExactlyAfterItsDurationOfFixedTicks) {
  AudioSource& audio = Source();
  audio.pitch = 1;
  int completed = 0;
  TweenOptions linear;
  linear.ease = Ease::Linear;
  linear.onComplete = [&] { ++completed; };
  TweenId id = tweens().AudioPitch(audio, 1.4f, 0.4f, linear);
  Frames(1, 0.1f);
  // From 1 to 1.4 over 0.4 s, each tick of 0.1 s adds 0.1: 1.1 after one tick and 1.3 after three.
  EXPECT_NEAR(audio.pitch, 1.1f, 1e-5f);
  Frames(2, 0.1f);
  EXPECT_NEAR(audio.pitch, 1.3f, 1e-5f);
  EXPECT_TRUE(tweens().IsActive(id));
  Frames(1, 0.1f);
  // An exact comparison: the last step must land on the target itself, not on a sum of steps with
  // rounding error.
  EXPECT_EQ(audio.pitch, 1.4f);
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(tweens().IsActive(id));
  Frames(3, 0.1f);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(audio.pitch, 1.4f);
}

TEST_F(TweenerTest, EasingsStartAtZeroEndAtOneAndShapeTheMiddle) {
  // The loop runs over the enum's values up to OutBounce; an easing declared after it would go
  // unchecked.
  for (int e = 0; e <= static_cast<int>(Ease::OutBounce); ++e) {
    SCOPED_TRACE(e);
    EXPECT_NEAR(EaseValue(static_cast<Ease>(e), 0), 0, 1e-3f);
    EXPECT_NEAR(EaseValue(static_cast<Ease>(e), 1), 1, 1e-5f);
  }
  EXPECT_FLOAT_EQ(EaseValue(Ease::InQuad, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(EaseValue(Ease::OutQuad, 0.5f), 0.75f);
  EXPECT_GT(EaseValue(Ease::OutBack, 0.7f), 1) << "overshoots";
  // The curve is made of parabolas: at 0.5 it is 7.5625 * (0.5 - 1.5/2.75)^2 + 0.75 = 0.765625.
  EXPECT_NEAR(EaseValue(Ease::OutBounce, 0.5f), 0.765625f, 1e-5f);
  EXPECT_NEAR(EaseValue(Ease::OutBounce, 0.9f), 0.988125f, 1e-5f);
  EXPECT_FLOAT_EQ(EaseValue(Ease::Linear, 2), 1) << "clamped";
}

TEST_F(TweenerTest, ANewTweenOfTheSamePropertyReplacesTheRunningOne) {
  // The jetpack: thrust then idle again before the thrust tween ended.
  AudioSource& audio = Source();
  audio.volume = 0;
  TweenOptions linear;
  linear.ease = Ease::Linear;
  TweenId up = tweens().AudioVolume(audio, 1, 0.6f, linear);
  Frames(2, 0.1f);
  // The volume has reached about a third by now, and the new tween leads from there down to 0.
  TweenId down = tweens().AudioVolume(audio, 0, 0.7f, linear);
  EXPECT_FALSE(tweens().IsActive(up));
  for (int i = 0; i < 10; ++i) Frames(1, 0.1f);
  EXPECT_EQ(audio.volume, 0) << "the older tween does not pull the volume back up";
  EXPECT_FALSE(tweens().IsActive(down));

  // Other properties of the same owner run side by side.
  tweens().AudioVolume(audio, 1, 0.2f);
  tweens().AudioPitch(audio, 2, 0.2f);
  EXPECT_EQ(tweens().activeCount(), 2u);
}

TEST_F(TweenerTest, CancelLeavesTheValueCompleteJumpsAndADestroyedOwnerEndsItsTweens) {
  AudioSource& audio = Source();
  audio.volume = 0;
  TweenOptions linear;
  linear.ease = Ease::Linear;
  bool done = false;
  linear.onComplete = [&] { done = true; };
  TweenId id = tweens().AudioVolume(audio, 1, 1, linear);
  Frames(1, 0.25f);
  EXPECT_TRUE(tweens().Cancel(id));
  EXPECT_FALSE(tweens().Cancel(id));
  Frames(2, 0.25f);
  // A quarter of the second had passed at the cancel, and the two later frames must not move the
  // value or run the callback.
  EXPECT_FLOAT_EQ(audio.volume, 0.25f);
  EXPECT_FALSE(done);

  id = tweens().AudioVolume(audio, 0.8f, 1, linear);
  EXPECT_TRUE(tweens().Complete(id));
  // Complete writes the target and runs the callback immediately, with no frame needed.
  EXPECT_EQ(audio.volume, 0.8f);
  EXPECT_TRUE(done);

  // Colour of a material owned by an object that goes away.
  auto& lamp = engine().CreateGameObject("Lamp");
  auto material = std::make_shared<Material>();
  material->SetColor(Color::black());
  tweens().MaterialColor(&lamp, material, "_Color", Color::white(), 1, linear);
  Frames(2, 0.25f);  // frames longer than a third of a second are cut short
  EXPECT_NEAR(material->color().r, 0.5f, 1e-5f);
  engine().Destroy(&lamp);
  Frames(1, 0.25f);  // destroyed at the end of this frame
  Frames(2, 0.25f);
  EXPECT_EQ(tweens().activeCount(), 0u);
  // The tween still advances in the frame that destroys its owner, from 0.5 to 0.75, and then
  // stops. The test's own pointer keeps the material alive to be read.
  EXPECT_NEAR(material->color().r, 0.75f, 1e-5f);
}

TEST_F(TweenerTest, DelayedTweenReadsItsStartWhenItBegins) {
  auto& go = engine().CreateGameObject("Crate");
  TweenOptions options;
  options.ease = Ease::Linear;
  options.delay = 0.5f;
  tweens().LocalPosition(go.transform(), {10, 0, 0}, 1, options);
  go.transform().SetLocalPosition({2, 0, 0});
  Frames(1, 0.25f);
  EXPECT_EQ(go.transform().localPosition(), Vector3(2, 0, 0));
  Frames(1, 0.25f);  // delay over; starts from 2
  Frames(2, 0.25f);
  // Half of the way from 2 to 10 is 6; a start read at creation, before the crate was moved, would
  // give 5.
  EXPECT_TRUE(platform::core::Approximately(go.transform().localPosition(), {6, 0, 0}));
}

}  // namespace
