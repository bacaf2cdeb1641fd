// The spawn catalogue: the natural order of tools, the authoring step over a
// folder tree, and the committed catalogue with its content.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "items/IUsableItem.h"
#include "engine/EngineFixture.h"
#include "platform/engine/Engine.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/MeshRenderer.h"
#include "spawnmenu/SpawnMenuDatabase.h"
#include "tools/Tool.h"
#include "world/Prop.h"
#include "world/TemplateNames.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Tests the spawn catalogue from three sides: string rules that need no files, UpdateDatabase over
// a small folder tree, and the shipped asset as the engine loads it. AuthoringTest makes the tree:
// SetUp clears a private root, File writes below it, and UpdateDatabase turns the folders into
// lists that are compared entry by entry. StoredCatalogueTest writes nothing; it walks the loaded
// lists and loads each entry's template or tool, so a change to the content alone can fail it.
TEST(NaturalSort, DigitRunsCompareByValueAndOtherRunsByCharacter) {
  struct Case {
    const char* what;
    Names input, sorted;
  };
  // With "a10b" and "a2b" the "a" runs are equal, then 10 and 2 compare as numbers, so "a2b" comes
  // first; character by character, '1' before '2' would turn them round. Leading zeros do not
  // count: "[02]x" lies between 1 and 10. "[3]Button" is expected before "Axe" although '[' (91)
  // follows 'A' (65) in ASCII, so a plain byte comparison would fail that row.
  const Case cases[] = {
      {"numbers at the end", {"Tool 10", "Tool 2", "Tool 1"}, {"Tool 1", "Tool 2", "Tool 10"}},
      {"order prefixes", {"[10]a", "[2]b", "[1]c"}, {"[1]c", "[2]b", "[10]a"}},
      {"digits inside names", {"a10b", "a2b", "a2a", "a1"}, {"a1", "a2a", "a2b", "a10b"}},
      {"names without prefix after prefixed ones", {"lamp", "[3]Button", "Axe"}, {"[3]Button", "Axe", "lamp"}},
      {"leading zeros and a shorter number", {"[02]x", "[1]x", "[10]x"}, {"[1]x", "[02]x", "[10]x"}},
      {"equal texts keep their places", {"b", "a", "b"}, {"a", "b", "b"}},
      {"one text", {"only"}, {"only"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SpawnMenuDatabase::NaturalSort(c.input), c.sorted) << c.what;
}

TEST(CategoryFolders, ToolsIsTestedFirstThenWeaponsAndCaseCounts) {
  // Both words occur in this name, so the order of the checks decides; looking for Weapons first
  // would make it a Weapons category.
  EXPECT_EQ(SpawnMenuDatabase::TypeOfFolder("[3]Weapons and Tools"), CategoryType::Tools);
  EXPECT_EQ(SpawnMenuDatabase::TypeOfFolder("[2]Weapons"), CategoryType::Weapons);
  EXPECT_EQ(SpawnMenuDatabase::TypeOfFolder("[1]Props"), CategoryType::Props);
  // A name that matches neither word falls back to Props, and the lower-case "tools" does not
  // match.
  EXPECT_EQ(SpawnMenuDatabase::TypeOfFolder("tools"), CategoryType::Props);
}

// --- the authoring step over a small tree --------------------------------------------------

class AuthoringTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep parallel runs and neighbouring tests out of each
  // other's folder. Removing the root first clears what an aborted run with the same id left. The
  // root itself is not created here.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sandbox-catalogue-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  // Also runs after a failed ASSERT, so a broken test leaves no folder behind.
  void TearDown() override { fs::remove_all(root_); }
  // Takes a path relative to SpawnMenuRuntime. The parents are made first because a file stream
  // does not create folders. The temporary stream closes at the end of its statement, so the text
  // is on disk when File returns.
  void File(const std::string& path, const std::string& text = "{}") {
    fs::path file = root_ / "SpawnMenuRuntime" / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  fs::path root_;
};

TEST_F(AuthoringTest, TheTreeGivesCategoriesSubCategoriesTemplatesIconsAndToolsInOrder) {
  // The entries are written out of order on purpose, [2]Round before [1]Blocks and [10]Lamp before
  // [2]Button, so that creation order cannot pass for sorting.
  File("[1]Props/Icon.png", "png");
  File("[1]Props/[2]Round/Resources/Ball.template.json");
  File("[1]Props/[1]Blocks/Resources/Crate.template.json");
  File("[1]Props/[1]Blocks/Resources/Crate.png", "png");
  File("[1]Props/[1]Blocks/Resources/notes.txt", "not a template");
  // Made directly because File always leaves a file; a folder without Resources still has to
  // become a sub-category.
  fs::create_directories(root_ / "SpawnMenuRuntime/[1]Props/[3]Empty");
  File("[2]Weapons/[1]Guns/Resources/Pistol.template.json");
  const std::string tool = R"({"type": "SubToolCategory", "toolVariables": []})";
  File("[3]Weapons and Tools/[10]Lamp.asset.json", tool);
  // Two assets in different folders share one file name, and just the one under Deep may reach the
  // list.
  File("[3]Weapons and Tools/Deep/[2]Button.asset.json", tool);
  File("[3]Weapons and Tools/Other/[2]Button.asset.json", tool);
  // It has the right file ending, so only the type inside the file can keep it out.
  File("[3]Weapons and Tools/Settings.asset.json", R"({"type": "FieldDrawerSettings"})");

  SpawnMenuDatabase database;
  ASSERT_TRUE(database.UpdateDatabase(root_).ok());
  ASSERT_EQ(database.categories.size(), 3u);

  const MainCategory& props = database.categories[0];
  // The order prefix is cut from the displayed name but stays in the asset paths below.
  EXPECT_EQ(props.name, "Props");
  EXPECT_EQ(props.type, CategoryType::Props);
  // Asset names are relative to the root and lose their ending: ".png" here, the whole
  // ".template.json" for Crate.
  EXPECT_EQ(props.icon, "SpawnMenuRuntime/[1]Props/Icon");
  ASSERT_EQ(props.subSpawnCategories.size(), 3u);
  EXPECT_EQ(props.subSpawnCategories[0].name, "Blocks");
  ASSERT_EQ(props.subSpawnCategories[0].objects.size(), 1u) << "templates only";
  EXPECT_EQ(props.subSpawnCategories[0].objects[0].name, "SpawnMenuRuntime/[1]Props/[1]Blocks/Resources/Crate");
  EXPECT_EQ(props.subSpawnCategories[1].name, "Round");
  EXPECT_EQ(props.subSpawnCategories[2].name, "Empty");
  EXPECT_TRUE(props.subSpawnCategories[2].objects.empty()) << "no Resources folder: no templates";
  EXPECT_TRUE(props.subToolCategories.empty());

  const MainCategory& weapons = database.categories[1];
  EXPECT_EQ(weapons.type, CategoryType::Weapons);
  EXPECT_EQ(weapons.icon, "") << "no Icon picture: no icon";

  const MainCategory& tools = database.categories[2];
  EXPECT_EQ(tools.name, "Weapons and Tools");
  EXPECT_EQ(tools.type, CategoryType::Tools);
  EXPECT_TRUE(tools.subSpawnCategories.empty());
  Names toolAssets;
  for (const auto& ref : tools.subToolCategories) toolAssets.push_back(ref.name);
  // The file names decide the order, 2 before 10. Sorting whole paths naturally would put
  // "[10]Lamp" before "Deep/", as '[' comes before letters there.
  EXPECT_EQ(toolAssets, (Names{"SpawnMenuRuntime/[3]Weapons and Tools/Deep/[2]Button",
                               "SpawnMenuRuntime/[3]Weapons and Tools/[10]Lamp"}))
      << "natural order, anywhere below, the first of a name, SubToolCategory assets only";

  // The stored text reads back as the same lists.
  auto again = SpawnMenuDatabase();
  ASSERT_TRUE(again.UpdateDatabase(root_).ok());
  // Comparing the JSON text checks all stored fields at once.
  EXPECT_EQ(again.ToJson(), database.ToJson());
}

TEST_F(AuthoringTest, ATreeThatCannotBeReadFailsAndLeavesTheListsAsTheyWere) {
  // SetUp leaves the root missing, and without it the stream below could not create its file.
  fs::create_directories(root_);
  std::ofstream(root_ / "SpawnMenuRuntime") << "a file where the tree should be";
  SpawnMenuDatabase database;
  // An entry placed beforehand shows a failed update that clears the lists before it has read the
  // tree.
  MainCategory kept;
  kept.name = "Kept";
  database.categories.push_back(kept);
  auto result = database.UpdateDatabase(root_);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("SpawnMenuRuntime"), std::string::npos) << result.error();
  ASSERT_EQ(database.categories.size(), 1u);
  EXPECT_EQ(database.categories[0].name, "Kept");
}

// --- the committed catalogue ------------------------------------------------------------------

class StoredCatalogueTest : public EngineTest {
 protected:
  // Makes engine() serve the shipped content instead of test data.
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }
};

