// The tool gun in the hands of players in one room: the tool is chosen as the
// spawn menu's entry does, the settings are typed into the menu's fields, the
// view is aimed and the fire button pressed; what each client ends up with is
// checked on every client.
#include <gtest/gtest.h>

#include <set>

#include "platform/engine/Input.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Toggle.h"
#include "player/PlayerRaycast.h"
#include "spawnmenu/SpawnMenu.h"
#include "tools/InspectorField.h"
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

}  // namespace
