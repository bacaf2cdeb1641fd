// Scene and template files with values of the wrong type: the error names the
// file and the place in it, whichever file kind it is.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

using namespace platform::engine;
using platform::core::LogLevel;

namespace {

// Each scene component entry finds this class through the type name "Lamp" registered below, and
// its one float field gives the table a number that a text can be wrongly put into.
class Lamp : public Component {
 public:
  float intensity = 1.f;
};

}  // namespace

SANDBOX_COMPONENT(Lamp) { t.Field("intensity", &Lamp::intensity); }

namespace {

// Joins the error lines with newlines. It feeds the failure messages of the expectations and
// decides no result itself.
std::string Errors(const platform::core::CaptureSink& capture) {
  std::string text;
  for (const auto& line : capture.Lines())
    if (line.level == LogLevel::Error) text += line.text + "\n";
  return text;
}

class AssetFilesTest : public TempFolderTest {
 protected:
  // The capture sink joins after the engine is built, so lines logged during construction are not
  // captured. Persistent data goes into the test's own folder.
  std::unique_ptr<Engine> EngineOver(const std::filesystem::path& assets) {
    EngineOptions options;
    options.name = "assets";
    options.assetsDir = assets;
    options.application.persistentDataPath = folder / "data";
    options.logToStderr = false;
    auto engine = std::make_unique<Engine>(options);
    engine->log().AddSink(capture);
    return engine;
  }
};

TEST_F(AssetFilesTest, AWronglyTypedValueNamesTheFileAndTheField) {
  struct Case {
    const char* what;
    // A template file holds this text bare, while the scene wraps it in an objects array, so both
    // loaders meet the same mistake at the same place.
    const char* object;  // one object, as a scene lists it and as a template holds it
    const char* where;   // what the message must name besides the file
  };
  const Case cases[] = {
      {"name", R"({"name": 5})", "name must be a text"},
      {"active flag", R"({"name": "A", "active": "yes"})", "A.active: expected a boolean"},
      {"child name", R"({"name": "A", "children": [{"name": ["B"]}]})", "A: name must be a text"},
      {"component enabled flag", R"({"name": "A", "components": [{"type": "Lamp", "enabled": 1}]})",
       "A/components[0]/Lamp: enabled must be a boolean"},
      {"component field", R"({"name": "A", "components": [{"type": "Lamp", "intensity": "bright"}]})",
       "A/components[0]/Lamp.intensity: expected a number"},
  };
  const auto assets = folder / "assets";
  std::filesystem::create_directories(assets / "Scenes");
  std::filesystem::create_directories(assets / "Props");
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The case index becomes the file name, so case 2 is written as Wrong2.scene.json and
    // Wrong2.template.json. The loading loop below rebuilds the same names and must count the same
    // way.
    const std::string name = "Wrong" + std::to_string(i);
    Write(assets / "Scenes" / (name + ".scene.json"), std::string(R"({"objects": [)") + cases[i].object + "]}");
    Write(assets / "Props" / (name + ".template.json"), cases[i].object);
  }
  Write(assets / "Scenes" / "WrongTemplate.scene.json", R"({"objects": [{"name": "A", "template": 7}]})");
  auto engine = EngineOver(assets);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string name = "Wrong" + std::to_string(i);
    // Without this, an error left by an earlier case could satisfy the checks of this one.
    capture->Clear();
    EXPECT_FALSE(engine->LoadScene(name));
    EXPECT_TRUE(capture->Contains(name + ".scene.json: ", LogLevel::Error)) << Errors(*capture);
    EXPECT_TRUE(capture->Contains(cases[i].where, LogLevel::Error)) << Errors(*capture);
    // The raw text of a JSON library exception must not reach the user in place of the file and
    // field.
    EXPECT_FALSE(capture->Contains("json.exception", LogLevel::Error)) << Errors(*capture);

    std::string error;
    // A template reports failure through a null result and the error string, so these checks read
    // that string and not the log.
    EXPECT_EQ(engine->resources().LoadTemplate("Props/" + name, error), nullptr);
    EXPECT_NE(error.find(name + ".template.json: "), std::string::npos) << error;
    EXPECT_NE(error.find(cases[i].where), std::string::npos) << error;
    EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
  }

  // Only scenes refer to templates.
  capture->Clear();
  EXPECT_FALSE(engine->LoadScene("WrongTemplate"));
  EXPECT_TRUE(capture->Contains("WrongTemplate.scene.json: A: template must be a text", LogLevel::Error))
      << Errors(*capture);
}

}  // namespace
