// The devices signals drive, and the sources that watch the world: monitors,
// the prop spawner and remover, dynamite, the trigger; the information text
// and the level file's runtime data.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/GameExtensions.h"
#include "platform/engine/Reflect.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "world/ITakeDamage.h"
#include "wires/Button.h"
#include "wires/Dynamite.h"
#include "wires/Lamp.h"
#include "wires/LogicGate.h"
#include "wires/Monitor.h"
#include "wires/MonitorController.h"
#include "wires/PropRemover.h"
#include "wires/PropSpawner.h"
#include "wires/Trigger.h"
#include "wires/WireFixture.h"

// What an explosion hits: records the damage it takes.
class DamageProbe : public platform::engine::Component, public ITakeDamage {
 public:
  std::vector<float> taken;
  void TakeDamage(float damage) override { taken.push_back(damage); }
  bool CanDamage() const override { return true; }
  bool IsBoby() const override { return false; }
};
SANDBOX_COMPONENT(DamageProbe) {}

namespace wirestest {
namespace {

using WireSystem::Button;

// One rising input sets both monitors, on both clients, and the controller's
// own signal is back off at once.
TEST_F(WireTest, AMonitorControllerSetsTextAndColourOnTwoMonitorsOnEveryClient) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  PublicRoom({&master, &other});
  int32_t button = Device(master, "Button", Vector3(0, 0, 3));
  int32_t controller = Device(master, "MonitorController", Vector3(1, 0, 3),
                              VariantDict{{"Text", Variant("Hello there")}, {"Background color", Variant("Green")}});
  int32_t first = Device(master, "Monitor", Vector3(2, 0, 3));
  int32_t second = Device(master, "Monitor", Vector3(4, 0, 3));
  Wire(master, controller, first);
  Wire(master, controller, second);
  Wire(master, button, controller);
  Frames(10);

  Get<Button>(other, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return Get<Monitor>(other, second)->ScreenText() == "Hello there"; }));
  platform::core::Color green = GameExtensions::GetColor("Green");
  for (Client* c : {&master, &other})
    for (int32_t id : {first, second}) {
      Monitor* monitor = Get<Monitor>(*c, id);
      EXPECT_EQ(monitor->ScreenText(), "Hello there") << c->name;
      EXPECT_EQ(monitor->color, "Green") << c->name;
      EXPECT_EQ(monitor->background->color, green) << c->name;
      EXPECT_EQ(monitor->text->text, "Hello there") << c->name;
      EXPECT_FALSE(Get(*c, controller)->Signal()) << c->name;
    }
  EXPECT_EQ(Get(master, controller)->GetInfo(),
            "Name: MonitorController\nOwner: master\nText: Hello there\nBackground color: Green");
  // An unknown colour name is black.
  Get<Monitor>(master, first)->UpdateColor("Pink");
  EXPECT_EQ(Get<Monitor>(master, first)->background->color, platform::core::Color(0, 0, 0, 1));
}

// Spawned through the session on the spawner's owner: 3 units in front of the
// spawn origin, facing its way, kinematic; one prop per rising input, seen by
// every client. Devices and unknown names are not spawned.
TEST_F(WireTest, APropSpawnerSpawnsThroughTheSessionAtItsDistance) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  PublicRoom({&master, &other});
  int32_t button = Device(master, "Button", Vector3(0, 0, 3));
  int32_t spawner = Device(master, "PropSpawner", Vector3(2, 0, 3),
                           VariantDict{{"Prop name", Variant("Crate")}, {"Kinematic", Variant(true)},
                                       {"Distance", Variant(3.f)}});
  int32_t device = Device(master, "PropSpawner", Vector3(6, 0, 3), VariantDict{{"Prop name", Variant("Lamp")}});
  int32_t unknown = Device(master, "PropSpawner", Vector3(8, 0, 3), VariantDict{{"Prop name", Variant("Nope")}});
  Wire(master, button, spawner);
  Wire(master, button, device);
  Wire(master, button, unknown);
  EXPECT_TRUE(Get<PropSpawner>(master, spawner)->objectIsCorrect);
  EXPECT_FALSE(Get<PropSpawner>(master, device)->objectIsCorrect);
  EXPECT_NE(Get(master, unknown)->GetInfo().find("ObjectIsCorrect: False"), std::string::npos);
  EXPECT_NE(Get(master, spawner)->GetInfo().find("Prop name: Crate\nKinematic: True\nDistance: 3\nObjectIsCorrect: True"),
            std::string::npos);
  size_t before = master.registry()->props().size();

  // Pressed by the other client, spawned once, on the master.
  Get<Button>(other, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return other.registry()->props().size() == before + 1; }));
  Frames(10);
  ASSERT_EQ(master.registry()->props().size(), before + 1);
  Prop* crate = nullptr;
  for (const auto& [id, prop] : master.registry()->props())
    if (prop && prop->gameObject().name() == "Crate") crate = prop.get();
  ASSERT_NE(crate, nullptr);
  const platform::engine::Transform& origin = *Get<PropSpawner>(master, spawner)->centerPoint;
  Vector3 expected = origin.position() + origin.forward() * 3.f;
  EXPECT_LT(Vector3::Distance(crate->transform().position(), expected), 1e-3f);
  EXPECT_TRUE(crate->isKinematic);
  EXPECT_TRUE(crate->rigidbody->isKinematic());

  Get<Button>(other, button)->OnInteractEnd();
  Frames(10);
  Get<Button>(other, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return master.registry()->props().size() == before + 2; }));
}

