/*
 * Checks sound and particles by their numbers, with no audio device or display. Clips are loaded
 * or generated by name and played by a source, and the voices handed over each frame are caught by
 * a recording output put in place of the real one. Particle systems are stepped in ticks of 0.125
 * s and their counts compared with rate, lifetime and duration. The times build on each other
 * within a test, so the order and number of frames matter.
 */
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Audio.h"
#include "platform/scene/ParticleSystem.h"

using namespace platform::scene;
using platform::core::Color;

namespace {

class AudioTest : public SceneTest {
 protected:
  AudioSource& Source(const std::string& clip) {
    auto& source = engine().CreateGameObject("Speaker").AddComponent<AudioSource>();
    source.SetClip(engine().Service<AudioClips>().Get(clip));
    return source;
  }
};

// Records what it is handed.
class RecordingOutput : public AudioOutput {
 public:
  // The list is copied so that a test can read it after the frame. It replaces the previous one,
  // so `voices` holds just the latest frame.
  void Submit(const std::vector<AudioVoice>& v, platform::core::Vector3, platform::core::Quaternion) override {
    voices = v;
    ++frames;
  }
  std::vector<AudioVoice> voices;
  int frames = 0;
};

TEST_F(AudioTest, ClipsComeFromWaveFilesOrGeneratorsAndBadOnesAreReported) {
  auto& clips = engine().Service<AudioClips>();
  std::string error;
  auto beep = clips.Get("Sounds/Beep", error);
  ASSERT_TRUE(beep) << error;
  EXPECT_EQ(beep->channels, 1);
  EXPECT_EQ(beep->frequency, 22050);
  EXPECT_NEAR(beep->length(), 0.1f, 1e-4f);
  // Samples are floats scaled by 32768, so this sine with an amplitude of 12000 peaks at about
  // 0.366.
  EXPECT_NEAR(beep->samples[25], 12000 * std::sin(2 * 3.14159265f * 440 * 25 / 22050) / 32768, 1e-3f);

  auto tone = clips.Get("tone:440:0.5", error);
  ASSERT_TRUE(tone) << error;
  EXPECT_NEAR(tone->length(), 0.5f, 1e-3f);
  EXPECT_EQ(tone->samples.front(), 0) << "faded in: no click";
  EXPECT_TRUE(clips.Get("noise:0.2", error));

  EXPECT_FALSE(clips.Get("Sounds/Truncated", error));
  EXPECT_NE(error.find("Sounds/Truncated: "), std::string::npos) << error;
  // A tone needs a frequency and a length; this name has no length.
  EXPECT_FALSE(clips.Get("tone:440", error));
  EXPECT_NE(error.find("malformed generated clip \"tone:440\""), std::string::npos) << error;
  EXPECT_FALSE(clips.Get("Sounds/Nope", error));
}

TEST_F(AudioTest, SourcePlaysStopsLoopsAndLayersOneShotsHeadless) {
  // The audio system takes ownership through the unique_ptr. The reference stays usable only while
  // the system keeps this output.
  auto& output = *new RecordingOutput;
  engine().Service<AudioSystem>().SetOutput(std::unique_ptr<AudioOutput>(&output));
  AudioSource& source = Source("tone:220:0.5");
  source.volume = 0.5f;
  source.Play();
  EXPECT_TRUE(source.isPlaying());
  Frames(2, 0.125f);
  EXPECT_FLOAT_EQ(source.time(), 0.25f);
  ASSERT_EQ(output.voices.size(), 1u);
  EXPECT_FLOAT_EQ(output.voices[0].volume, 0.5f);

  // The shot's own 0.5 is multiplied by the source's volume of 0.5, which gives the 0.25 below. It
  // is a second voice beside the main clip, which plays on.
  source.PlayOneShot(engine().Service<AudioClips>().Get("tone:880:0.2"), 0.5f);
  Frames(1, 0.125f);
  EXPECT_EQ(output.voices.size(), 2u);
  EXPECT_FLOAT_EQ(output.voices[1].volume, 0.25f);
  Frames(1, 0.125f);
  EXPECT_EQ(source.oneShotCount(), 0) << "the 0.2 s shot is over";
  Frames(1, 0.125f);
  EXPECT_FALSE(source.isPlaying()) << "a clip without loop ends";
  EXPECT_TRUE(output.voices.empty());

  source.loop = true;
  source.pitch = 2;
  source.Play();
  // 3 * 0.125 * 2 = 0.75 s, and wrapping at the clip's 0.5 s leaves the 0.25 checked below.
  Frames(3, 0.125f);  // 0.75 s of clip at double speed
  EXPECT_TRUE(source.isPlaying());
  EXPECT_FLOAT_EQ(source.time(), 0.25f);
  source.Stop();
  EXPECT_FALSE(source.isPlaying());
  EXPECT_GT(output.frames, 0);
}

TEST_F(AudioTest, TemplateSourcePlaysOnAwakeWithItsNamedClip) {
  std::string error;
  ASSERT_TRUE(engine().resources().AddTemplate("Siren", R"({"components": [
      {"type": "AudioSource", "clip": "square:300:1", "playOnAwake": true, "loop": true, "spatialBlend": 1}]})",
                                               error))
      << error;
  // Nobody calls Play and no frame runs: creating the object is enough to start the sound.
  auto* source = engine().Instantiate("Siren", {}, {})->GetComponent<AudioSource>();
  EXPECT_TRUE(source->isPlaying());
  EXPECT_EQ(source->clip()->name, "square:300:1");
  EXPECT_FLOAT_EQ(source->spatialBlend, 1);
}

