/*
 * Checks that a LocalizationUIText sitting beside a Text writes the translation of its object's
 * name into that Text, and rewrites it when the language changes. Each test gets its own engine,
 * with a small key table added to the resources as plain text. Labels are built component by
 * component or copied from a JSON template. The strings are compared straight after SetLanguage or
 * SetEnabled with no frame run in between, so translation has to happen inside those calls.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "ui/LocalizationText.h"
#include "ui/LocalizationUIText.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

using platform::engine::GameObject;
using platform::ui::Text;

namespace {

const char* kTexts = R"(<?xml version="1.0" encoding="utf-8"?>
<Localization>
  <Keys>
    <TextKey name="Players"><EN>Players</EN><RU>Игроки</RU></TextKey>
    <TextKey name="Rooms"><EN>Rooms</EN><RU>Комнаты</RU></TextKey>
  </Keys>
</Localization>)";

class LocalizationUITextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder; tests
    // within one process reuse the path, which TearDown deletes.
    dataDir_ = std::filesystem::temp_directory_path() / ("sandbox-ui-localization-" + std::to_string(::getpid()));
    platform::engine::EngineOptions options;
    options.name = "texts";
    options.assetsDir = SANDBOX_TEST_DATA_DIR;
    options.application.persistentDataPath = dataDir_;
    options.logToStderr = false;
    engine_ = std::make_unique<platform::engine::Engine>(options);
    engine_->log().AddSink(log_);
    engine_->resources().AddText("LocalizationText", kTexts);
  }
  void TearDown() override {
    // The engine goes first, so it is no longer using the folder when the folder is deleted.
    engine_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  // A text widget named after its key, translated.
  Text& Label(const std::string& key) {
    GameObject& go = platform::ui::CreateUIObject(*engine_, key, nullptr);
    Text& text = go.AddComponent<Text>();
    // A marker that no key translates to. It is set before the translator is added, because adding
    // the translator must already overwrite it.
    text.text = "unset";
    go.AddComponent<LocalizationUIText>();
    return text;
  }
  LocalizationText& texts() { return LocalizationText::Of(*engine_); }

  std::filesystem::path dataDir_;
  std::shared_ptr<platform::core::CaptureSink> log_ = std::make_shared<platform::core::CaptureSink>();
  std::unique_ptr<platform::engine::Engine> engine_;
};

TEST_F(LocalizationUITextTest, TextsFollowTheLanguageWhileEnabled) {
  Text& players = Label("Players");
  Text& rooms = Label("Rooms");
  Text& unknown = Label("Welcome");
  EXPECT_EQ(players.text, "Players");
  // Welcome has no entry in the table, so the key itself is shown.
  EXPECT_EQ(unknown.text, "Welcome");

  texts().SetLanguage("RU");
  EXPECT_EQ(players.text, "Игроки");
  EXPECT_EQ(rooms.text, "Комнаты");

  // A disabled translator leaves its text alone, and catches up when enabled.
  auto* roomsTranslator = rooms.GetComponent<LocalizationUIText>();
  roomsTranslator->SetEnabled(false);
  texts().SetLanguage("EN");
  EXPECT_EQ(players.text, "Players");
  EXPECT_EQ(rooms.text, "Комнаты");
  roomsTranslator->SetEnabled(true);
  EXPECT_EQ(rooms.text, "Rooms");

  // A destroyed translator is no longer called.
  engine_->DestroyImmediate(&players.gameObject());
  // The players reference is dangling from here on, so only rooms may be read.
  texts().SetLanguage("RU");
  EXPECT_EQ(rooms.text, "Комнаты");
}

TEST_F(LocalizationUITextTest, LabelsInsideATemplateCopyStartInTheCurrentLanguage) {
  texts().SetLanguage("RU");
  std::string error;
  auto* prototype = engine_->resources().AddTemplate("Test/Counter", R"({"name": "Counter", "components": [{"type": "RectTransform"}],
      "children": [{"name": "Rooms", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "x"},
        {"type": "LocalizationUIText"}]}]})", error);
  ASSERT_NE(prototype, nullptr) << error;
  // The prototype is not in the scene and is never translated.
  EXPECT_EQ(prototype->transform().Find("Rooms")->gameObject().GetComponent<Text>()->text, "x");
  // The language was set before the copy existed, so the label must read it on creation instead of
  // waiting for the next change.
  GameObject* copy = engine_->Instantiate(*prototype);
  Text* label = copy->transform().Find("Rooms")->gameObject().GetComponent<Text>();
  EXPECT_EQ(label->text, "Комнаты");
  texts().SetLanguage("EN");
  EXPECT_EQ(label->text, "Rooms");
}

}  // namespace
