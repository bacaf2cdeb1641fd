// The lobby's language switch. On start it restores the language chosen
// earlier (the preference "Language"), or on a first start picks Russian for a
// device set to Russian; the language button cycles through `languages`.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Resources.h"
#include "platform/ui/Image.h"

// One language of the switch: its code (as in the localisation asset) and the
// picture the language button shows for it.
struct Language {
  std::string name;
  platform::engine::AssetRef<platform::engine::Picture> icon;
};

class LocalizationManager : public platform::engine::Component {
 public:
  static constexpr const char* kLanguagePreference = "Language";

  std::vector<Language> languages;  // in switching order
  platform::engine::Ref<platform::ui::Image> languageIcon;
  std::string currentLanguage;

  void Start() override;

  // Switches the interface to `name`, remembers it in the preferences and shows its icon.
  void SelectLanguage(const std::string& name);
  // Selects the language after the current one, wrapping to the first.
  void ChangeNextLanguage();

 private:
  const Language* FindLanguage(const std::string& name) const;
};