class ParticleTest : public SceneTest {
 protected:
  ParticleSystem& System() {
    auto& ps = engine().CreateGameObject("Sparks").AddComponent<ParticleSystem>();
    // Stopping and clearing first lets the settings below take hold before anything is emitted; a
    // test starts the system itself with Play.
    ps.Stop(ParticleStopBehavior::StopEmittingAndClear);
    ps.rateOverTime = 20;
    ps.startLifetime = 1;
    ps.startColor = Color::red();
    ps.startSpeed = 2;
    return ps;
  }
};

TEST_F(ParticleTest, EmitsAtItsRateAgesParticlesOutAndStopsEmitting) {
  ParticleSystem& ps = System();
  EXPECT_FALSE(ps.isPlaying());
  ps.Play();
  Frames(4, 0.125f);  // 0.5 s at 20 per second
  EXPECT_EQ(ps.particleCount(), 10);
  for (const Particle& p : ps.particles()) {
    EXPECT_EQ(p.color, Color::red());
    EXPECT_NEAR(p.velocity.magnitude(), 2, 1e-4f);
  }
  Frames(8, 0.125f);  // lives of 1 s: the count levels off at rate x lifetime
  EXPECT_EQ(ps.particleCount(), 20);

  ps.startColor = Color::green();  // the attach effect's colour change
  // A plain Stop ends emission but leaves living particles to age out. Nine ticks are 1.125 s,
  // longer than the 1 s life of the youngest.
  ps.Stop();
  EXPECT_FALSE(ps.isPlaying());
  EXPECT_FALSE(ps.isStopped()) << "the last particles still live";
  Frames(9, 0.125f);
  EXPECT_EQ(ps.particleCount(), 0);
  EXPECT_TRUE(ps.isStopped());
  // Emit works on a stopped system, and its particles take the start colour set at that moment.
  ps.Emit(3);
  EXPECT_EQ(ps.particles().back().color, Color::green());
}

TEST_F(ParticleTest, NonLoopingBurstEndsByItselfAndReplaysTheSameWay) {
  auto run = [this](uint32_t seed) {
    auto game = MakeEngine("replay");
    // Seeded before the system exists, so every random draw it makes follows from the seed.
    game->random().InitState(seed);
    auto& ps = game->CreateGameObject("Blast").AddComponent<ParticleSystem>();
    ps.Stop(ParticleStopBehavior::StopEmittingAndClear);
    ps.looping = false;
    ps.duration = 0.25f;
    ps.rateOverTime = 0;
    ps.bursts = {{0, 30}};
    ps.startLifetime = 0.5f;
    ps.shape = ParticleShape::Sphere;
    ps.Play();
    std::vector<float> xs;
    // The burst is due at time 0 and comes out during Play, so the positions can be read before
    // the first tick.
    for (const Particle& p : ps.particles()) xs.push_back(p.position.x);
    // Five ticks are 0.625 s, past both the 0.25 s duration and the 0.5 s life.
    for (int i = 0; i < 5; ++i) game->Tick(0.125f);
    EXPECT_FALSE(ps.isPlaying());
    EXPECT_EQ(ps.particleCount(), 0);
    return xs;
  };
  auto first = run(7);
  EXPECT_EQ(first.size(), 30u);
  // The second run has an engine of its own, and the positions must match exactly, not just
  // nearly.
  EXPECT_EQ(run(7), first) << "the same seed, the same particles";
}

}  // namespace
