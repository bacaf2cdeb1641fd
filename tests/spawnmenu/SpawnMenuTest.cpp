// The spawn menu in a game session, driven through the interface the way a
// player does: opening and closing it, spawning from it, choosing tools and
// typing their settings, giving weapons, and leaving out store props.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Input.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/InputField.h"
#include "platform/ui/UIDriver.h"
#include "session/SessionFixture.h"
#include "spawnmenu/SpawnMenu.h"
#include "tools/ToolData.h"
#include "tools/ToolManager.h"
#include "ui/UIController.h"
#include "world/Providers.h"

namespace sessiontest {
namespace {

using platform::core::VariantList;

// Plays one offline client through its real interface and then looks at what changed in the game:
// props in the registry, the current tool, weapons handed to a fake bar. Tests call Player first,
// since it fills ui_ and bar_, and Open next where they need the menu. Input is scripted for a
// coming frame, so frames have to run before its result is checked. Elements are found by their
// path below the two constants here.
const std::string kWindow = "GameCanvas(Clone)/SpawnMenu/Window";
// Has to stay below kWindow: strings at namespace scope are built in the order they are defined,
// and this one reads the other.
const std::string kPages = kWindow + "/Pages";

// The weapon bar and the inventory, as the weapons and the account will provide them.
class FakeWeaponBar : public platform::engine::Component, public world::WeaponBar {
 public:
  // Calls are kept in order with their select flag, so given.back() is the latest weapon handed
  // over.
  std::vector<std::pair<std::string, bool>> given;
  void AddWeapon(const std::string& name, bool select) override { given.emplace_back(name, select); }
};
class FakeInventory : public platform::engine::Component, public world::Inventory {
 public:
  std::vector<std::string> items;
  // An exact comparison of ids; tests fill the list directly.
  bool InInventory(const std::string& id) override { return std::find(items.begin(), items.end(), id) != items.end(); }
};

class SpawnMenuTest : public SessionTest {
 protected:
  // Call once at the start of a test. The fake bar is in place before the menu is used, so
  // whatever the menu hands out is recorded.
  Client& Player() {
    Client& c = Offline("solo");
    ui_ = std::make_unique<platform::ui::UIDriver>(*c.engine);
    auto& owner = c.engine->CreateGameObject("Services");
    bar_ = &owner.AddComponent<FakeWeaponBar>();
    // The fake is both the component and the interface, hence the same object twice.
    world::Provide<world::WeaponBar>(*bar_, *bar_);
    return c;
  }
  // Presses a button or key for one frame, as the keyboard does.
  void Press(Client& c, const std::string& input) {
    // The tap is set for the next frame because the current one has already begun: at frameCount
    // 100 it falls on 101, and the three frames below run past it.
    int64_t frame = c.engine->time().frameCount + 1;
    c.engine->input().Script().Tap(frame, input);
    Frames(3);
  }
  // Expects a closed menu. A failed ASSERT leaves only this helper, not the test that called it.
  void Open(Client& c) {
    Press(c, "SpawnMenu");
    ASSERT_TRUE(UIController::Instance(*c.engine)->SpawnMenuIsOpen);
  }
  int Count(Client& c, const std::string& name) {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& [id, prop] : c.registry()->props()) n += prop->gameObject().name() == name;
    return n;
  }
  // Gives the last match in the registry's own order, or null without one. Callers take it for the
  // newest prop, which holds while the registry iterates in order of spawning.
  Prop* Last(Client& c, const std::string& name) {
    Prop* last = nullptr;
    for (const auto& [id, prop] : c.registry()->props())
      if (prop->gameObject().name() == name) last = prop;
    return last;
  }

