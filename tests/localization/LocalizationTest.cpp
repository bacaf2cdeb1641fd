/*
 * These tests run engines against a small in-memory table or the shipped text asset and check what
 * lookups return, what is logged and what is stored. A lookup loads the table on demand for the
 * engine's current language; after a change of language the next lookup loads it again, so a test
 * must replace the asset before the lookup that should see it. The later tests put a language
 * switch on a game object, run one frame so that it picks a language, then compare text, icon and
 * stored preference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "foundation/FoundationFixture.h"
#include "platform/ui/Image.h"
#include "ui/LocalizationManager.h"
#include "ui/LocalizationText.h"
#include "platform/xml/Xml.h"

using namespace platform::engine;

namespace {

// A table with one case of every rule: plain texts, a key with only a Russian
// text, an empty text, a duplicate, a nameless key, and children to skip.
constexpr const char* kFixture = R"(<?xml version="1.0" encoding="utf-8"?>
<Texts>
  <Keys>
    <!-- comments and other elements are skipped -->
    <Other name="Players"><EN>wrong</EN></Other>
    <TextKey name="Players"><DE>Spieler</DE><EN>Players</EN><RU>Игроки</RU></TextKey>
    <TextKey name="Rooms"><EN>Rooms</EN><RU>Комнаты</RU></TextKey>
    <TextKey name="OnlyRussian"><RU>Только</RU></TextKey>
    <TextKey name="Empty"><EN></EN><RU>Пусто</RU></TextKey>
    <TextKey name="Twice"><EN>first</EN><RU>раз</RU></TextKey>
    <TextKey name="Twice"><EN>second</EN><RU>два</RU></TextKey>
    <TextKey><EN>nameless</EN></TextKey>
    <TextKey name="Rich"><EN>Save <b>now</b> &amp; later</EN></TextKey>
  </Keys>
  <Ignored><TextKey name="Later"><EN>never read</EN></TextKey></Ignored>
</Texts>
)";

class LocalizationTest : public FoundationTest {
 protected:
  // Hides the base class function of the same name, hence the qualified call in the body. The
  // defaults give an English device with the shipped assets.
  std::unique_ptr<Engine> MakeEngine(const std::string& name, std::string systemLanguage = "en_US.UTF-8",
                                     std::filesystem::path assets = SANDBOX_ASSETS_DIR) {
    ApplicationOptions app;
    app.systemLanguage = std::move(systemLanguage);
    return FoundationTest::MakeEngine(name, app, std::move(assets));
  }
  std::unique_ptr<Engine> MakeFixtureEngine(const std::string& name) {
    auto engine = MakeEngine(name);
    // Takes the place of the shipped table because it uses the same resource name. It has to come
    // before the first lookup, which is when the table is read.
    engine->resources().AddText(LocalizationText::kResourceName, kFixture);
    return engine;
  }
  // An assets folder without the localisation asset.
  std::filesystem::path NoAssets() {
    // An existing folder is no error here, so a test may call this more than once.
    std::filesystem::create_directories(root_ / "no-assets");
    return root_ / "no-assets";
  }
};

TEST_F(LocalizationTest, LookupsFollowTheRulesOfTheTable) {
  auto e = MakeFixtureEngine("rules");
  LocalizationText& texts = LocalizationText::Of(*e);
  EXPECT_EQ(texts.GetLanguage(), "EN");
  struct Case {
    const char* key;
    const char* text;
  };
  // "OnlyRussian" has no EN element and comes back as its key, while "Empty" has one without text
  // and gets the placeholder. "Rich" joins the text across the nested element and decodes the
  // entity: "Save " + "now" + " & later". "Later" sits under the root's second child, which is not
  // read, so it behaves like an unknown key.
  for (const Case& c : {Case{"Players", "Players"}, Case{"Rooms", "Rooms"}, Case{"OnlyRussian", "OnlyRussian"},
                        Case{"Unknown key", "Unknown key"}, Case{"Empty", "No Text for Empty found"},
                        Case{"Twice", "Twice has been found multiple times in the XML allowed only once!"},
                        Case{"Rich", "Save now & later"}, Case{"Later", "Later"}, Case{"", ""}})
    EXPECT_EQ(texts.GetText(c.key), c.text) << c.key;
  EXPECT_EQ(LocalizationText::GetText(*e, "Players"), "Players");
  // Both warnings are raised while the table is built, so they can be checked only after a lookup
  // has forced that.
  EXPECT_TRUE(log_->Contains("without a name", platform::core::LogLevel::Warning));
  EXPECT_TRUE(log_->Contains("\"Twice\" appears more than once", platform::core::LogLevel::Warning));

  texts.SetLanguage("RU");
  // "Rich" has no Russian text and falls back to its key, not to the English text. "Twice" stays
  // an error whatever the language.
  for (const Case& c : {Case{"Players", "Игроки"}, Case{"OnlyRussian", "Только"}, Case{"Empty", "Пусто"},
                        Case{"Twice", "Twice has been found multiple times in the XML allowed only once!"},
                        Case{"Rich", "Rich"}})
    EXPECT_EQ(texts.GetText(c.key), c.text) << c.key;
}

TEST_F(LocalizationTest, TableIsBuiltOnFirstLookup) {
  auto e = MakeEngine("lazy");
  LocalizationText& texts = LocalizationText::Of(*e);
  // The asset is read at the first lookup, not before: a replacement made in
  // between is what the table shows.
  e->resources().AddText(LocalizationText::kResourceName, kFixture);
  EXPECT_EQ(texts.GetText("OnlyRussian"), "OnlyRussian");
  // The fixture has eight TextKey elements under Keys. English keeps Players, Rooms, Empty, Twice
  // and Rich: the repeated key takes one entry and the nameless one takes none.
  EXPECT_EQ(texts.Content().size(), 5u);  // "OnlyRussian" has no English text
  EXPECT_EQ(texts.GetContent().at("Rooms"), "Rooms");
}

TEST_F(LocalizationTest, MissingOrBrokenResourceGivesTheKeys) {
  auto missing = MakeEngine("missing", "en_US.UTF-8", NoAssets());
  LocalizationText& texts = LocalizationText::Of(*missing);
  // Creating the engine and getting the service must not read the table, so nothing is logged yet.
  EXPECT_EQ(log_->Count("Localization"), 0u);
  EXPECT_EQ(texts.GetText("Players"), "Players");
  EXPECT_EQ(texts.GetText("Rooms"), "Rooms");
  EXPECT_TRUE(texts.Content().empty());
  // Reported once, not on every lookup; again after a change of language.
  EXPECT_EQ(log_->Count("no text asset", platform::core::LogLevel::Error), 1u);
  // The change makes the next lookup try the asset again, which takes the error count from 1 to 2.
  texts.SetLanguage("RU");
  EXPECT_EQ(texts.GetText("Players"), "Players");
  EXPECT_EQ(log_->Count("no text asset", platform::core::LogLevel::Error), 2u);

  auto broken = MakeEngine("broken");
  broken->resources().AddText(LocalizationText::kResourceName, "<Texts><Keys><TextKey name=\"Players\">");
  EXPECT_EQ(LocalizationText::GetText(*broken, "Players"), "Players");
  EXPECT_TRUE(log_->Contains("LocalizationText.xml: line 1", platform::core::LogLevel::Error));
}

TEST_F(LocalizationTest, SwitchingLanguageRebuildsAndNotifiesOnlyOnAChange) {
  auto e = MakeFixtureEngine("switch");
  LocalizationText& texts = LocalizationText::Of(*e);
  int changes = 0;
  texts.OnLanguageChange.Add([&] { ++changes; });
  EXPECT_EQ(texts.GetText("Players"), "Players");

  texts.SetLanguage("RU");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(texts.GetLanguage(), "RU");
  EXPECT_EQ(texts.GetText("Players"), "Игроки");

  // The same language again: nothing is rebuilt (the replaced asset is not
  // read) and nobody is told.
  e->resources().AddText(LocalizationText::kResourceName,
                         R"(<?xml version="1.0"?><T><K><TextKey name="Players"><RU>Другое</RU><EN>Other</EN></TextKey></K></T>)");
  texts.SetLanguage("RU");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(texts.GetText("Players"), "Игроки");

  texts.SetLanguage("EN");
  EXPECT_EQ(changes, 2);
  // The first English table said "Players", so "Other" proves that switching back reads the asset
  // again instead of reusing the old table. The wrappers T and K also show that only the nesting
  // counts, not the wrapper names.
  EXPECT_EQ(texts.GetText("Players"), "Other");
}

TEST_F(LocalizationTest, EachEngineHasItsOwnLanguage) {
  auto a = MakeFixtureEngine("a");
  auto b = MakeFixtureEngine("b");
  LocalizationText::Of(*a).SetLanguage("RU");
  EXPECT_EQ(LocalizationText::GetText(*a, "Rooms"), "Комнаты");
  // If the language were shared by the whole process, this would give the Russian text set through
  // the other engine.
  EXPECT_EQ(LocalizationText::GetText(*b, "Rooms"), "Rooms");
}

// --- the game's own table -------------------------------------------------------

TEST_F(LocalizationTest, GameTableHasEnglishAndRussianForEveryKeyTheGameLooksUp) {
  auto e = MakeEngine("game");
  const std::string* text = e->resources().LoadText(LocalizationText::kResourceName);
  ASSERT_TRUE(text) << "assets/LocalizationText.xml is missing";
  std::string error;
  auto doc = platform::xml::Document::Parse(*text, error);
  ASSERT_TRUE(doc) << error;
  std::vector<std::string> keys;
  for (const auto& node : doc->root().FirstChild().Children())
    if (node.name() == "TextKey") keys.push_back(node.Attribute("name"));

  // Nothing ties this list to the code that looks the keys up, so a newly used key has to be added
  // by hand. The comparison is exact, so spelling and case must match the asset.
  const char* required[] = {
      // lobby
      "Players", "Rooms",
      // spawn menu: categories, tools (named as the Tool enumeration), settings
      "Props", "Weapons", "Tools", "Mode", "Remove", "Button", "Dynamite", "Trigger", "Wire", "Timer",
      "PropSpawner", "MonitorController", "Monitor", "LogicGate", "Lamp", "PropRemover", "Properties", "Toggle",
      "Size", "Time", "Text", "Background color", "Prop name", "Kinematic", "Distance", "Destroy", "Transparent",
      // settings screen
      "Sensivity", "Shadows", "Fog", "Outline", "Post Processing", "Invisible UI", "Invisible Hands",
      // save dialog and chat
      "SaveInfoText", "Welcome to Zorbix Beta"};
  for (const char* key : required)
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << "no TextKey \"" << key << "\"";

  LocalizationText& texts = LocalizationText::Of(*e);
  for (const char* language : {"EN", "RU"}) {
    texts.SetLanguage(language);
    // Content holds one entry per name that has an element for the current language, while keys
    // counts repeats too. Equal sizes therefore mean no duplicate and no missing translation; the
    // fixture above would fail in English with 5 against 8.
    EXPECT_EQ(texts.Content().size(), keys.size()) << language;
    for (const std::string& key : keys) {
      std::string shown = texts.GetText(key);
      // The search gives npos for an empty text as well as for one made of spaces, so both fail.
      EXPECT_NE(shown.find_first_not_of(' '), std::string::npos) << language << " " << key;
      // This and the next check look for the wording of the built-in error texts. If that wording
      // changes, they must change too, or they would pass without testing anything.
      EXPECT_EQ(shown.find("No Text for"), std::string::npos) << language << " " << key;
      EXPECT_EQ(shown.find("multiple times"), std::string::npos) << language << " " << key;
    }
    EXPECT_NE(texts.GetText("SaveInfoText").find("{0}"), std::string::npos) << language;
  }
  // Checked after the loop, when the table has been built for both languages.
  EXPECT_FALSE(log_->Contains("Localization", platform::core::LogLevel::Warning));
}

// --- the lobby's language switch -----------------------------------------------------

class LanguageSwitchTest : public LocalizationTest {
 protected:
  LocalizationManager& MakeSwitch(Engine& e) {
    GameObject& go = e.CreateGameObject("LanguageButton");
    icon_ = &go.AddComponent<platform::ui::Image>();
    auto& manager = go.AddComponent<LocalizationManager>();
    // The order matters: stepping to the next language follows this list, and its first entry
    // stands in for a current language that is not listed.
    manager.languages = {Language{"EN", {"Icons/English"}}, Language{"RU", {"Icons/Russian"}}};
    manager.languageIcon.Reset(icon_);
    return manager;
  }
  // Owned by the engine passed to MakeSwitch, so it must not be used once that engine is gone.
  platform::ui::Image* icon_ = nullptr;
};

TEST_F(LanguageSwitchTest, FirstStartOnARussianDeviceShowsRussianAndRemembersIt) {
  auto e = MakeEngine("russian", "ru_RU.UTF-8");
  auto& manager = MakeSwitch(*e);
  e->Tick(0.02f);
  EXPECT_EQ(manager.currentLanguage, "RU");
  EXPECT_EQ(LocalizationText::GetText(*e, "Players"), "Игроки");
  EXPECT_EQ(e->prefs().GetString("Language"), "RU");
  EXPECT_EQ(icon_->sprite, "Icons/Russian");
}

TEST_F(LanguageSwitchTest, FirstStartElsewhereStaysEnglishAndStoresNothing) {
  auto e = MakeEngine("english", "de_DE.UTF-8");
  auto& manager = MakeSwitch(*e);
  e->Tick(0.02f);
  EXPECT_EQ(manager.currentLanguage, "EN");
  EXPECT_EQ(LocalizationText::GetText(*e, "Players"), "Players");
  // With nothing stored, a later start decides by the device language again.
  EXPECT_FALSE(e->prefs().HasKey("Language"));
}

TEST_F(LanguageSwitchTest, StoredChoiceWinsOverTheDeviceLanguage) {
  auto e = MakeEngine("stored", "ru_RU.UTF-8");
  // Has to be stored before the first Tick, in which the switch makes its choice.
  e->prefs().SetString("Language", "EN");
  auto& manager = MakeSwitch(*e);
  e->Tick(0.02f);
  EXPECT_EQ(manager.currentLanguage, "EN");
  EXPECT_EQ(LocalizationText::Of(*e).GetLanguage(), "EN");
  EXPECT_EQ(icon_->sprite, "Icons/English");
}

TEST_F(LanguageSwitchTest, StoredLanguageNotOfferedIsIgnored) {
  auto e = MakeEngine("unknown", "ru_RU.UTF-8");
  e->prefs().SetString("Language", "XX");
  auto& manager = MakeSwitch(*e);
  e->Tick(0.02f);
  EXPECT_TRUE(log_->Contains("\"XX\" is not offered", platform::core::LogLevel::Warning));
  EXPECT_EQ(manager.currentLanguage, "RU");
  // The rejected value is handled like a first start: the Russian device decides, and RU
  // overwrites XX.
  EXPECT_EQ(e->prefs().GetString("Language"), "RU");
}

TEST_F(LanguageSwitchTest, ButtonCyclesThroughTheLanguages) {
  auto e = MakeEngine("cycle");
  auto& manager = MakeSwitch(*e);
  e->Tick(0.02f);
  int changes = 0;
  // Added after the first Tick, so the choice made at startup is not counted.
  LocalizationText::Of(*e).OnLanguageChange.Add([&] { ++changes; });
  std::vector<std::string> seen{manager.currentLanguage};
  for (int i = 0; i < 3; ++i) {
    manager.ChangeNextLanguage();
    seen.push_back(manager.currentLanguage);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"EN", "RU", "EN", "RU"}));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(e->prefs().GetString("Language"), "RU");
  EXPECT_EQ(icon_->sprite, "Icons/Russian");
  EXPECT_EQ(LocalizationText::GetText(*e, "Rooms"), "Комнаты");

  // Selecting the current language again stores it but changes nothing shown.
  manager.SelectLanguage("RU");
  EXPECT_EQ(changes, 3);
  // A current language missing from the list counts as the first.
  manager.currentLanguage = "XX";
  // XX counts as index 0, so the next language is index 1, RU. Treating it as standing before the
  // list would give EN.
  manager.ChangeNextLanguage();
  EXPECT_EQ(manager.currentLanguage, "RU");
}

TEST_F(LanguageSwitchTest, ChoiceSurvivesARestart) {
  {
    auto e = MakeEngine("restart");
    auto& manager = MakeSwitch(*e);
    e->Tick(0.02f);
    manager.ChangeNextLanguage();
  }
  // The first engine is destroyed before this one starts under the same name. The device is
  // English, so RU can come only from the stored choice.
  auto again = MakeEngine("restart");
  auto& manager = MakeSwitch(*again);
  again->Tick(0.02f);
  EXPECT_EQ(manager.currentLanguage, "RU");
  EXPECT_EQ(LocalizationText::GetText(*again, "Players"), "Игроки");
}

}  // namespace
