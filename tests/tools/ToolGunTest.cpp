// The tool gun in the hands of players in one room: the tool is chosen as the
// spawn menu's entry does, the settings are typed into the menu's fields, the
// view is aimed and the fire button pressed; what each client ends up with is
// checked on every client.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/engine/Input.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Toggle.h"
#include "player/PlayerRaycast.h"
#include "spawnmenu/SpawnMenu.h"
#include "ui/UIController.h"
#include "tools/SettingEditors.h"
#include "tools/ToolGun.h"
#include "tools/ToolManager.h"
#include "weapons/WeaponsFixture.h"
#include "wires/Lamp.h"
#include "wires/WireComponent.h"
#include "world/TemplateNames.h"

namespace {

using platform::core::Quaternion;
using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::Transform;

class ToolGunTest : public weaponstest::WeaponsTest {
 protected:
  static ToolManager* Tools(Client& c) { return ToolManager::Instance(*c.engine); }
  static ToolGun* Gun(Client& c) {
    LocalWeapon* weapon = InHand(c);
    return weapon ? weapon->GetComponent<ToolGun>() : nullptr;
  }

  // Clicks the tool's entry in the spawn menu.
  void Choose(Client& c, const std::string& tool) {
    SpawnMenu* menu = SpawnMenu::Instance(*c.engine);
    ASSERT_NE(menu, nullptr);
    menu->ActiveToolCategory(tool);
    Frames(2);
    ASSERT_NE(InHand(c), nullptr);
    ASSERT_EQ(InHand(c)->gameObject().name(), "ToolBaton");
    ASSERT_EQ(tools::ToolName(Tools(c)->CurrentTool.Get()), tool);
  }

  // Types `value` into the menu's field `key` of `tool`, as the player would.
  static void Type(Client& c, const std::string& tool, const std::string& key, const std::string& value) {
    SpawnMenu* menu = SpawnMenu::Instance(*c.engine);
    for (auto& [name, fields] : menu->toolData) {
      if (name != tool) continue;
      for (auto& ref : fields) {
        InspectorField* field = ref.get();
        if (!field || field->Name() != key) continue;
        if (auto* b = dynamic_cast<BoolField*>(field)) b->input->SetIsOn(value == "True");
        // The end of the edit, as the hidden field cannot take the focus.
        if (auto* f = dynamic_cast<FloatField*>(field)) f->SetValue(value);
        if (auto* s = dynamic_cast<StringField*>(field)) s->inputField->SetText(value);
        if (auto* d = dynamic_cast<DropdownField*>(field)) {
          const auto& options = field->toolVariable.dropdownArray;
          for (size_t i = 0; i < options.size(); ++i)
            if (options[i] == value) d->dropdown->SetValue(static_cast<int>(i));
        }
        return;
      }
    }
    ADD_FAILURE() << "no field " << key << " for " << tool;
  }

  void Click(Client& c) {
    HoldFire(c, true);
    Frames(1);
    HoldFire(c, false);
    Frames(1);
  }

  // The view ids of the props on `c` whose object is named after `templateName`.
  static std::set<int32_t> Named(Client& c, const std::string& templateName) {
    std::set<int32_t> ids;
    for (const auto& [id, prop] : c.registry()->props())
      if (prop && prop->gameObject().name().rfind(templateName, 0) == 0) ids.insert(id);
    return ids;
  }
  // Waits for one new prop named after `templateName` on every client; its view id, or 0.
  int32_t NewOne(Client& c, const std::string& templateName, const std::set<int32_t>& before) {
    int32_t found = 0;
    RunUntil([&] {
      for (int32_t id : Named(c, templateName))
        if (!before.count(id)) found = id;
      return found != 0 && Everywhere(found);
    });
    return found;
  }