// The remover's ray finds the crate in front of it and the session removes
// it on every client; a ray into nothing removes nothing.
TEST_F(WireTest, APropRemoverRemovesThePropInFrontOfIt) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  PublicRoom({&master, &other});
  int32_t button = Device(master, "Button", Vector3(0, 0, 3));
  int32_t remover = Device(master, "PropRemover", Vector3(2, 0, 3), VariantDict{{"Distance", Variant(2.f)}});
  const platform::engine::Transform& ray = *Get<PropRemover>(master, remover)->rayPoint;
  int32_t crate = SpawnEverywhere(master, "Crate", ray.position() + ray.forward() * 1.2f, true);
  int32_t far = SpawnEverywhere(master, "Crate", ray.position() + ray.forward() * 6.f + Vector3(0, 0, 0), true);
  ASSERT_TRUE(crate && far);
  Wire(master, button, remover);
  Get<Button>(other, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return Everywhere(crate, false); }));
  Get<Button>(other, button)->OnInteractEnd();
  Frames(10);
  Get<Button>(other, button)->OnInteractStart();
  Frames(20);
  EXPECT_TRUE(Everywhere(far));
}

// A dynamite with "Destroy" explodes once on two pulses and is gone 2 s
// later; without it, twice. Damage is whole within 4 units, damage / d beyond.
// Every client sees the blast and pushes its own copies, but only the
// dynamite's owner deals the damage: a player's or a vehicle's copy passes
// damage on to its owner, so damage dealt everywhere would count once per client.
TEST_F(WireTest, OnlyTheDynamitesOwnerDealsItsDamage) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  PublicRoom({&master, &other});
  int32_t button = Device(master, "Button", Vector3(0, 0, 3));
  int32_t dynamite = Device(master, "Dynamite", Vector3(20, 0, 20));
  Wire(master, button, dynamite);
  Frames(10);
  std::vector<DamageProbe*> probes;
  for (Client* c : {&master, &other}) {
    ASSERT_TRUE(Get<Dynamite>(*c, dynamite)) << c->name;
    platform::engine::GameObject& target = c->engine->CreateGameObject("Target");
    target.transform().SetPosition(Get<Dynamite>(*c, dynamite)->transform().position() + Vector3(2, 0, 0));
    target.AddComponent<platform::physics::BoxCollider>();
    probes.push_back(&target.AddComponent<DamageProbe>());
  }
  Frames(2);
  Get<Button>(other, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return Get<Dynamite>(other, dynamite)->explosions > 0; }));
  Frames(10);
  EXPECT_EQ(Get<Dynamite>(master, dynamite)->explosions, 1);
  EXPECT_EQ(probes[0]->taken.size(), 1u) << "the owner's blast";
  EXPECT_TRUE(probes[1]->taken.empty()) << "another client's copy of the blast";
}

TEST_F(WireTest, DynamiteExplodesOnceWithDestroyAndOnEveryPulseWithout) {
  Client& c = Offline("solo");
  int32_t button = Device(c, "Button", Vector3(0, 0, 3));
  int32_t once = Device(c, "Dynamite", Vector3(20, 0, 20), VariantDict{{"Destroy", Variant(true)}});
  int32_t again = Device(c, "Dynamite", Vector3(-20, 0, 20));
  Wire(c, button, once);
  Wire(c, button, again);
  auto* boom = Get<Dynamite>(c, again);
  boom->radius = 10;
  std::vector<DamageProbe*> probes;
  for (float d : {2.f, 8.f}) {
    platform::engine::GameObject& target = c.engine->CreateGameObject("Target");
    target.transform().SetPosition(boom->transform().position() + Vector3(d, 0, 0));
    target.AddComponent<platform::physics::BoxCollider>();
    probes.push_back(&target.AddComponent<DamageProbe>());
  }
  Frames(2);
  auto pulse = [&] {
    Get<Button>(c, button)->OnInteractStart();
    Frames(2);
    Get<Button>(c, button)->OnInteractEnd();
    Frames(2);
  };
  pulse();
  pulse();
  EXPECT_EQ(Get<Dynamite>(c, once)->explosions, 1);
  EXPECT_EQ(boom->explosions, 2);
  ASSERT_EQ(probes[0]->taken.size(), 2u);
  EXPECT_FLOAT_EQ(probes[0]->taken[0], boom->damage);
  ASSERT_EQ(probes[1]->taken.size(), 2u);
  EXPECT_NEAR(probes[1]->taken[0], boom->damage / 8, 0.05);
  EXPECT_FALSE(Get<Dynamite>(c, once)->visualObject->activeSelf());
  double exploded = c.engine->time().time;
  ASSERT_TRUE(RunUntil([&] { return !Get(c, once); }, 200));
  EXPECT_NEAR(c.engine->time().time - exploded, 2.0, 0.2);
  EXPECT_NE(Get(c, again), nullptr);
}