  std::unique_ptr<platform::ui::UIDriver> ui_;
  // Owned by the Services object in the engine, not by the fixture; null until Player has run.
  FakeWeaponBar* bar_ = nullptr;
};

TEST_F(SpawnMenuTest, TheSpawnMenuButtonOpensAndClosesTheMenuAndEscapeOnlyClosesIt) {
  Client& c = Player();
  auto* ui = UIController::Instance(*c.engine);
  ASSERT_NE(ui, nullptr);
  EXPECT_FALSE(ui->SpawnMenuIsOpen);
  Press(c, "Escape");
  EXPECT_FALSE(ui->SpawnMenuIsOpen) << "Escape does not open it";
  // Without this the cursor could be free already, and the check after opening would prove
  // nothing.
  c.engine->input().SetCursorLocked(true);  // as the player's mouse look holds it
  Press(c, "SpawnMenu");
  EXPECT_TRUE(ui->SpawnMenuIsOpen);
  EXPECT_FALSE(c.engine->input().cursorLocked()) << "the mouse is released over the menu";
  EXPECT_TRUE(ui_->IsShown(kPages + "/Props/Main/Crate")) << "the first page and its first sub-category";
  EXPECT_FALSE(ui_->IsShown(kPages + "/Tools"));
  Press(c, "Escape");
  EXPECT_FALSE(ui->SpawnMenuIsOpen);
  // Opened again because Escape has just closed it; the close button needs a visible window.
  Press(c, "SpawnMenu");
  ASSERT_TRUE(ui_->Click(kWindow + "/Close")) << ui_->lastError();
  Frames(3);
  EXPECT_FALSE(ui->SpawnMenuIsOpen) << "the window's close button (a tap on the phone)";
}

TEST_F(SpawnMenuTest, ATapOnAPropButtonSpawnsItInFrontOfThePlayerOncePerSpawnDelay) {
  Client& c = Player();
  Open(c);
  // At 0.02 s a frame, 15 frames are the 0.3 s of the delay; an earlier tap would be dropped like
  // the second one below.
  Frames(15);  // the spawn delay counts from the start of the game
  const std::string crate = kPages + "/Props/Main/Crate";
  ASSERT_TRUE(ui_->TapAt(crate)) << ui_->lastError();
  Frames(1);
  ASSERT_EQ(Count(c, "Crate"), 1);
  Prop* first = Last(c, "Crate");
  EXPECT_LT((first->transform().position() - c.game()->Player->transform().position()).magnitude(), 50.f);
  EXPECT_FALSE(first->rigidbody->isKinematic()) << "the Frozen toggle is off";

  // With the frame already run after the first tap this makes 10 frames, 0.2 s, which is inside
  // the delay.
  Frames(9);  // 0.2 s after the first
  ASSERT_TRUE(ui_->TapAt(crate)) << ui_->lastError();
  Frames(1);
  EXPECT_EQ(Count(c, "Crate"), 1) << "a second tap within 0.3 s is dropped";

  ASSERT_TRUE(ui_->Click(kWindow + "/Frozen/Input")) << ui_->lastError();
  // The dropped tap must not restart the delay. This tap comes 16 frames, 0.32 s, after the first
  // spawn but only 6 frames, 0.12 s, after the dropped one, so it spawns only if the time counts
  // from the last real spawn.
  Frames(5);
  ASSERT_TRUE(ui_->TapAt(crate)) << ui_->lastError();
  Frames(2);
  EXPECT_EQ(Count(c, "Crate"), 2);
  EXPECT_TRUE(Last(c, "Crate")->rigidbody->isKinematic()) << "spawned frozen";

  // Another sub-category replaces the buttons under Main, so the Crate button goes and Ball takes
  // its place.
  ASSERT_TRUE(ui_->Click(kPages + "/Props/Sub/Round things")) << ui_->lastError();
  EXPECT_FALSE(ui_->IsShown(crate));
  ASSERT_TRUE(ui_->IsShown(kPages + "/Props/Main/Ball"));
  // Well past the delay since the second crate, so the Ball tap is not dropped.
  Frames(20);
  ASSERT_TRUE(ui_->TapAt(kPages + "/Props/Main/Ball")) << ui_->lastError();
  Frames(2);
  EXPECT_EQ(Count(c, "Ball"), 1);
}

TEST_F(SpawnMenuTest, ChoosingAToolMakesItTheToolGunsToolAndShowsItsSettings) {
  Client& c = Player();
  Open(c);
  auto* tools = ToolManager::Instance(*c.engine);
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->CurrentTool.Get(), Tool::Remove);
  ASSERT_TRUE(ui_->Click(kWindow + "/Tabs/Tools")) << ui_->lastError();
  ASSERT_TRUE(ui_->Click(kPages + "/Tools/Sub/Timer")) << ui_->lastError();
  EXPECT_EQ(tools->CurrentTool.Get(), Tool::Timer);
  EXPECT_TRUE(ui_->IsShown(kPages + "/Tools/Main/Time"));
  EXPECT_FALSE(ui_->IsShown(kPages + "/Tools/Main/Toggle")) << "another tool's field";
  // Checked first because back() on an empty vector is undefined.
  ASSERT_FALSE(bar_->given.empty());
  EXPECT_EQ(bar_->given.back(), std::make_pair(std::string("ToolBaton"), true)) << "the tool gun in hand";