  // A fixed crate `distance` ahead of the player, at eye height.
  GameObject* CrateAhead(Client& c, float distance) {
    auto& e = *c.engine;
    Vector3 ahead = Player(c)->transform().forward();
    ahead.y = 0;
    ahead = ahead.normalized();
    GameObject* crate = e.Instantiate(world::ResolveTemplateName(e, "Crate"),
                                      Player(c)->worldCamera->position() + ahead * distance, Quaternion::identity());
    crate->GetComponent<platform::physics::Rigidbody>()->SetKinematic(true);
    Frames(1);
    return crate;
  }
  // A point on the floor a little ahead of the player.
  static Vector3 FloorAhead(Client& c, float distance = 1.5f) {
    Vector3 ahead = Player(c)->transform().forward();
    ahead.y = 0;
    return Player(c)->transform().position() + ahead.normalized() * distance;
  }

  // The floor under a point `ahead` in front of and `aside` to the right of the player.
  static Vector3 FloorPoint(Client& c, float ahead, float aside) {
    Transform& body = Player(c)->transform();
    Vector3 forward = body.forward();
    forward.y = 0;
    forward = forward.normalized();
    Vector3 right = Vector3::Cross(Vector3::up(), forward).normalized();
    Vector3 above = body.position() + forward * ahead + right * aside + Vector3(0, 1, 0);
    platform::physics::RaycastHit hit;
    EXPECT_TRUE(platform::physics::Physics::Raycast(*c.engine, above, Vector3(0, -1, 0), hit, 4));
    return hit.point;
  }

