// Audio: clips (read from WAV or Ogg Vorbis files among the assets, or made in
// code for placeholder sounds), sources that play them, and the listener.
//
// Headless, sources keep their state (playing, time, one-shots) and nothing is
// heard. The windowed program attaches an AudioOutput to the engine's
// AudioSystem, which hands it every frame the voices to mix.
//
// Clip names in templates: an asset path ("Sounds/Shot" for assets/Sounds/Shot.wav
// or .ogg), a clip registered in code (AudioClips::Add), or a generated
// placeholder: "tone:<hertz>:<seconds>", "square:<hertz>:<seconds>", "noise:<seconds>".
//
// Contents: AudioClip | AudioClips | AudioOutput | AudioSystem | AudioSource | AudioListener
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/scene/SceneTypes.h"

namespace platform::scene {

class AudioClip {
 public:
  enum class Waveform { Sine, Square, Noise };

  std::string name;
  int channels = 1;
  int frequency = 44100;       // frames per second
  std::vector<float> samples;  // interleaved, -1..1

  int frames() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
  float length() const { return frequency > 0 ? static_cast<float>(frames()) / frequency : 0.f; }

  // A silent clip of `frames` frames.
  static AudioClip Create(std::string name, int frames, int channels, int frequency);
  // A mono placeholder sound with a short fade in and out (no clicks).
  static AudioClip Generate(std::string name, Waveform waveform, float hertz, float seconds, float volume = 0.5f,
                            int frequency = 22050);
};

// Reads a RIFF WAVE (PCM 8/16/24/32-bit or 32-bit float) or an Ogg Vorbis file;
// false with "<file>: <reason>" in `error` when malformed.
bool ReadAudioClip(std::string_view bytes, const std::string& file, AudioClip& out, std::string& error);

// The clips of one engine by name, each read or made once.
class AudioClips {
 public:
  explicit AudioClips(engine::Engine& engine) : engine_(engine) {}
  std::shared_ptr<const AudioClip> Get(std::string_view name, std::string& error);
  std::shared_ptr<const AudioClip> Get(std::string_view name);  // logs the error
  std::shared_ptr<const AudioClip> Add(AudioClip clip);

 private:
  engine::Engine& engine_;
  std::map<std::string, std::shared_ptr<const AudioClip>, std::less<>> clips_;
};

// One sound to mix this frame.
struct AudioVoice {
  int64_t source = 0;  // the AudioSource's instance id
  int64_t id = 0;      // stable while this sound plays
  std::shared_ptr<const AudioClip> clip;
  float time = 0;      // s into the clip
  float volume = 1;    // with the listener's volume
  float pitch = 1;
  float spatialBlend = 0;  // 0: flat, 1: fully positioned
  float minDistance = 1, maxDistance = 500;  // m
  Vector3 position;
  bool loop = false;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Called after every frame with the voices that play and the listener's pose.
  virtual void Submit(const std::vector<AudioVoice>& voices, Vector3 listenerPosition,
                      Quaternion listenerRotation) = 0;
};

class AudioSystem : public engine::EngineSystem {
 public:
  explicit AudioSystem(engine::Engine& engine) : engine_(engine) {}
  void SetOutput(std::unique_ptr<AudioOutput> output) { output_ = std::move(output); }
  AudioOutput* output() const { return output_.get(); }
  // Advances every playing source by the frame's real time and hands the voices on.
  void AfterFrame() override;
  const std::vector<AudioVoice>& voices() const { return voices_; }

  float volume = 1;    // the listener's master volume, 0..1
  bool paused = false;

 private:
  engine::Engine& engine_;
  std::unique_ptr<AudioOutput> output_;
  std::vector<AudioVoice> voices_;
};

class AudioSource : public engine::Component {
 public:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  const std::shared_ptr<const AudioClip>& clip() const { return clip_; }
  void SetClip(std::shared_ptr<const AudioClip> clip);
  // Plays `clip()` from the start (restarts it when playing).
  void Play();
  void Stop();  // also ends the one-shots
  void Pause();
  void UnPause();
  // Plays a clip once over whatever plays, at volume × volumeScale.
  void PlayOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale = 1);

  bool isPlaying() const { return playing_ && !paused_; }
  float time() const { return time_; }  // s into the clip
  void SetTime(float seconds) { time_ = seconds < 0 ? 0 : seconds; }
  int oneShotCount() const { return static_cast<int>(oneShots_.size()); }

  // Moves playback on by `seconds` of real time (the AudioSystem calls this).
  void Advance(float seconds);
  // Appends this source's sounds to `out`.
  void CollectVoices(std::vector<AudioVoice>& out, float masterVolume) const;

  std::string clipName;  // "clip"
  bool playOnAwake = false;
  bool loop = false;
  float volume = 1;        // 0..1
  float pitch = 1;         // speed of playback
  float spatialBlend = 0;  // 0..1
  bool mute = false;
  float minDistance = 1;   // m
  float maxDistance = 500; // m

 private:
  struct OneShot {
    std::shared_ptr<const AudioClip> clip;
    float volumeScale;
    float time;
    int64_t id;
  };
  std::shared_ptr<const AudioClip> clip_;
  std::vector<OneShot> oneShots_;
  bool playing_ = false;
  bool paused_ = false;
  float time_ = 0;
  int64_t voiceId_ = 0;
  int64_t nextVoice_ = 1;
};

// Where sounds are heard from; the AudioSystem uses the first enabled one.
class AudioListener : public engine::Component {
 public:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace platform::scene
