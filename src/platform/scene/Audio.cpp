/*
 * Turns WAVE data, Ogg Vorbis data and generator names such as "tone:440:0.2" into clips of float
 * samples, and tracks what each source is playing. AudioClips::Get returns a cached clip or makes
 * one and caches it by name. Once a frame AudioSystem::AfterFrame moves the registered sources
 * forward, collects their voices into one list and submits it with the listener's pose. A source
 * takes part only while enabled, because enabling and disabling add it to and remove it from the
 * scene registry.
 */
#include "platform/scene/Audio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/SceneRegistry.h"

namespace platform::scene {

// --- AudioClip ----------------------------------------------------------------------

AudioClip AudioClip::Create(std::string name, int frames, int channels, int frequency) {
  // Out-of-range arguments are raised to the smallest usable value, so channels and frequency can
  // be divided by later. The buffer holds one value per frame and channel, all silent: 100 frames
  // in stereo make 200 samples.
  AudioClip clip;
  clip.name = std::move(name);
  clip.channels = std::max(channels, 1);
  clip.frequency = std::max(frequency, 1);
  clip.samples.assign(static_cast<size_t>(std::max(frames, 0)) * clip.channels, 0.f);
  return clip;
}

AudioClip AudioClip::Generate(std::string name, Waveform waveform, float hertz, float seconds, float volume,
                              int frequency) {
  // For example, 0.5 s at 8000 Hz gives 4000 frames, and a negative length gives none.
  int frames = static_cast<int>(std::max(seconds, 0.f) * frequency);
  AudioClip clip = Create(std::move(name), frames, 1, frequency);
  // The noise is a fixed sequence, so a placeholder sounds the same every run.
  uint32_t noise = 0x9E3779B9u;
  // Both ends are faded over 5 ms, which avoids a click, but never over more than half the clip.
  // At 8000 Hz the fade is 40 frames: frame 0 is silent, frame 20 has half the volume, and the
  // last frame is silent again.
  const float fade = std::min(0.005f * frequency, frames / 2.f);
  for (int i = 0; i < frames; ++i) {
    // The position within the current cycle, from 0 up to 1. At 100 Hz and 8000 frames per second,
    // frame 60 gives 0.75, which lies in the low half of a square wave.
    float phase = std::fmod(hertz * i / frequency, 1.f);
    float s = 0;
    switch (waveform) {
      case Waveform::Sine: s = std::sin(phase * 2 * core::Mathf::PI); break;
      case Waveform::Square: s = phase < 0.5f ? 1.f : -1.f; break;
      case Waveform::Noise:
        // A xorshift step: the state must not start at zero, or it would stay zero for good. The
        // line after the three shifts maps the 32-bit value to -1..1.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        s = (noise / 4294967295.f) * 2 - 1;
        break;
    }
    float envelope = 1;
    if (fade > 0) envelope = std::min({1.f, i / fade, (frames - 1 - i) / fade});
    clip.samples[i] = s * volume * std::max(envelope, 0.f);
  }
  return clip;
}

namespace {

// Builds the value byte by byte, lowest first, so neither the host's byte order nor the pointer's
// alignment matters. The top byte is made unsigned before the shift because 0x80 and above would
// not fit a signed int.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadWav(std::string_view bytes, const std::string& file, AudioClip& out, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = file + ": " + why;
    return false;
  };
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t size = bytes.size();
  // The caller has already matched "RIFF"; this makes sure the 12-byte header is complete and
  // names the WAVE form.
  if (size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0) return fail("not a RIFF WAVE file");
  int format = 0, channels = 0, rate = 0, bits = 0;
  const unsigned char* pcm = nullptr;
  size_t pcmSize = 0;
  // Each chunk has a four-byte tag and a four-byte size before its body. Chunks of other kinds are
  // stepped over, and the format and data chunks are accepted in either order.
  for (size_t at = 12; at + 8 <= size;) {
    uint32_t chunk = U32(data + at + 4);
    const unsigned char* body = data + at + 8;
    // Written as a subtraction, which cannot wrap since the loop condition guarantees at + 8 <=
    // size.
    if (chunk > size - at - 8) return fail("chunk at byte " + std::to_string(at) + " runs past the end");
    if (std::memcmp(data + at, "fmt ", 4) == 0) {
      if (chunk < 16) return fail("format chunk too short");
      format = U16(body);
      channels = U16(body + 2);
      rate = static_cast<int>(U32(body + 4));
      bits = U16(body + 14);
      // The extensible form keeps the real format code in the first two bytes of its sub-format at
      // offset 24, hence the need for 26 bytes.
      if (format == 0xFFFE && chunk >= 26) format = U16(body + 24);  // extensible: the sub-format
    } else if (std::memcmp(data + at, "data", 4) == 0) {
      pcm = body;
      pcmSize = chunk;
    }
    // Chunks are padded to an even length and the size leaves the padding out. A 5-byte chunk at
    // 12 is followed by the next one at 12 + 8 + 5 + 1 = 26.
    at += 8 + chunk + (chunk & 1);
  }
  if (!format) return fail("no format chunk");
  if (!pcm) return fail("no data chunk");
  if (channels < 1 || channels > 8) return fail("unsupported channel count " + std::to_string(channels));
  if (rate < 1000 || rate > 384000) return fail("unsupported sample rate " + std::to_string(rate));
  bool isFloat = format == 3;
  // Only these combinations have a conversion below. The test also keeps `width` from being zero
  // in the division that follows.
  if (!(format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(isFloat && bits == 32))
    return fail("unsupported sample format " + std::to_string(format) + " with " + std::to_string(bits) + " bits");
  size_t width = bits / 8;
  size_t count = pcmSize / width;
  // Division drops an incomplete last frame: 10 bytes of 16-bit stereo are 5 samples, so 2 frames
  // and 4 samples are kept. The loop runs over the kept samples and so stays inside the data
  // chunk.
  out = AudioClip::Create(out.name, static_cast<int>(count / channels), channels, rate);
  for (size_t i = 0; i < out.samples.size(); ++i) {
    const unsigned char* p = pcm + i * width;
    float s = 0;
    // 8-bit samples are unsigned around 128, so 0 becomes -1 and 128 becomes 0; the wider integers
    // are signed. A 24-bit sample is placed in the upper three bytes and shifted back down, which
    // carries its sign along.
    if (isFloat) std::memcpy(&s, p, 4);
    else if (bits == 8) s = (p[0] - 128) / 128.f;
    else if (bits == 16) s = static_cast<int16_t>(U16(p)) / 32768.f;
    else if (bits == 24) s = static_cast<float>(static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (uint32_t(p[2]) << 24)) >> 8) / 8388608.f;
    else s = static_cast<float>(static_cast<int32_t>(U32(p))) / 2147483648.f;
    // Float files may hold infinities, NaN or values beyond full scale; the first two become
    // silence and the rest are clamped.
    out.samples[i] = std::isfinite(s) ? std::clamp(s, -1.f, 1.f) : 0.f;
  }
  return true;
}