  // Places `tool`'s device on the floor ahead with the tool gun; its view id.
  int32_t PlaceOnFloor(Client& c, const std::string& tool, float distance = 1.5f) {
    Choose(c, tool);
    Aim(c, FloorAhead(c, distance));
    auto before = Named(c, tool);
    Click(c);
    return NewOne(c, tool, before);
  }
  void Wire(Client& c, int32_t from, int32_t to) {
    Aim(c, c.prop(from)->transform().position() + Vector3(0, 0.1f, 0));
    Click(c);
    Aim(c, c.prop(to)->transform().position() + Vector3(0, 0.1f, 0));
    Click(c);
  }
  static WireComponent* WireOf(Client& c, int32_t id) { return c.registry()->GetWireComponent(id); }
};

struct PlacingCase {
  const char* tool;
  // The setting typed into the menu and what the device's data holds for it.
  const char* key;
  const char* typed;
  Variant expected;
};

class PlacingTest : public ToolGunTest, public ::testing::WithParamInterface<bool> {};

// Each placing tool puts its device where the ray meets the floor, standing
// upright, fixed in place, with the typed settings; the other client's copy
// holds the same settings.
TEST_P(PlacingTest, EachPlacingToolPutsItsDeviceWhereTheRayHitsWithTheTypedSettings) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  if (GetParam()) PrivateRoom({&a, &b});
  else PublicRoom({&a, &b});
  Frames(30);
  const std::vector<PlacingCase> cases = {
      {"Button", "Toggle", "True", Variant(true)},
      {"Dynamite", "Destroy", "True", Variant(true)},
      {"Timer", "Time", "3", Variant(3.f)},
      {"PropSpawner", "Prop name", "Crate", Variant(std::string("Crate"))},
      {"MonitorController", "Background color", "Green", Variant(std::string("Green"))},
      {"Monitor", nullptr, nullptr, Variant()},
      {"LogicGate", "Mode", "XOR", Variant(std::string("XOR"))},
      {"Lamp", nullptr, nullptr, Variant()},
      {"PropRemover", "Distance", "4", Variant(4.f)},
      {"Trigger", "Size", "2.5", Variant(2.5f)},
  };
  int slot = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.tool);
    if (test.key) Type(a, test.tool, test.key, test.typed);
    // Side by side, a row at a time; the trigger's wide box comes last.
    Vector3 floor = FloorPoint(a, 1.4f + 1.1f * static_cast<float>(slot / 5), 0.8f * static_cast<float>(slot % 5 - 2));
    ++slot;
    Choose(a, test.tool);
    Aim(a, floor);
    auto before = Named(a, test.tool);
    Click(a);
    int32_t id = NewOne(a, test.tool, before);
    ASSERT_NE(id, 0);
    Frames(5);  // the owner's state stream tells the others that it is fixed
    for (Client* c : {&a, &b}) {
      Prop* device = c->prop(id);
      ASSERT_NE(device, nullptr);
      EXPECT_TRUE(device->isKinematic) << c->name;
      EXPECT_GT(Vector3::Dot(device->transform().up(), Vector3::up()), 0.99f) << c->name;
      EXPECT_NEAR(device->transform().position().y, floor.y, 0.05f) << c->name;
      EXPECT_LT(Vector3::Distance(device->transform().position(), floor), 0.3f) << c->name;
      if (!test.key) {
        EXPECT_FALSE(device->instantiationData && !device->instantiationData->empty());
        continue;
      }
      ASSERT_TRUE(device->instantiationData);
      const Variant* value = device->instantiationData->Find(test.key);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, test.expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rooms, PlacingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Private" : "Public"; });

constexpr const char* kNotYours = "<color=red>Is not your object</color>";

// Aimed at a wall, a button stands out of it; with the spawn menu open, or
// into empty space, or Remove and Properties at the wall, nothing happens.
TEST_F(ToolGunTest, AButtonOnAWallPointsOutOfItAndShotsThatMeetNothingDoNothing) {
  Client& solo = Offline("solo");
  Frames(30);
  GameObject* crate = CrateAhead(solo, 2.5f);
  Vector3 eye = Player(solo)->worldCamera->position();
  Vector3 face = crate->transform().position() + (eye - crate->transform().position()).normalized() * 0.2f;
  Choose(solo, "Button");
  Aim(solo, crate->transform().position());
  auto before = Named(solo, "Button");
  UIController::Instance(*solo.engine)->SpawnMenuIsOpen = true;
  Click(solo);
  Frames(5);
  EXPECT_EQ(Named(solo, "Button"), before);
  UIController::Instance(*solo.engine)->SpawnMenuIsOpen = false;
  Click(solo);
  int32_t id = NewOne(solo, "Button", before);
  ASSERT_NE(id, 0);
  Vector3 ahead = (crate->transform().position() - eye);
  ahead.y = 0;
  // Up along the normal of the crate's face toward the player: level, along one of the crate's axes.
  Vector3 up = solo.prop(id)->transform().up();
  EXPECT_LT(std::abs(up.y), 0.02f);
  EXPECT_GT(std::max(std::abs(up.x), std::abs(up.z)), 0.99f);
  EXPECT_GT(Vector3::Dot(up, ahead.normalized() * -1.f), 0.7f);
  EXPECT_LT(Vector3::Distance(solo.prop(id)->transform().position(), face), 0.5f);

  size_t props = solo.registry()->props().size();
  for (const char* tool : {"Remove", "Properties"}) {
    Choose(solo, tool);
    Aim(solo, FloorPoint(solo, 1.5f, -1.5f));  // the floor is no prop
    Click(solo);
    Aim(solo, eye + Vector3(0, 10, 0));  // the sky
    Click(solo);
  }
  Frames(3);
  EXPECT_EQ(solo.registry()->props().size(), props);
  EXPECT_NE(solo.prop(id), nullptr);
}

// In a private room another player's prop is out of reach of Remove,
// Properties and the wire tool, each with the notice; the owner's own
// settings reach the other client, and the owner removes it.
TEST_F(ToolGunTest, InAPrivateRoomAForeignPropRefusesRemovePropertiesAndWiresWithTheNotice) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  PrivateRoom({&a, &b});
  Frames(30);
  int32_t button = PlaceOnFloor(a, "Button");
  ASSERT_NE(button, 0);
  Place(b, Player(a)->transform().position() + Vector3(0.6f, 0, 0));
  Vector3 target = b.prop(button)->transform().position() + Vector3(0, 0.1f, 0);
  for (const char* tool : {"Remove", "Properties", "Wire"}) {
    SCOPED_TRACE(tool);
    if (std::string(tool) == "Properties") Type(b, "Properties", "Transparent", "True");
    Choose(b, tool);
    Aim(b, target);
    size_t before = std::count(b.chat()->lines().begin(), b.chat()->lines().end(), kNotYours);
    Click(b);
    Frames(10);
    EXPECT_EQ(std::count(b.chat()->lines().begin(), b.chat()->lines().end(), kNotYours), before + 1);
    EXPECT_NE(a.prop(button), nullptr);
    EXPECT_FALSE(a.prop(button)->propertiesData.Find("Transparent"));
    EXPECT_EQ(Gun(b)->lastWire.get(), nullptr);
  }
  // The owner's own properties reach the other copy.
  Type(a, "Properties", "Transparent", "True");
  Choose(a, "Properties");
  Aim(a, a.prop(button)->transform().position() + Vector3(0, 0.1f, 0));
  ASSERT_NE(Gun(a)->electric.get(), nullptr);
  EXPECT_EQ(Gun(a)->electric->particleCount(), 0);
  Click(a);
  // The use shows: sparks at the tip.
  EXPECT_GT(Gun(a)->electric->particleCount(), 0);
  ASSERT_TRUE(RunUntil([&] {
    const Variant* t = b.prop(button) ? b.prop(button)->propertiesData.Find("Transparent") : nullptr;
    return t && *t == Variant(true);
  }));
  Choose(a, "Remove");
  Click(a);
  EXPECT_TRUE(RunUntil([&] { return Everywhere(button, false); }));
}

