// The sound of one engine: mixes the voices the AudioSystem submits each frame
// (volume, pitch, distance attenuation and stereo position from the listener)
// into interleaved stereo. The windowed program plays it through SDL's audio
// device (Window installs it); tests call Mix directly.
//
// Voices play on in the audio thread between frames; a voice that is no
// longer submitted fades out over a few milliseconds (no click), and one whose
// submitted time jumps (a seek, a restart) follows it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/scene/Audio.h"

namespace platform::render {

class AudioMixer : public scene::AudioOutput {
 public:
  explicit AudioMixer(int sampleRate = 48000) : sampleRate_(sampleRate) {}

  int sampleRate() const { return sampleRate_; }
  // From the main thread, after each frame.
  void Submit(const std::vector<scene::AudioVoice>& voices, core::Vector3 listenerPosition,
              core::Quaternion listenerRotation) override;
  // From the audio thread: the next `frames` stereo frames (left, right, ...),
  // overwriting `out`; samples are clamped to -1..1.
  void Mix(float* out, int frames);
  int playingCount();

  // The gain of a voice heard by a listener: the source's volume, scaled by
  // distance (full within minDistance, minDistance / distance beyond it,
  // silent past maxDistance) and panned by the direction to the source, each
  // blended in by spatialBlend.
  static void Gains(const scene::AudioVoice& voice, core::Vector3 listenerPosition,
                    core::Quaternion listenerRotation, float& left, float& right);

 private:
  struct Playing {
    scene::AudioVoice voice;
    double position = 0;  // frames into the clip
    float left = 0, right = 0;          // gains now (ramped)
    float targetLeft = 0, targetRight = 0;
    bool submitted = true;
    bool fadingOut = false;
    bool finished = false;  // reached the end; kept while still submitted so it does not start again
  };

  const int sampleRate_;
  std::mutex mutex_;
  std::vector<Playing> playing_;
};

}  // namespace platform::render