TEST_F(StoredCatalogueTest, EveryEntryLoadsWithAPictureAndEveryPropIsACompleteNetworkedBody) {
  auto* database = engine().resources().Load<SpawnMenuDatabase>("SpawnMenuDatabase");
  ASSERT_NE(database, nullptr);
  ASSERT_GE(database->categories.size(), 5u) << "props, weapons, tools, vehicles, items";
  // Gathered over all categories, not per category: a bare name has to lead to one template
  // wherever it is listed.
  std::set<std::string> bareNames;
  size_t props = 0, subCategories = 0;
  for (const MainCategory& category : database->categories) {
    SCOPED_TRACE(category.name);
    EXPECT_NE(engine().resources().LoadPicture(category.icon), nullptr) << "the category's icon";
    for (const SubSpawnCategory& sub : category.subSpawnCategories) {
      if (category.type == CategoryType::Props) ++subCategories;
      for (const auto& object : sub.objects) {
        SCOPED_TRACE(object.name);
        platform::engine::GameObject* prototype = engine().resources().LoadTemplate(object.name);
        // Ends the whole test at the first template that does not load, because the lines below
        // dereference it.
        ASSERT_NE(prototype, nullptr);
        EXPECT_TRUE(bareNames.insert(prototype->name()).second) << "template names are unique";
        if (category.type == CategoryType::Props)
          EXPECT_EQ(world::ResolveTemplateName(engine(), prototype->name()), object.name) << "spawnable by bare name";
        // The picture is looked up under the template's own asset name, so the two files must lie
        // side by side with the same base name.
        EXPECT_TRUE(engine().resources().Exists(platform::engine::AssetKind::Picture, object.name)) << "a picture";
        if (category.type == CategoryType::UseItems) EXPECT_NE(prototype->GetComponent<BaseUsableItem>(), nullptr);
        // Weapons, items and vehicles stop here; the checks below hold for props alone.
        if (category.type != CategoryType::Props) continue;
        ++props;
        EXPECT_NE(prototype->GetComponent<Prop>(), nullptr);
        EXPECT_NE(prototype->GetComponent<platform::net::NetworkView>(), nullptr);
        auto* body = prototype->GetComponent<platform::physics::Rigidbody>();
        ASSERT_NE(body, nullptr);
        EXPECT_GT(body->mass(), 0.f);
        // Searched through the children too, so a prop may carry its shape and its look on child
        // objects.
        EXPECT_FALSE(prototype->GetComponentsInChildren<platform::physics::Collider>().empty());
        EXPECT_FALSE(prototype->GetComponentsInChildren<platform::scene::MeshRenderer>().empty());
      }
    }
  }
  // Lower bounds let the catalogue grow, yet catch lists that came out empty, over which the loops
  // would pass without checking a thing.
  EXPECT_GE(props, 40u);
  EXPECT_GE(subCategories, 6u);
}

