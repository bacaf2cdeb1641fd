// SDL events into one engine's input (private to platform/render; tests feed
// it synthetic events). Positions become drawable pixels from the bottom left.
//
// Touch: real fingers are touches. In touch mode SDL's mouse-to-touch hint
// makes the mouse a finger too, so the left button is then not also fed as a
// mouse button (one press is one pointer); without touch mode the mouse-made
// fingers are ignored. SDL's synthetic mouse events from a real finger are
// always ignored.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

union SDL_Event;

namespace platform::engine {
class Engine;
}

namespace platform::render {

class EventTranslator {
 public:
  EventTranslator(engine::Engine& engine, bool touchMode) : engine_(engine), touchMode_(touchMode) {}

  void SetSizes(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight);

  enum class Result { Handled, Quit, Resized };
  Result Translate(const SDL_Event& event);

 private:
  // Finger ids are unique per touch device only.
  using FingerKey = std::pair<int64_t, int64_t>;
  int FingerId(FingerKey finger, bool create);

  engine::Engine& engine_;
  bool touchMode_;
  int windowWidth_ = 1, windowHeight_ = 1, drawableWidth_ = 1, drawableHeight_ = 1;
  std::map<FingerKey, int> fingers_;
};

}  // namespace platform::render