// Button -> gate -> lamp, placed and wired with the tool gun by one player:
// the wires are drawn in the overlay of both clients, a refused pairing keeps
// the first end picked, and pressing the button with E lights the lamp
// everywhere.
TEST_F(ToolGunTest, PlacedAndWiredWithTheToolGunAButtonPressedWithELightsTheLampOnBothClients) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  PublicRoom({&a, &b});
  Frames(30);
  // The button on a wall (a fixed crate) at eye height, within reach of the hand.
  Vector3 stand = Player(a)->transform().position();
  GameObject* wall = CrateAhead(a, 1.3f);
  Choose(a, "Button");
  Aim(a, wall->transform().position());
  auto buttons = Named(a, "Button");
  Click(a);
  int32_t button = NewOne(a, "Button", buttons);
  ASSERT_NE(button, 0);
  Place(a, Player(a)->transform().position() + Vector3(0.8f, 0, 0), 10);
  int32_t gate = PlaceOnFloor(a, "LogicGate", 1.6f);
  Place(a, Player(a)->transform().position() + Vector3(0.8f, 0, 0), 10);
  int32_t lamp = PlaceOnFloor(a, "Lamp", 1.6f);
  Place(a, Player(a)->transform().position() + Vector3(0.8f, 0, 0), 10);
  int32_t monitor = PlaceOnFloor(a, "Monitor", 1.6f);
  ASSERT_TRUE(button && gate && lamp && monitor);
  Place(a, Player(a)->transform().position() + Vector3(-1.2f, 0, -0.8f), 10);
  Vector3 wiringSpot = Player(a)->transform().position();

  Choose(a, "Wire");
  // A lamp drives nothing: as a first end it is not taken.
  Aim(a, a.prop(lamp)->transform().position() + Vector3(0, 0.3f, 0));
  Click(a);
  EXPECT_EQ(Gun(a)->lastWire.get(), nullptr);
  // Button to monitor is refused; the button stays picked (red) and then goes to the gate.
  Aim(a, a.prop(button)->transform().position() + Vector3(0, 0.1f, 0));
  Click(a);
  ASSERT_EQ(Gun(a)->lastWire.get(), WireOf(a, button));
  EXPECT_EQ(Gun(a)->toolBatonWireColor1->color, Gun(a)->red);
  Aim(a, a.prop(monitor)->transform().position() + Vector3(0, 0.2f, 0));
  Click(a);
  EXPECT_EQ(Gun(a)->lastWire.get(), WireOf(a, button));
  EXPECT_TRUE(WireOf(a, button)->connectedIds.empty());
  Aim(a, a.prop(gate)->transform().position() + Vector3(0, 0.1f, 0));
  Click(a);
  EXPECT_EQ(Gun(a)->lastWire.get(), nullptr);
  Wire(a, gate, lamp);
  // The reverse of a wire is refused.
  Wire(a, lamp, gate);
  ASSERT_TRUE(RunUntil([&] {
    for (Client* c : {&a, &b})
      if (WireOf(*c, button)->connectedIds != std::vector<int32_t>{gate} ||
          WireOf(*c, gate)->connectedIds != std::vector<int32_t>{lamp})
        return false;
    return true;
  }));
  EXPECT_TRUE(WireOf(a, lamp)->connectedIds.empty());
  Frames(20);
  EXPECT_EQ(Gun(a)->toolBatonWireColor2->color, Gun(a)->green);

  // The overlay of both clients: a marker on each device and one line per wire.
  Choose(b, "Wire");
  Frames(2);
  for (Client* c : {&a, &b}) {
    SCOPED_TRACE(c->name);
    ToolManager& tools = *Tools(*c);
    EXPECT_TRUE(tools.showWires);
    EXPECT_EQ(tools.visualCircles.size(), c->registry()->GetWireConponents().size());
    ASSERT_EQ(tools.visualWire[button].size(), 1u);
    auto* line = tools.visualWire[button][0].get();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->gameObject().activeInHierarchy());
    EXPECT_LT(Vector3::Distance(line->GetPosition(0), c->prop(button)->transform().position()), 1e-3f);
    EXPECT_LT(Vector3::Distance(line->GetPosition(1), c->prop(gate)->transform().position()), 1e-3f);
    EXPECT_EQ(tools.visualWire[gate].size(), 1u);
    EXPECT_TRUE(tools.visualWire[lamp].empty());
  }

  // E on the button: the lamp lights on both clients, and goes out on release.
  Place(a, stand, 20);
  Aim(a, a.prop(button)->transform().TransformPoint(Vector3(0, 0.1f, 0)));
  Frames(2);
  a.engine->input().KeyDown(platform::engine::KeyCode::E);
  EXPECT_TRUE(RunUntil([&] {
    return dynamic_cast<::Lamp*>(WireOf(a, lamp))->IsLit() && dynamic_cast<::Lamp*>(WireOf(b, lamp))->IsLit();
  }, 60));
  a.engine->input().KeyUp(platform::engine::KeyCode::E);
  EXPECT_TRUE(RunUntil([&] {
    return !dynamic_cast<::Lamp*>(WireOf(a, lamp))->IsLit() && !dynamic_cast<::Lamp*>(WireOf(b, lamp))->IsLit();
  }, 60));

  // The same pair wired again in the same direction loses its wire.
  Place(a, wiringSpot, 20);
  Wire(a, gate, lamp);
  EXPECT_TRUE(RunUntil([&] { return WireOf(b, gate)->connectedIds.empty(); }));
  // In a public room the other player removes the lamp.
  Choose(b, "Remove");
  Place(b, a.prop(lamp)->transform().position() + Vector3(0, 0.9f, -1.5f), 20);
  Aim(b, b.prop(lamp)->transform().position() + Vector3(0, 0.3f, 0));
  Click(b);
  EXPECT_TRUE(RunUntil([&] { return Everywhere(lamp, false); }));
}

