/*
 * Keeps a text widget in the current language by looking up its object's name, subscribing to
 * language changes only between enable and disable.
 */
#include "ui/LocalizationUIText.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "ui/LocalizationText.h"
#include "platform/ui/Text.h"

SANDBOX_COMPONENT(LocalizationUIText) {}

void LocalizationUIText::Awake() {
  text_ = GetComponent<platform::ui::Text>();
  if (!text_) engine().log().Warning("LocalizationUIText on \"{}\" has no text to translate", name());
  Translate();
}

void LocalizationUIText::OnEnable() {
  LocalizationText::Of(engine()).OnLanguageChange.Add(this, &LocalizationUIText::Translate);
  // The language may have changed while this component was disabled and not subscribed, so the
  // text is looked up again.
  Translate();
}

void LocalizationUIText::OnDisable() {
  if (auto* texts = engine().FindService<LocalizationText>())
    texts->OnLanguageChange.Remove(this, &LocalizationUIText::Translate);
}

void LocalizationUIText::Translate() {
  if (platform::ui::Text* t = text_.get()) t->text = LocalizationText::GetText(engine(), gameObject().name());
}