bool ReadOgg(std::string_view bytes, const std::string& file, AudioClip& out, std::string& error) {
  int channels = 0, rate = 0;
  short* decoded = nullptr;
  int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &channels, &rate, &decoded);
  // stb_vorbis reports failure with a negative count. On success the buffer belongs to the caller,
  // so both ways out free it; freeing null does nothing.
  if (frames < 0 || !decoded || channels < 1) {
    free(decoded);
    error = file + ": not a readable Ogg Vorbis stream";
    return false;
  }
  out = AudioClip::Create(out.name, frames, channels, rate);
  for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = decoded[i] / 32768.f;
  free(decoded);
  return true;
}

// "tone:440:0.2" and the like; false when `name` is not a generator.
bool ParseGenerated(std::string_view name, AudioClip& out, std::string& error) {
  // The result says whether the name has the form of a generator, not whether it worked: a
  // malformed one returns true with `error` set. A name with no colon or another prefix returns
  // false, so it can still be looked up as a resource.
  auto colon = name.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view kind = name.substr(0, colon);
  if (kind != "tone" && kind != "square" && kind != "noise") return false;
  std::vector<float> numbers;
  for (std::string_view rest = name.substr(colon + 1);;) {
    auto next = rest.find(':');
    std::string_view piece = rest.substr(0, next);
    float v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // The whole piece must be a number, so "tone:440:" fails on its empty last piece and
    // "tone:440hz:1" on the leftover letters.
    if (ec != std::errc() || end != piece.data() + piece.size() || !std::isfinite(v) || v < 0) {
      error = "malformed generated clip \"" + std::string(name) + "\"";
      return true;
    }
    numbers.push_back(v);
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  size_t wanted = kind == "noise" ? 1 : 2;
  // The seconds come last in both forms, so back() is the length: "tone:440:0.2" yields 440 and
  // 0.2, "noise:0.2" only 0.2.
  if (numbers.size() != wanted || numbers.back() > 60) {
    error = "malformed generated clip \"" + std::string(name) + "\" (" +
            (kind == "noise" ? "noise:<seconds>" : std::string(kind) + ":<hertz>:<seconds>") + ", at most 60 s)";
    return true;
  }
  if (kind == "noise") out = AudioClip::Generate(std::string(name), AudioClip::Waveform::Noise, 0, numbers[0]);
  else
    out = AudioClip::Generate(std::string(name), kind == "tone" ? AudioClip::Waveform::Sine : AudioClip::Waveform::Square,
                              numbers[0], numbers[1]);
  return true;
}

}  // namespace