// Quick remove takes the tool gun with the Remove tool from any weapon; the
// overlay shows with the tool gun and the Wire tool only.
TEST_F(ToolGunTest, QuickRemoveSwitchesToTheRemoveToolAndTheOverlayFollowsTheWeaponInHand) {
  Client& solo = Offline("solo");
  Frames(30);
  int32_t button = PlaceOnFloor(solo, "Button", 1.4f);
  Place(solo, Player(solo)->transform().position() + Vector3(0.8f, 0, 0), 10);
  int32_t lamp = PlaceOnFloor(solo, "Lamp", 1.4f);
  ASSERT_TRUE(button && lamp);
  Choose(solo, "Wire");
  Wire(solo, button, lamp);
  ASSERT_TRUE(RunUntil([&] { return !WireOf(solo, button)->connectedIds.empty(); }));
  Frames(2);
  ToolManager& tools = *Tools(solo);
  EXPECT_EQ(tools.visualWire[button].size(), 1u);
  EXPECT_TRUE(tools.showVisualDebug);
  // A device with a range shows its marker while the tool gun is in hand.
  int32_t remover = SpawnEverywhere(solo, "PropRemover", Player(solo)->transform().position() + Vector3(3, 0, 3), true);
  ASSERT_NE(remover, 0);
  Frames(2);
  GameObject* range = WireOf(solo, remover)->visualDebug.get();
  ASSERT_NE(range, nullptr);
  EXPECT_TRUE(range->activeSelf());
  Select(solo, "PhysicsGun");
  EXPECT_FALSE(range->activeSelf());
  EXPECT_FALSE(tools.showWires);
  EXPECT_TRUE(tools.visualWire.empty());
  EXPECT_TRUE(tools.visualCircles.empty());
  EXPECT_FALSE(tools.showVisualDebug);
  Select(solo, "ToolBaton");
  EXPECT_TRUE(tools.showWires);
  EXPECT_EQ(tools.visualWire[button].size(), 1u);

  Select(solo, "PhysicsGun");
  solo.engine->input().KeyDown(platform::engine::KeyCode::Delete);
  Frames(2);
  solo.engine->input().KeyUp(platform::engine::KeyCode::Delete);
  Frames(2);
  EXPECT_EQ(tools.CurrentTool.Get(), ::Tool::Remove);
  ASSERT_NE(InHand(solo), nullptr);
  EXPECT_EQ(InHand(solo)->gameObject().name(), "ToolBaton");
  EXPECT_TRUE(tools.visualWire.empty());
  EXPECT_EQ(Gun(solo)->toolBatonInfoMain->text, " Mode: Remove ");
  EXPECT_FALSE(Gun(solo)->toolBatonWireColor1->gameObject().activeSelf());
  // The info text follows the aimed prop.
  Aim(solo, solo.prop(lamp)->transform().position() + Vector3(0, 0.3f, 0));
  Frames(2);
  EXPECT_EQ(Gun(solo)->propInfoText->text, solo.prop(lamp)->GetInfo());
  Aim(solo, Player(solo)->worldCamera->position() + Vector3(0, 10, 0));
  Frames(2);
  EXPECT_EQ(Gun(solo)->propInfoText->text, "");
}

}  // namespace