  // Quick remove from another page: the Remove tool is shown when a page is opened next.
  ASSERT_TRUE(ui_->Click(kWindow + "/Tabs/Props")) << ui_->lastError();
  SpawnMenu* menu = SpawnMenu::Instance(*c.engine);
  // Called while the Props page is shown: the tool changes at once, but its panel waits. The flag
  // immediatelySelectTool holds that request until the Tools page opens, which clears it.
  menu->ActiveToolCategory("Remove");
  EXPECT_EQ(tools->CurrentTool.Get(), Tool::Remove);
  EXPECT_TRUE(menu->immediatelySelectTool);
  ASSERT_TRUE(ui_->Click(kWindow + "/Tabs/Tools")) << ui_->lastError();
  EXPECT_FALSE(menu->immediatelySelectTool);
  EXPECT_FALSE(ui_->IsShown(kPages + "/Tools/Main/Time")) << "the Remove tool's panel, which has no fields";
}

TEST_F(SpawnMenuTest, TheSettingsTypedInAreTheInstantiationDataOfThePlacedDevice) {
  Client& c = Player();
  Open(c);
  ASSERT_TRUE(ui_->Click(kWindow + "/Tabs/Tools")) << ui_->lastError();
  ASSERT_TRUE(ui_->Click(kPages + "/Tools/Sub/PropSpawner")) << ui_->lastError();
  const std::string main = kPages + "/Tools/Main/";
  ASSERT_TRUE(ui_->Type(main + "Prop name/Input", "Crate")) << ui_->lastError();
  ASSERT_TRUE(ui_->Click(main + "Kinematic/Input")) << ui_->lastError();
  auto* distance = ui_->Find(main + "Distance/Input")->GetComponent<platform::ui::InputField>();
  // Emptied first so that the typed 30 is the whole text and not joined to the old value.
  distance->SetTextWithoutNotify("");
  ASSERT_TRUE(ui_->Type(main + "Distance/Input", "30")) << ui_->lastError();
  // 30 lies above the upper bound, so the field is set back to 10, and 10 is also what the device
  // data holds.
  EXPECT_EQ(ui_->ReadText(main + "Distance/Input"), "10") << "within the setting's bounds";

  auto* toolData = world::Provider<tools::ToolData>(*c.engine);
  ASSERT_NE(toolData, nullptr) << "the tool gun reaches the menu below it";
  VariantList data = toolData->GetToolData("PropSpawner");
  ASSERT_EQ(data.size(), 1u);
  // The data is a list with one dictionary, keyed by setting name. The kinds count too: the
  // distance has to arrive as a float, not as the text that was typed.
  VariantDict expected{{"Prop name", Variant("Crate")}, {"Kinematic", Variant(true)}, {"Distance", Variant(10.f)}};
  EXPECT_EQ(data[0], Variant(expected));
  // An unknown tool gives an empty list, while a known tool without settings gives a list with one
  // empty dictionary, so callers can tell them apart by size.
  EXPECT_TRUE(toolData->GetToolData("NoSuchTool").empty());
  EXPECT_EQ(toolData->GetToolData("Wire"), (VariantList{Variant(VariantDict{})})) << "a tool without settings";

  // What the tool gun does with it: the device is spawned with the data.
  c.game()->SpawnObject("Crate", Vector3(0, 1, 0), Quaternion::identity(), true, data);
  Frames(2);
  Prop* device = Last(c, "Crate");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->instantiationData.has_value());
  EXPECT_EQ(*device->instantiationData, expected);

  // The fields keep their values: the next device gets the same settings.
  EXPECT_EQ(toolData->GetToolData("PropSpawner"), data);
}

