/*
 * Builds the key-to-text table for the current language and answers lookups from it. A lookup goes
 * through Content, which has CreateContent parse the asset when the table was not built yet;
 * AddContent then keeps just the translations whose element name equals the current language.
 * Changing the language repeats the build and then notifies the listeners.
 */
#include "ui/LocalizationText.h"

std::string LocalizationText::GetText(const std::string& key) {
  const auto& content = Content();
  auto it = content.find(key);
  // A key that AddContent found no translation for has no entry, so the caller gets the key back.
  if (it == content.end() || it->second.empty()) return key;
  return it->second;
}

void LocalizationText::SetLanguage(const std::string& language) {
  if (language == _language) return;
  // The order matters: AddContent filters by _language, and listeners read the table as soon as
  // the event is raised.
  _language = language;
  CreateContent();
  OnLanguageChange.Invoke();
}

const std::map<std::string, std::string>& LocalizationText::Content() {
  if (_content.empty() && !built_) CreateContent();
  return _content;
}

void LocalizationText::CreateContent() {
  built_ = true;
  // Clearing before the asset is read keeps texts of the previous language from surviving a failed
  // load.
  _content.clear();
  const std::string* text = engine_.resources().LoadText(kResourceName);
  if (!text) {
    engine_.log().Error("Localization: no text asset \"{}\"; texts show their keys", kResourceName);
    return;
  }
  std::string error;
  auto document = platform::xml::Document::Parse(*text, error);
  if (!document) {
    engine_.log().Error("Localization: {}.xml: {}; texts show their keys", kResourceName, error);
    return;
  }
  platform::xml::Node keyList = document->root().FirstChild();
  if (!keyList) {
    engine_.log().Error("Localization: {}.xml has no key list; texts show their keys", kResourceName);
    return;
  }
  AddContent(keyList);
}

void LocalizationText::AddContent(const platform::xml::Node& keyList) {
  for (const platform::xml::Node& textKey : keyList.Children()) {
    if (textKey.name() != "TextKey") continue;
    if (!textKey.HasAttribute("name")) {
      engine_.log().Warning("Localization: a TextKey without a name is skipped");
      continue;
    }
    std::string key = textKey.Attribute("name");
    for (const platform::xml::Node& translation : textKey.Children()) {
      if (translation.name() != _language) continue;
      std::string text = translation.InnerText();
      // Duplicates and empty texts show in the interface, so authors see them.
      if (_content.contains(key)) {
        engine_.log().Warning("Localization: key \"{}\" appears more than once ({})", key, _language);
        // Two matching children inside one TextKey count as a duplicate too; the message replaces
        // the first text.
        _content[key] = key + " has been found multiple times in the XML allowed only once!";
      } else {
        if (text.empty()) {
          engine_.log().Warning("Localization: key \"{}\" has no {} text", key, _language);
          text = "No Text for " + key + " found";
        }
        _content.emplace(key, std::move(text));
      }
    }
  }
}
