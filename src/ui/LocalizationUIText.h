// LocalizationUIText: translates the text widget on its scene object, using the
// object's name as the key, and follows every later change of language while
// it is enabled.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace platform::ui {
class Text;
}

class LocalizationUIText : public platform::engine::Component {
 public:
  // The text widget of this object (null when it has none).
  platform::ui::Text* text() const { return text_.get(); }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Translate();
  platform::engine::Ref<platform::ui::Text> text_;
};