// A trigger of size 2: a 2 x 2 x 2 box on its base; on when a body falls in,
// off shortly after the body is taken away.
TEST_F(WireTest, ATriggerIsOnWhileABodyIsInsideIt) {
  Client& c = Offline("solo");
  int32_t trigger = Device(c, "Trigger", Vector3(0, 0, 6), VariantDict{{"Size", Variant(2.f)}});
  int32_t lamp = Device(c, "Lamp", Vector3(3, 0, 6));
  Wire(c, trigger, lamp);
  auto* t = Get<Trigger>(c, trigger);
  EXPECT_EQ(t->boxCollider->size(), Vector3(2, 2, 2));
  EXPECT_EQ(t->boxCollider->center().y, 1.f);
  EXPECT_EQ(t->GetInfo(), "Name: Trigger\nOwner: solo\nSignal: 0\nSize: 2");

  Vector3 base = t->transform().position();
  int32_t crate = SpawnEverywhere(c, "Crate", base + Vector3(0, 4, 0));
  ASSERT_TRUE(RunUntil([&] { return t->Signal(); }, 200));
  EXPECT_TRUE(Get<Lamp>(c, lamp)->IsLit());
  Frames(20);
  EXPECT_TRUE(t->Signal());

  // Taken away without leaving (a teleport): off once no stay was reported for 0.11 s.
  c.prop(crate)->rigidbody->SetPosition(base + Vector3(30, 1, 0));
  double moved = c.engine->time().time;
  ASSERT_TRUE(RunUntil([&] { return !t->Signal(); }, 100));
  EXPECT_LT(c.engine->time().time - moved, 0.2);
  EXPECT_FALSE(Get<Lamp>(c, lamp)->IsLit());

  // Back in, then carried out through the side: off about 0.1 s after it left.
  auto* body = c.prop(crate)->rigidbody.get();
  body->SetKinematic(true);
  body->SetPosition(base + Vector3(0, 1, 0));
  ASSERT_TRUE(RunUntil([&] { return t->Signal(); }, 50));
  Vector3 at = base + Vector3(0, 1, 0);
  double left = 0;
  for (int i = 0; i < 100 && t->Signal(); ++i) {
    at = at + Vector3(0.1f, 0, 0);
    body->MovePosition(at);
    Frames(1);
    if (!left && at.x - base.x > 1.5f) left = c.engine->time().time;
  }
  EXPECT_FALSE(t->Signal());
  ASSERT_GT(left, 0);
  EXPECT_LT(c.engine->time().time - left, 0.2);
}

// The range markers the tool gun shows: the trigger's box, the spawner's and
// the remover's bar out to their distance.
TEST_F(WireTest, RangeMarkersShowTheDevicesRange) {
  Client& c = Offline("solo");
  struct Case {
    const char* name;
    VariantDict settings;
    Vector3 scale, position;  // local, of the marker when shown
  };
  const std::vector<Case> cases = {
      {"Trigger", {{"Size", Variant(2.f)}}, Vector3(2, 2, 2), Vector3(0, 1, 0)},
      {"PropSpawner", {{"Distance", Variant(3.f)}, {"Prop name", Variant("Crate")}}, Vector3(0.05f, 0.05f, 3),
       Vector3(0, 0.1f, 1.5f)},
      {"PropRemover", {{"Distance", Variant(4.f)}}, Vector3(0.05f, 0.05f, 4), Vector3(0, 0.1f, 2)},
  };
  float z = 3;
  for (const Case& test : cases) {
    WireComponent* device = Get(c, Device(c, test.name, Vector3(0, 0, z += 3), test.settings));
    ASSERT_TRUE(device && device->visualDebug) << test.name;
    EXPECT_FALSE(device->visualDebug->activeSelf()) << test.name;
    device->ShowVisualDebug(true);
    const platform::engine::Transform& marker = device->visualDebug->transform();
    EXPECT_TRUE(device->visualDebug->activeSelf()) << test.name;
    EXPECT_LT(Vector3::Distance(marker.localScale(), test.scale), 1e-5f) << test.name;
    EXPECT_LT(Vector3::Distance(marker.localPosition(), test.position), 1e-5f) << test.name;
    device->ShowVisualDebug(false);
    EXPECT_FALSE(device->visualDebug->activeSelf()) << test.name;
  }
}