namespace {

// ConnectWire's rules, in the order they are asked: the same pair again
// removes the wire; the two ends must agree; never both ways; one incoming
// wire into a component without multiAttach.
TEST_F(ToolGunTest, ConnectWireTogglesAPairAndRefusesReverseSingleInputAndMismatchedEnds) {
  Client& solo = Offline("solo");
  Frames(5);
  auto device = [&](const char* name, float x) {
    return SpawnEverywhere(solo, name, Vector3(40 + x, 0.2f, 40), true);
  };
  int32_t button = device("Button", 0), gate = device("LogicGate", 1), timer = device("Timer", 2),
          lamp = device("Lamp", 3), controller = device("MonitorController", 4), monitor = device("Monitor", 5);
  ASSERT_TRUE(button && gate && timer && lamp && controller && monitor);
  WireOf(solo, lamp)->multiAttach = false;
  ToolManager& tools = *Tools(solo);
  struct Step {
    int32_t from, to;
    bool wired;  // from drives to afterwards
  };
  const std::vector<Step> steps = {
      {button, gate, true},      {button, gate, false},      {button, gate, true},
      {gate, timer, true},       {timer, gate, false},       {gate, button, false},
      {gate, lamp, true},        {timer, lamp, false},       {controller, lamp, false},
      {button, monitor, false},  {controller, monitor, true}, {lamp, gate, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(solo.prop(step.from)->gameObject().name() + " -> " + solo.prop(step.to)->gameObject().name());
    tools.ConnectWire(*WireOf(solo, step.from), *WireOf(solo, step.to));
    Frames(1);
    const auto& ids = WireOf(solo, step.from)->connectedIds;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), step.to), step.wired ? 1 : 0);
  }
  EXPECT_EQ(WireOf(solo, gate)->connectedIds, (std::vector<int32_t>{timer, lamp}));
}

}  // namespace
