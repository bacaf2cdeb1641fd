// The mixer behind SDL's audio device: gains from volume, distance and side,
// pitch, looping, ends and fades, checked on the mixed samples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/render/AudioMixer.h"

using namespace platform;
using core::Quaternion;
using core::Vector3;
using render::AudioMixer;
using scene::AudioClip;
using scene::AudioVoice;

namespace {

// Checks how voices become stereo samples, using small mono clips whose values are known in
// advance. Ramp makes each sample tell its place in the clip, VoiceOf wraps a clip into a voice,
// and MixFrames pulls frames from a mixer into a fresh buffer. The gain test calls the static
// Gains directly; the others Submit the full list of voices and then Mix, in that order. A mixer
// keeps its voices between calls, so a sound missing from the next list fades out instead of being
// cut.
std::shared_ptr<const AudioClip> Ramp(int frames, int frequency = 1000) {
  AudioClip clip = AudioClip::Create("ramp", frames, 1, frequency);
  for (int i = 0; i < frames; ++i) clip.samples[i] = static_cast<float>(i) / frames;
  return std::make_shared<const AudioClip>(clip);
}

AudioVoice VoiceOf(std::shared_ptr<const AudioClip> clip, int64_t id = 1) {
  AudioVoice v;
  v.source = 7;
  v.id = id;
  v.clip = std::move(clip);
  return v;
}

std::vector<float> MixFrames(AudioMixer& mixer, int frames) {
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  mixer.Mix(out.data(), frames);
  return out;
}

}  // namespace

// Positioned gain is minDistance / distance, then split by side: at {3, 0, 0} it is 1/3, times the
// square root of 2 on the near side, about 0.471. Blend 0.5 at 4 m averages the flat 1 and the
// positioned 0.25 into 0.625.
TEST(AudioMixer, GainFollowsVolumeDistanceAndTheListenersSides) {
  const float flat = 1.f, side = std::sqrt(2.f);
  struct Case {
    const char* what;
    float blend, volume;
    Vector3 position;
    Quaternion listener;
    float left, right;
  } cases[] = {
      {"flat voices ignore distance", 0, 0.5f, {100, 0, 0}, {}, 0.5f, 0.5f},
      {"centred within minDistance", 1, 1, {0, 0, 1}, {}, flat, flat},
      {"minDistance over distance", 1, 1, {0, 0, 4}, {}, 0.25f, 0.25f},
      {"silent past maxDistance", 1, 1, {0, 0, 600}, {}, 0, 0},
      {"on the listener's right", 1, 1, {3, 0, 0}, {}, 0, side / 3},
      {"behind a turned listener, the right is the left", 1, 1, {3, 0, 0}, Quaternion::Euler(0, 180, 0), side / 3, 0},
      {"half positioned, half flat", 0.5f, 1, {0, 0, 4}, {}, 0.625f, 0.625f},
  };
  for (const Case& c : cases) {
    AudioVoice v = VoiceOf(Ramp(10));
    v.spatialBlend = c.blend;
    v.volume = c.volume;
    v.position = c.position;
    v.minDistance = 1;
    v.maxDistance = 500;
    // No case expects -1, so an output that Gains leaves unset fails the check.
    float left = -1, right = -1;
    AudioMixer::Gains(v, {0, 0, 0}, c.listener, left, right);
    EXPECT_NEAR(left, c.left, 1e-4f) << c.what;
    EXPECT_NEAR(right, c.right, 1e-4f) << c.what;
  }
}

TEST(AudioMixer, PitchSpeedsPlaybackAndLoopsWrap) {
  struct Case {
    float pitch;
    bool loop;
    std::vector<float> left;  // the first mixed frames
  } cases[] = {
      {1, false, {0, 0.25f, 0.5f, 0.75f, 0, 0}},
      {2, false, {0, 0.5f, 0, 0, 0, 0}},
      {1, true, {0, 0.25f, 0.5f, 0.75f, 0, 0.25f}},
      {0.5f, false, {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f}},
  };
  for (const Case& c : cases) {
    // Mixer and clip both run at 1000 Hz, so one mixed frame advances the clip by exactly pitch
    // samples. At 0.5 the odd frames fall between two samples: 0.125 is halfway from 0 to 0.25.
    AudioMixer mixer(1000);
    AudioVoice v = VoiceOf(Ramp(4));
    v.pitch = c.pitch;
    v.loop = c.loop;
    mixer.Submit({v}, {}, {});
    std::vector<float> out = MixFrames(mixer, 6);
    for (size_t i = 0; i < c.left.size(); ++i) {
      EXPECT_NEAR(out[i * 2], c.left[i], 1e-5f) << "pitch " << c.pitch << " loop " << c.loop << " frame " << i;
      EXPECT_NEAR(out[i * 2 + 1], c.left[i], 1e-5f);
    }
  }
}

TEST(AudioMixer, SoundsStopWithoutClicksAndEndedOnesDoNotStartAgain) {
  AudioMixer mixer(1000);
  AudioClip tone = AudioClip::Create("dc", 2000, 1, 1000);
  for (float& s : tone.samples) s = 0.8f;
  AudioVoice v = VoiceOf(std::make_shared<const AudioClip>(tone));
  mixer.Submit({v}, {}, {});
  MixFrames(mixer, 10);
  // No longer submitted: a short glide to silence, then the voice is gone.
  mixer.Submit({}, {}, {});
  std::vector<float> out = MixFrames(mixer, 20);
  float previous = 0.8f;
  for (int i = 0; i < 20; ++i) {
    EXPECT_LE(previous - out[i * 2], 0.8f / 4) << "a step of more than a quarter at frame " << i;
    previous = out[i * 2];
  }
  // Index 38 is the left sample of frame 19, the last one mixed.
  EXPECT_EQ(out[38], 0.f);
  EXPECT_EQ(mixer.playingCount(), 0);

  // A one-shot plays to its end once, even while the game still reports it
  // just before its end.
  AudioVoice shot = VoiceOf(Ramp(100), 2);
  mixer.Submit({shot}, {}, {});
  MixFrames(mixer, 150);
  // 0.09 s is frame 90 of 100. The 150 frames mixed above already ran past the end, so id 2 must
  // stay silent although the reported time lies before it.
  shot.time = 0.09f;
  mixer.Submit({shot}, {}, {});
  out = MixFrames(mixer, 20);
  for (float s : out) EXPECT_EQ(s, 0.f);

  // Two loud voices are clamped, not wrapped.
  AudioVoice a = VoiceOf(std::make_shared<const AudioClip>(tone), 3), b = VoiceOf(std::make_shared<const AudioClip>(tone), 4);
  // 0.8 + 0.8 makes 1.6, which must come out as 1.
  mixer.Submit({a, b}, {}, {});
  out = MixFrames(mixer, 4);
  EXPECT_FLOAT_EQ(out[0], 1.f);
}