TEST_F(WireTest, InformationTextsOfFreshDevices) {
  Client& c = Offline("solo");
  struct Case {
    const char* name;
    VariantDict settings;
    const char* lines;
  };
  const std::vector<Case> cases = {
      {"Button", {{"Toggle", Variant(true)}}, "Toggle: True\nSignal: 0"},
      {"Timer", {{"Time", Variant(2.5f)}}, "Time: 2.5"},
      {"LogicGate", {{"Mode", Variant("XOR")}}, "Mode: XOR\nSignal: 0"},
      {"PropRemover", {}, "Distance: 1"},
      {"Dynamite", {{"Destroy", Variant(int32_t(1))}}, "Destroy: False"},
      {"Timer", {{"Time", Variant("3")}}, "Time: 0"},
  };
  float z = 3;
  for (const Case& test : cases) {
    int32_t id = Device(c, test.name, Vector3(0, 0, z += 2), test.settings);
    // Offline the view has a controller, the local player.
    std::string owner = "Owner: " + c.net().LocalPlayer().nickname;
    EXPECT_EQ(Get(c, id)->GetInfo(), std::string("Name: ") + test.name + "\n" + owner + "\n" + test.lines);
  }
}

// The level file's runtime data: wires by unique id, the button's signal,
// the monitor's screen; restored onto fresh copies at the same places.
TEST_F(WireTest, WiresAndStateComeBackFromRuntimeData) {
  Client& c = Offline("solo");
  int32_t button = Device(c, "Button", Vector3(0, 0, 3), VariantDict{{"Toggle", Variant(true)}});
  int32_t gate = Device(c, "LogicGate", Vector3(1, 0, 3), VariantDict{{"Mode", Variant("NOR")}});
  int32_t lamp = Device(c, "Lamp", Vector3(2, 0, 3));
  int32_t monitor = Device(c, "Monitor", Vector3(4, 0, 3));
  Wire(c, button, gate);
  Wire(c, button, lamp);
  Get<Button>(c, button)->OnInteractStart();
  Get<Monitor>(c, monitor)->ApplyRuntimeDictionaryValues(
      VariantDict{{"Text", Variant("Saved")}, {"Color", Variant("Blue")}});
  VariantDict saved = Get(c, button)->GetRuntimeData();
  EXPECT_EQ(saved.Find("connectedIds")->Get<platform::core::FloatList>(),
            (platform::core::FloatList{Get(c, gate)->UniqueId(), Get(c, lamp)->UniqueId()}));
  EXPECT_TRUE(saved.Find("Signal")->Get<bool>());
  VariantDict screen = Get(c, monitor)->GetRuntimeData();
  EXPECT_EQ(screen.Find("Text")->Get<std::string>(), "Saved");
  EXPECT_EQ(screen.Find("Color")->Get<std::string>(), "Blue");

  // A fresh button where the saved one was, the old one gone.
  Vector3 at = Get(c, button)->transform().position();
  c.game()->RemoveObject(button);
  Frames(3);
  ASSERT_FALSE(Get(c, gate)->Signal());
  int32_t restored = Device(c, "Button", at, VariantDict{{"Toggle", Variant(true)}});
  saved.Set("connectedIds", Variant(platform::core::FloatList{Get(c, gate)->UniqueId(), 12345.f,
                                                               Get(c, lamp)->UniqueId()}));
  Get(c, restored)->ApplyRuntimeDictionaryValues(saved);
  EXPECT_EQ(Get(c, restored)->connectedIds, (std::vector<int32_t>{gate, lamp}));
  // The wires hand over the off state first (the NOR comes on), then the
  // saved signal comes back 0.1 s later and drives them.
  EXPECT_TRUE(Get(c, gate)->Signal());
  EXPECT_FALSE(Get(c, restored)->Signal());
  ASSERT_TRUE(RunUntil([&] { return Get(c, restored)->Signal(); }, 20));
  EXPECT_FALSE(Get(c, gate)->Signal());
  EXPECT_TRUE(Get<Lamp>(c, lamp)->IsLit());
}

}  // namespace
}  // namespace wirestest