// The format is told from the first four bytes, not from the file name. The size test keeps memcmp
// inside short input.
bool ReadAudioClip(std::string_view bytes, const std::string& file, AudioClip& out, std::string& error) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return ReadWav(bytes, file, out, error);
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return ReadOgg(bytes, file, out, error);
  error = file + ": neither a WAVE nor an Ogg Vorbis file";
  return false;
}

// --- AudioClips ---------------------------------------------------------------------

std::shared_ptr<const AudioClip> AudioClips::Get(std::string_view name, std::string& error) {
  // `error` should come in empty, since after a generator name any text in it is taken as failure.
  // Failed names are not cached, so the next call tries again.
  if (auto it = clips_.find(name); it != clips_.end()) return it->second;
  AudioClip clip;
  clip.name = std::string(name);
  if (ParseGenerated(name, clip, error)) {
    if (!error.empty()) return nullptr;
  } else {
    const std::string* bytes = engine_.resources().LoadText(name);
    if (!bytes) {
      error = "no audio clip named \"" + std::string(name) + "\"";
      return nullptr;
    }
    if (!ReadAudioClip(*bytes, std::string(name), clip, error)) return nullptr;
    clip.name = std::string(name);
  }
  return Add(std::move(clip));
}

std::shared_ptr<const AudioClip> AudioClips::Get(std::string_view name) {
  std::string error;
  auto clip = Get(name, error);
  if (!clip) engine_.log().Error("{}", error);
  return clip;
}

std::shared_ptr<const AudioClip> AudioClips::Add(AudioClip clip) {
  auto shared = std::make_shared<const AudioClip>(std::move(clip));
  // A clip of the same name is replaced in the cache, while sources holding the old one keep it
  // alive through their shared pointer.
  clips_[shared->name] = shared;
  return shared;
}

// --- AudioSystem ----------------------------------------------------------------------

void AudioSystem::AfterFrame() {
  SceneRegistry& scene = engine_.Service<SceneRegistry>();
  // While paused the step is zero, so voices are still collected but their times stand still.
  // Unscaled time keeps playback independent of the game's time scale.
  float dt = paused || engine_.applicationPaused() ? 0.f : engine_.time().unscaledDeltaTime;
  voices_.clear();
  for (AudioSource* source : scene.audioSources()) {
    source->Advance(dt);
    source->CollectVoices(voices_, volume);
  }
  // Without an output the sources have still been advanced, so clips end on time even when nothing
  // is heard.
  if (!output_) return;
  Vector3 position;
  Quaternion rotation;
  // The first registered listener counts; with none, the default position and rotation are
  // submitted.
  if (!scene.audioListeners().empty()) {
    const engine::Transform& t = scene.audioListeners().front()->transform();
    position = t.position();
    rotation = t.rotation();
  }
  output_->Submit(voices_, position, rotation);
}

// --- AudioSource ------------------------------------------------------------------------

void AudioSource::Awake() {
  // A clip assigned beforehand wins over the name. If loading fails the error is logged and the
  // clip stays null, which makes Play do nothing.
  if (!clip_ && !clipName.empty()) clip_ = engine().Service<AudioClips>().Get(clipName);
}

void AudioSource::OnEnable() {
  engine().Service<SceneRegistry>().Add(this);
  engine().Service<AudioSystem>();  // joins the frame loop
  if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
  engine().Service<SceneRegistry>().Remove(this);
  playing_ = false;
  paused_ = false;
  oneShots_.clear();
}

