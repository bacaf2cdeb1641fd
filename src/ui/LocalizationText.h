// The interface texts of one engine: a table from key to text in the current
// language, built from the XML text asset "LocalizationText" on first use and
// rebuilt when the language changes.
//
// The asset: an XML declaration, a root element (any name) whose first child
// element is the key list (any name). Each "TextKey" child of the key list
// carries its key in the attribute "name" and one child element per language,
// named by the language code ("EN", "RU"), whose inner text is the
// translation. Other children are skipped.
//
// Lookups never fail: a key without a text yields the key itself, an empty text
// yields "No Text for <key> found", a key present twice yields
// "<key> has been found multiple times in the XML allowed only once!", and a
// missing or broken asset (logged once per language) leaves the table empty.
//
//   LocalizationText::GetText(engine, "Players")
//   engine.Service<LocalizationText>().SetLanguage("RU")
#pragma once

#include <map>
#include <string>

#include "platform/core/Event.h"
#include "platform/engine/Engine.h"
#include "platform/xml/Xml.h"

class LocalizationText {
 public:
  static constexpr const char* kResourceName = "LocalizationText";
  static constexpr const char* kDefaultLanguage = "EN";

  explicit LocalizationText(platform::engine::Engine& engine) : engine_(engine) {}

  static LocalizationText& Of(platform::engine::Engine& engine) {
    return engine.Service<LocalizationText>();
  }
  static std::string GetText(platform::engine::Engine& engine, const std::string& key) {
    return Of(engine).GetText(key);
  }

  // The text of `key` in the current language, or the key itself.
  std::string GetText(const std::string& key);

  // A different code is stored, the table rebuilt and OnLanguageChange raised;
  // the current code again does nothing.
  void SetLanguage(const std::string& language);
  const std::string& GetLanguage() const { return _language; }

  // The table, built first when it has not been yet.
  const std::map<std::string, std::string>& Content();
  const std::map<std::string, std::string>& GetContent() { return Content(); }

  // Rebuilds the table from the asset.
  void CreateContent();
  // Adds the entries of one key list in the current language.
  void AddContent(const platform::xml::Node& keyList);

  platform::core::Event<> OnLanguageChange;

 private:
  platform::engine::Engine& engine_;
  std::map<std::string, std::string> _content;
  std::string _language = kDefaultLanguage;
  // Set once the asset has been read for the current language, so that a
  // missing or empty asset is not read (and reported) again on every lookup.
  bool built_ = false;
};
