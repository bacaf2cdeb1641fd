/*
 * Chooses the language at start, from the stored preference or else the system language, and
 * switches it on request. SelectLanguage is the common path: it updates the text tables, the
 * preference, currentLanguage and the icon together.
 */
#include "ui/LocalizationManager.h"

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "ui/LocalizationText.h"

SANDBOX_RECORD(Language) {
  t.Field("name", &Language::name);
  t.Field("icon", &Language::icon);
}

SANDBOX_COMPONENT(LocalizationManager) {
  t.Field("languages", &LocalizationManager::languages);
  t.Field("languageIcon", &LocalizationManager::languageIcon);
  t.Field("currentLanguage", &LocalizationManager::currentLanguage);
}

void LocalizationManager::Start() {
  // Provisional value, replaced when a selection follows below.
  currentLanguage = languages.empty() ? LocalizationText::Of(engine()).GetLanguage() : languages.front().name;

  auto& prefs = engine().prefs();
  if (prefs.HasKey(kLanguagePreference)) {
    // With an empty list there is nothing to check against, so any stored name is accepted.
    std::string stored = prefs.GetString(kLanguagePreference);
    // A preference naming no language of the switch (edited by hand, or from a
    // build that had more languages) would leave every text showing its key.
    if (languages.empty() || FindLanguage(stored)) {
      SelectLanguage(stored);
      return;
    }
    engine().log().Warning("Localization: stored language \"{}\" is not offered; ignored", stored);
  }
  if (engine().application().systemLanguage() == platform::engine::SystemLanguage::Russian)
    SelectLanguage("RU");
}

void LocalizationManager::SelectLanguage(const std::string& name) {
  LocalizationText::Of(engine()).SetLanguage(name);
  engine().prefs().SetString(kLanguagePreference, name);
  currentLanguage = name;
  // A name outside the list still takes effect; only the icon stays as it was.
  if (const Language* language = FindLanguage(name); language && languageIcon)
    languageIcon->SetSprite(language->icon.name);
}

void LocalizationManager::ChangeNextLanguage() {
  if (languages.empty()) return;
  // An unlisted current language counts as index 0, so the switch moves on from the first entry.
  size_t current = 0;
  for (size_t i = 0; i < languages.size(); ++i)
    if (languages[i].name == currentLanguage) {
      current = i;
      break;
    }
  // Wraps around: with three languages, index 2 gives 3 % 3 = 0. A single language selects itself
  // again.
  SelectLanguage(languages[(current + 1) % languages.size()].name);
}

const Language* LocalizationManager::FindLanguage(const std::string& name) const {
  for (const Language& language : languages)
    if (language.name == name) return &language;
  return nullptr;
}
