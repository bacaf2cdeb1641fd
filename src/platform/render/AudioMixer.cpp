/*
 * Turns the game's list of voices into blocks of stereo samples. Submit matches each voice to a
 * playing entry by id and source and sets its target gains; Mix advances the clip positions,
 * glides the gains towards those targets and drops entries that are done. Both hold the same mutex
 * while they touch the playing list, since they run on different threads.
 */
#include "platform/render/AudioMixer.h"

#include <algorithm>
#include <cmath>

namespace platform::render {

using core::Quaternion;
using core::Vector3;

void AudioMixer::Gains(const scene::AudioVoice& voice, Vector3 listenerPosition, Quaternion listenerRotation,
                       float& left, float& right) {
  const float blend = std::clamp(voice.spatialBlend, 0.f, 1.f);
  const float volume = std::max(voice.volume, 0.f);
  float attenuation = 1, pan = 0;
  if (blend > 0) {
    Vector3 offset = voice.position - listenerPosition;
    float distance = offset.magnitude();
    float minDistance = std::max(voice.minDistance, 1e-3f);
    if (distance > std::max(voice.maxDistance, minDistance)) attenuation = 0;
    else if (distance > minDistance) attenuation = minDistance / distance;
    // Right on top of the listener there is no direction to divide out, so the pan stays centred.
    if (distance > 1e-4f) pan = Vector3::Dot(offset / distance, listenerRotation * Vector3::right());
  }
  // With minDistance 1 and distance 4 the attenuation is 0.25; a blend of 0.5 then gives 0.625 of
  // the volume.
  float gain = volume * (1 - blend + blend * attenuation);
  // Equal-power panning; a centred sound has each side at 1/sqrt(2) of the
  // flat level, so a flat voice is not quieter than a centred positioned one.
  float angle = (blend * pan + 1) * 0.25f * core::Mathf::PI;
  float flat = 1.f / std::sqrt(2.f);
  // Fully blended and straight to the right, the angle is PI / 2: left is about 0 and right about
  // 1.41 times the gain.
  left = gain * std::cos(angle) / flat;
  right = gain * std::sin(angle) / flat;
}

void AudioMixer::Submit(const std::vector<scene::AudioVoice>& voices, Vector3 listenerPosition,
                        Quaternion listenerRotation) {
  std::lock_guard lock(mutex_);
  for (Playing& p : playing_) p.submitted = false;
  for (const scene::AudioVoice& v : voices) {
    // An empty clip must not enter the list: a looping one would have Mix take the position modulo
    // zero.
    if (!v.clip || v.clip->frames() == 0) continue;
    auto it = std::find_if(playing_.begin(), playing_.end(),
                           [&](const Playing& p) { return p.voice.id == v.id && p.voice.source == v.source; });
    if (it == playing_.end()) {
      Playing p;
      p.voice = v;
      p.position = static_cast<double>(v.time) * v.clip->frequency;
      Gains(v, listenerPosition, listenerRotation, p.targetLeft, p.targetRight);
      p.left = p.targetLeft;
      p.right = p.targetRight;
      playing_.push_back(p);
      continue;
    }
    Playing& p = *it;
    // A jump of more than a quarter second is a seek, not drift between the
    // game's clock and the device's.
    double submitted = static_cast<double>(v.time) * v.clip->frequency;
    if (p.voice.clip != v.clip || std::abs(submitted - p.position) > 0.25 * v.clip->frequency) {
      p.position = submitted;
      p.finished = false;
    }
    p.voice = v;
    p.submitted = true;
    // A voice that returns during its fade climbs back from the gain it had reached.
    p.fadingOut = false;
    Gains(v, listenerPosition, listenerRotation, p.targetLeft, p.targetRight);
  }
  for (Playing& p : playing_)
    if (!p.submitted) {
      p.fadingOut = true;
      p.targetLeft = p.targetRight = 0;
    }
}

int AudioMixer::playingCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(playing_.size());
}

void AudioMixer::Mix(float* out, int frames) {
  std::fill(out, out + static_cast<size_t>(frames) * 2, 0.f);
  std::lock_guard lock(mutex_);
  // Gains glide to their targets over about 5 ms.
  const float glide = 1.f / std::max(1.f, sampleRate_ * 0.005f);
  for (Playing& p : playing_) {
    if (p.finished) continue;
    const scene::AudioClip& clip = *p.voice.clip;
    const int length = clip.frames();
    const int channels = std::max(clip.channels, 1);
    // A 44100 Hz clip at pitch 1 on a 48000 Hz device moves 0.91875 clip frames per output frame.
    const double step = static_cast<double>(clip.frequency) * std::max(p.voice.pitch, 0.f) / sampleRate_;
    for (int i = 0; i < frames; ++i) {
      if (p.position >= length) {
        if (!p.voice.loop) {
          p.finished = true;
          break;
        }
        // Keeps the overshoot, so the loop stays in time: 1000.5 in a clip of 1000 frames becomes
        // 0.5.
        p.position = std::fmod(p.position, static_cast<double>(length));
      }
      int index = static_cast<int>(p.position);
      float t = static_cast<float>(p.position - index);
      int next = index + 1 < length ? index + 1 : (p.voice.loop ? 0 : index);
      auto sample = [&](int frame, int channel) {
        // A mono clip feeds both sides from its one channel; channels past the second are not
        // heard.
        return clip.samples[static_cast<size_t>(frame) * channels + std::min(channel, channels - 1)];
      };
      float l = sample(index, 0) + (sample(next, 0) - sample(index, 0)) * t;
      float r = sample(index, 1) + (sample(next, 1) - sample(index, 1)) * t;
      p.left += std::clamp(p.targetLeft - p.left, -glide, glide);
      p.right += std::clamp(p.targetRight - p.right, -glide, glide);
      out[i * 2] += l * p.left;
      out[i * 2 + 1] += r * p.right;
      p.position += step;
    }
  }
  std::erase_if(playing_, [](const Playing& p) {
    // The gain lands on exactly 0 because the last glide step adds the whole remaining difference.
    // A clip that ends in mid-fade never gets there, so the finished test below removes it.
    bool silent = p.fadingOut && p.left == 0 && p.right == 0;
    return silent || (p.finished && !p.submitted);
  });
  for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
}

}  // namespace platform::render
