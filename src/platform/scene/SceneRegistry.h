// The scene's drawable and audible components of one engine, as the renderer
// and the audio output walk them each frame: every enabled component on an
// active object registers itself when enabled and leaves when disabled.
//   auto& scene = engine.Service<SceneRegistry>();
//   for (Renderer* r : scene.renderers()) ...
#pragma once

#include <algorithm>
#include <vector>

namespace platform::scene {

class Renderer;
class Camera;
class Light;
class AudioSource;
class AudioListener;
class Outline;

class SceneRegistry {
 public:
  // Renderers of every kind (mesh, skinned, line, particle), in enabling order.
  const std::vector<Renderer*>& renderers() const { return renderers_; }
  // Cameras sorted by depth (lowest first, drawn first), then enabling order.
  const std::vector<Camera*>& cameras() const { return cameras_; }
  const std::vector<Light*>& lights() const { return lights_; }
  const std::vector<AudioSource*>& audioSources() const { return audioSources_; }
  const std::vector<AudioListener*>& audioListeners() const { return audioListeners_; }
  const std::vector<Outline*>& outlines() const { return outlines_; }

  void Add(Renderer* r) { AddTo(renderers_, r); }
  void Remove(Renderer* r) { RemoveFrom(renderers_, r); }
  void Add(Camera* c);
  void Remove(Camera* c) { RemoveFrom(cameras_, c); }
  // Re-sorts after a camera's depth changed.
  void SortCameras();
  void Add(Light* l) { AddTo(lights_, l); }
  void Remove(Light* l) { RemoveFrom(lights_, l); }
  void Add(AudioSource* s) { AddTo(audioSources_, s); }
  void Remove(AudioSource* s) { RemoveFrom(audioSources_, s); }
  void Add(AudioListener* l) { AddTo(audioListeners_, l); }
  void Remove(AudioListener* l) { RemoveFrom(audioListeners_, l); }
  void Add(Outline* o) { AddTo(outlines_, o); }
  void Remove(Outline* o) { RemoveFrom(outlines_, o); }

 private:
  template <class T>
  static void AddTo(std::vector<T*>& list, T* item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }
  template <class T>
  static void RemoveFrom(std::vector<T*>& list, T* item) {
    std::erase(list, item);
  }

  std::vector<Renderer*> renderers_;
  std::vector<Camera*> cameras_;
  std::vector<Light*> lights_;
  std::vector<AudioSource*> audioSources_;
  std::vector<AudioListener*> audioListeners_;
  std::vector<Outline*> outlines_;
};

// The size of the window (or of the headless frame) in pixels, which cameras
// map viewport points to. The windowed program sets it on every resize.
struct Screen {
  int width = 1280;
  int height = 720;
  float dpi = 96;
  void SetResolution(int w, int h) {
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;
  }
};

}  // namespace platform::scene