void AudioSource::SetClip(std::shared_ptr<const AudioClip> clip) {
  // Playback state is left alone: a playing source goes on in the new clip from its current time.
  // The name is updated to match, and emptied for a null clip.
  clip_ = std::move(clip);
  clipName = clip_ ? clip_->name : std::string();
}

void AudioSource::Play() {
  if (!clip_) return;
  playing_ = true;
  paused_ = false;
  time_ = 0;
  // Each start takes a new id, so a restarted clip counts as a different voice from the one
  // before.
  voiceId_ = nextVoice_++;
}

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
  oneShots_.clear();
}

void AudioSource::Pause() {
  // Pausing takes effect only while the main clip plays, but it then freezes the one-shots too, as
  // Advance and CollectVoices both return early.
  if (playing_) paused_ = true;
}

void AudioSource::UnPause() { paused_ = false; }

void AudioSource::PlayOneShot(std::shared_ptr<const AudioClip> shot, float volumeScale) {
  // A disabled source is not in the registry, so a shot added to it would not be advanced or
  // collected.
  if (!shot || !isActiveAndEnabled()) return;
  engine().Service<AudioSystem>();
  oneShots_.push_back({std::move(shot), volumeScale, 0.f, nextVoice_++});
}

void AudioSource::Advance(float seconds) {
  if (paused_) return;
  // A negative pitch counts as zero here, so time never runs backwards.
  float step = seconds * std::max(pitch, 0.f);
  if (playing_ && clip_) {
    time_ += step;
    float length = clip_->length();
    if (time_ >= length) {
      // The overshoot carries into the next round: 2.2 s in a 2 s clip continues at 0.2 s. An
      // empty clip ends even when looping, as fmod by zero would give NaN.
      if (loop && length > 0) {
        time_ = std::fmod(time_, length);
      } else {
        playing_ = false;
        time_ = 0;
      }
    }
  }
  for (OneShot& shot : oneShots_) shot.time += step;
  std::erase_if(oneShots_, [](const OneShot& s) { return s.time >= s.clip->length(); });
}

void AudioSource::CollectVoices(std::vector<AudioVoice>& out, float masterVolume) const {
  if (mute || paused_) return;
  // One voice is reused for the whole source: the shared fields are set once, and each push_back
  // stores a copy with its own id, clip, time and volume.
  AudioVoice voice;
  voice.source = GetInstanceID();
  voice.pitch = pitch;
  voice.spatialBlend = spatialBlend;
  voice.minDistance = minDistance;
  voice.maxDistance = maxDistance;
  voice.position = transform().position();
  if (playing_ && clip_) {
    voice.id = voiceId_;
    voice.clip = clip_;
    voice.time = time_;
    voice.volume = volume * masterVolume;
    voice.loop = loop;
    out.push_back(voice);
  }
  for (const OneShot& shot : oneShots_) {
    voice.id = shot.id;
    voice.clip = shot.clip;
    voice.time = shot.time;
    // The factors multiply: source 0.5, shot 0.5 and master 0.8 give 0.2. The loop flag is reset
    // below because the main clip may have set it.
    voice.volume = volume * shot.volumeScale * masterVolume;
    voice.loop = false;
    out.push_back(voice);
  }
}

void AudioListener::OnEnable() { engine().Service<SceneRegistry>().Add(this); }
void AudioListener::OnDisable() { engine().Service<SceneRegistry>().Remove(this); }

SANDBOX_COMPONENT(AudioSource) {
  // The data gives a clip name, which Awake turns into the clip itself.
  t.Field("clip", &AudioSource::clipName);
  t.Field("playOnAwake", &AudioSource::playOnAwake);
  t.Field("loop", &AudioSource::loop);
  t.Field("volume", &AudioSource::volume).Range(0, 1);
  t.Field("pitch", &AudioSource::pitch).Range(-3, 3);
  t.Field("spatialBlend", &AudioSource::spatialBlend).Range(0, 1);
  t.Field("mute", &AudioSource::mute);
  t.Field("minDistance", &AudioSource::minDistance).NonNegative();
  t.Field("maxDistance", &AudioSource::maxDistance).NonNegative();
}

SANDBOX_COMPONENT(AudioListener) {}

}  // namespace platform::scene