TEST_F(StoredCatalogueTest, TheToolsCategoryHoldsEveryToolWithTheSettingsItsDeviceReads) {
  auto* database = engine().resources().Load<SpawnMenuDatabase>("SpawnMenuDatabase");
  ASSERT_NE(database, nullptr);
  const MainCategory* tools = nullptr;
  for (const MainCategory& category : database->categories)
    if (category.type == CategoryType::Tools) tools = &category;
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->name, "Tools");
  struct Expected {
    const char* tool;
    std::vector<std::pair<std::string, tools::ValueType::Kind>> settings;
  };
  using K = tools::ValueType::Kind;
  // Rows stand in the order of the stored tools, and settings in the order of each tool's
  // variables, since both are compared by position. A new tool needs its row at the matching
  // place.
  const Expected expected[] = {
      {"Remove", {}},
      {"Button", {{"Toggle", K::Boolean}}},
      {"Dynamite", {{"Destroy", K::Boolean}}},
      {"Trigger", {{"Size", K::Float}}},
      {"Wire", {}},
      {"Timer", {{"Time", K::Float}}},
      {"PropSpawner", {{"Prop name", K::String}, {"Kinematic", K::Boolean}, {"Distance", K::Float}}},
      {"MonitorController", {{"Text", K::String}, {"Background color", K::StringArray}}},
      {"Monitor", {}},
      {"LogicGate", {{"Mode", K::StringArray}}},
      {"Lamp", {}},
      {"PropRemover", {{"Distance", K::Float}}},
      {"Properties", {{"Transparent", K::Boolean}}},
  };
  // Has to stop the test on a mismatch, as the loop uses one index for both lists.
  ASSERT_EQ(tools->subToolCategories.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    auto* tool = engine().resources().Load<SubToolCategory>(tools->subToolCategories[i].name);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->Name(), expected[i].tool);
    EXPECT_TRUE(tools::ToolFromName(tool->Name())) << "an entry name is a Tool name";
    std::vector<std::pair<std::string, tools::ValueType::Kind>> settings;
    // The stored type is resolved to its kind before comparing, so the table does not depend on
    // how the asset spells it.
    for (const ToolVariable& variable : tool->toolVariables)
      settings.emplace_back(variable.name, tools::ResolveValueType(variable.type).kind);
    EXPECT_EQ(settings, expected[i].settings) << expected[i].tool;
  }
  // Index 9 is LogicGate, counted from 0 in the table above; a tool added before it moves this
  // number.
  auto* gate = engine().resources().Load<SubToolCategory>(tools->subToolCategories[9].name);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->toolVariables[0].dropdownArray, (Names{"AND", "OR", "XOR", "NAND", "NOR", "XNOR"}));
}

}  // namespace
