/*
 * Feeds one engine from SDL's event stream. Translate switches on the event type, converts
 * positions with the sizes last given to SetSizes, and calls the engine's input, its pause switch
 * or the interface's text entry. FingerId keeps a small number for a finger from its down event to
 * its up event. Quit and size changes are only reported, so the caller has to act on them and call
 * SetSizes again.
 */
#include "platform/render/Events.h"

#include <SDL.h>

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/ui/UISystem.h"

namespace platform::render {

using engine::KeyCode;

namespace {

// Letters, digits and F1 to F12 map by offset, which needs both enums to list each run without
// gaps: SDLK_c is SDLK_a + 2, so it becomes KeyCode::A + 2. A key not listed gives None.
KeyCode KeyFromSdl(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (key - SDLK_F1));
  switch (key) {
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KeyCode::Return;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_INSERT: return KeyCode::Insert;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode::PageUp;
    case SDLK_PAGEDOWN: return KeyCode::PageDown;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_PLUS: return KeyCode::Plus;
    case SDLK_MINUS: return KeyCode::Minus;
    case SDLK_EQUALS: return KeyCode::Equals;
    case SDLK_KP_PLUS: return KeyCode::KeypadPlus;
    case SDLK_KP_MINUS: return KeyCode::KeypadMinus;
    case SDLK_COMMA: return KeyCode::Comma;
    case SDLK_PERIOD: return KeyCode::Period;
    case SDLK_SLASH: return KeyCode::Slash;
    case SDLK_BACKQUOTE: return KeyCode::BackQuote;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LALT: return KeyCode::LeftAlt;
    case SDLK_RALT: return KeyCode::RightAlt;
    default: return KeyCode::None;
  }
}

// SDL numbers the middle button before the right one, the engine the other way round. Unknown
// buttons give -1, which Translate drops.
int MouseButtonIndex(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

}  // namespace

// Sizes are held at 1 or more because Translate divides by the window size.
void EventTranslator::SetSizes(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight) {
  windowWidth_ = std::max(windowWidth, 1);
  windowHeight_ = std::max(windowHeight, 1);
  drawableWidth_ = std::max(drawableWidth, 1);
  drawableHeight_ = std::max(drawableHeight, 1);
}

// With ids 0 and 1 down, lifting 0 frees it, so the next finger gets 0 while the other keeps 1.
// Without create an unknown finger gives -1.
int EventTranslator::FingerId(FingerKey finger, bool create) {
  auto it = fingers_.find(finger);
  if (it != fingers_.end()) return it->second;
  if (!create) return -1;
  // The smallest id not in use, as phones number fingers.
  int id = 0;
  while (std::any_of(fingers_.begin(), fingers_.end(), [&](const auto& f) { return f.second == id; })) ++id;
  fingers_[finger] = id;
  return id;
}

EventTranslator::Result EventTranslator::Translate(const SDL_Event& e) {
  engine::Input& input = engine_.input();
  // Window points to drawable pixels, origin at the bottom left.
  auto pixels = [&](int x, int y) {
    float sx = static_cast<float>(drawableWidth_) / windowWidth_, sy = static_cast<float>(drawableHeight_) / windowHeight_;
    // The half aims at the middle of the point. In an 800x600 window with a 1600x1200 drawable,
    // the top left point (0, 0) becomes (1, 1199).
    return core::Vector2((x + 0.5f) * sx, (windowHeight_ - y - 0.5f) * sy);
  };
  switch (e.type) {
    case SDL_QUIT:
      return Result::Quit;
    case SDL_WINDOWEVENT:
      // Keys let go while another window has the focus may send no key-up here, so held input is
      // released now.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) input.ReleaseAll();
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) return Result::Resized;
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      engine_.SetApplicationPaused(true);
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      engine_.SetApplicationPaused(false);
      break;
    case SDL_KEYDOWN:
      // Auto-repeat is dropped so that a held key counts as one press.
      if (!e.key.repeat) input.KeyDown(KeyFromSdl(e.key.keysym.sym));
      break;
    case SDL_KEYUP:
      input.KeyUp(KeyFromSdl(e.key.keysym.sym));
      break;
    case SDL_TEXTINPUT:
      if (auto* ui = engine_.FindService<ui::UISystem>()) ui->TypeText(e.text.text);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      // A captured mouse has no position of its own: only its motion counts.
      if (SDL_GetRelativeMouseMode()) {
        float sx = static_cast<float>(drawableWidth_) / windowWidth_, sy = static_cast<float>(drawableHeight_) / windowHeight_;
        // A difference needs scaling but no half-point offset; y is negated because SDL counts it
        // downwards.
        input.MouseMotion(core::Vector2(e.motion.xrel * sx, -e.motion.yrel * sy));
      } else {
        input.MouseMove(pixels(e.motion.x, e.motion.y));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      int button = MouseButtonIndex(e.button.button);
      // Button 0 already arrives as a finger in touch mode.
      if (button < 0 || (touchMode_ && button == 0)) break;
      // The pointer moves first so that the press or release lands at the event's own position.
      input.MouseMove(pixels(e.button.x, e.button.y));
      input.MouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    case SDL_MOUSEWHEEL:
      if (e.wheel.which != SDL_TOUCH_MOUSEID)
        input.MouseWheel(static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID && !touchMode_) break;
      // Finger positions are fractions of the window from the top left: (0.25, 0.25) on 1600x1200
      // is (400, 900).
      core::Vector2 at(e.tfinger.x * drawableWidth_, (1.f - e.tfinger.y) * drawableHeight_);
      const FingerKey key{e.tfinger.touchId, e.tfinger.fingerId};
      // Only a down event may create an id; motion or up from a finger not seen going down is
      // ignored.
      int id = FingerId(key, e.type == SDL_FINGERDOWN);
      if (id < 0) break;
      if (e.type == SDL_FINGERDOWN) {
        input.TouchDown(id, at);
      } else if (e.type == SDL_FINGERMOTION) {
        input.TouchMove(id, at);
      } else {
        input.TouchUp(id, at);
        // The id is freed after TouchUp has used it.
        fingers_.erase(key);
      }
      break;
    }
    default:
      break;
  }
  return Result::Handled;
}

}  // namespace platform::render