TEST_F(SpawnMenuTest, AWeaponButtonGivesTheWeaponToTheWeaponBar) {
  Client& c = Player();
  Open(c);
  ASSERT_TRUE(ui_->Click(kWindow + "/Tabs/Weapons")) << ui_->lastError();
  ASSERT_TRUE(ui_->Click(kPages + "/Weapons/Main/Pistol")) << ui_->lastError();
  ASSERT_FALSE(bar_->given.empty());
  EXPECT_EQ(bar_->given.back(), std::make_pair(std::string("Pistol"), true));
  // Weapons share the page layout with props but go to the bar, so the registry must stay empty.
  EXPECT_TRUE(c.registry()->props().empty()) << "nothing spawned";
}

TEST_F(SpawnMenuTest, AStorePropIsOfferedOnlyToAnOwner) {
  Client& c = Player();
  std::string error;
  // Both templates are registered at run time, so the test does not depend on which store props
  // are shipped.
  auto* prototype = c.engine->resources().AddTemplate(
      "Test/GoldCrate", R"({"name": "GoldCrate", "components": [{"type": "Prop"}, {"type": "StoreProp"}]})", error);
  ASSERT_NE(prototype, nullptr) << error;
  auto* pack = c.engine->resources().AddTemplate(
      "Test/PackCrate",
      R"({"name": "PackCrate", "components": [{"type": "Prop"}, {"type": "StoreProp", "PackItem": true, "PackID": "Pack1"}]})",
      error);
  ASSERT_NE(pack, nullptr) << error;
  // Makes a fresh button for each question, so each Init answers from the inventory as it is at
  // that moment. Its result says whether the prop is offered.
  auto button = [&](platform::engine::GameObject& of) {
    auto* copy = c.engine->Instantiate("UI/SpawnMenu/SpawnButtonEntity", Vector3::zero(), Quaternion::identity());
    return copy->GetComponent<SpawnButtonEntity>()->Init(of.name(), "", of, [] {});
  };
  EXPECT_FALSE(button(*prototype)) << "no account: not offered";
  // From here an inventory exists but is empty, which has to give the same answer as having none.
  auto* inventory = &c.engine->CreateGameObject("Account").AddComponent<FakeInventory>();
  world::Provide<world::Inventory>(*inventory, *inventory);
  EXPECT_FALSE(button(*prototype)) << "not owned";
  // The template's own name counts, not the asset path "Test/GoldCrate".
  inventory->items = {"GoldCrate"};
  EXPECT_TRUE(button(*prototype)) << "owned by its template's name";
  EXPECT_FALSE(button(*pack));
  // For a pack item the id of the pack is looked up; "PackCrate" itself is never in the list.
  inventory->items.push_back("Pack1");
  EXPECT_TRUE(button(*pack)) << "owned through its pack";
}

}  // namespace
}  // namespace sessiontest
