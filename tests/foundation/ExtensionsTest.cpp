/*
 * Pins down helpers shared by game code: name and colour lookup, typed reads from a variant
 * dictionary, the storage path, look input, layer assignment and a timed callback. The plain TEST
 * cases feed values straight to functions that need no engine. The TEST_F cases build an engine on
 * a private folder, give it input, objects or frames, and check what the helper reads or changes
 * through it. The platform and touch mode of that engine decide which path or which input axes
 * come back.
 */
#include <gtest/gtest.h>

#include "FoundationFixture.h"
#include "platform/engine/Layers.h"
#include "foundation/GameExtensions.h"

using namespace platform::engine;
using platform::core::Color32;
using platform::core::Variant;
using platform::core::VariantDict;

namespace {

using ExtensionsTest = FoundationTest;

TEST(GameExtensionsNames, OrderPrefixIsDropped) {
  struct Case {
    const char* value;
    const char* shown;
  };
  // Only a bracket at the very start counts as a prefix: "[12]Lamp" gives "Lamp", while "Tools
  // [1]" stays whole. With no closing bracket, as in "[1", nothing is left.
  for (const Case& c : {Case{"[3]Lamp", "Lamp"}, Case{"[12]Lamp", "Lamp"}, Case{"Lamp", "Lamp"},
                        Case{"", ""}, Case{"[3]", ""}, Case{"[1", ""}, Case{"Tools [1]", "Tools [1]"},
                        Case{"[2]Weapons and Tools", "Weapons and Tools"}})
    EXPECT_EQ(GameExtensions::GetFixNameByOrder(c.value), c.shown) << c.value;
}

TEST(GameExtensionsColours, NamedColoursAndBlackForTheRest) {
  struct Case {
    const char* name;
    Color32 color;
  };
  // Matching is case-sensitive, so "red" falls through to the same opaque black as an unlisted
  // name such as "White".
  for (const Case& c : {Case{"Black", {0, 0, 0, 255}}, Case{"Red", {218, 51, 64, 255}},
                        Case{"Blue", {0, 163, 195, 255}}, Case{"Orange", {226, 147, 5, 255}},
                        Case{"Green", {47, 195, 0, 255}}, Case{"Purple", {152, 0, 195, 255}},
                        Case{"red", {0, 0, 0, 255}}, Case{"", {0, 0, 0, 255}}, Case{"White", {0, 0, 0, 255}}})
    EXPECT_EQ(GameExtensions::GetColor(c.name), c.color) << c.name;
}

TEST(GameExtensionsLookup, ExactTypesOnly) {
  VariantDict data{{"int", int32_t(5)},   {"float", 2.5f},         {"bool", true},
                   {"text", "abc"},       {"dict", VariantDict{{"a", int32_t(1)}}}, {"null", Variant()}};
  // An integer is never read as a float, nor a float as an integer.
  EXPECT_EQ(GameExtensions::TryGetValue<float>(data, "int"), 0.f);
  EXPECT_EQ(GameExtensions::TryGetValue<int32_t>(data, "float"), 0);
  EXPECT_EQ(GameExtensions::TryGetValue<int32_t>(data, "int"), 5);
  EXPECT_EQ(GameExtensions::TryGetValue<float>(data, "float"), 2.5f);
  EXPECT_TRUE(GameExtensions::TryGetValue<bool>(data, "bool"));
  // A nonzero integer does not count as true; the entry has to hold a bool.
  EXPECT_FALSE(GameExtensions::TryGetValue<bool>(data, "int"));
  EXPECT_EQ(GameExtensions::TryGetValue<std::string>(data, "text"), "abc");
  EXPECT_EQ(GameExtensions::TryGetValue<std::string>(data, "int"), "");
  EXPECT_EQ(GameExtensions::TryGetValue<VariantDict>(data, "dict"), (VariantDict{{"a", int32_t(1)}}));
  EXPECT_TRUE(GameExtensions::TryGetValue<VariantDict>(data, "text").empty());
  // The key exists with a null value, so it counts as present with the wrong type: the result is 0
  // and the 7 is not used.
  EXPECT_EQ(GameExtensions::TryGetValue<float>(data, "null", 7.f), 0.f);
  // A present entry of the wrong type gives T's default, not the caller's default.
  EXPECT_EQ(GameExtensions::TryGetValue<float>(data, "int", 9.f), 0.f);
  // Absent entries (or no dictionary) take the default when it is a T.
  EXPECT_EQ(GameExtensions::TryGetValue<float>(data, "missing", 2.5f), 2.5f);
  // A null dictionary behaves like one without the key.
  EXPECT_EQ(GameExtensions::TryGetValue<float>(nullptr, "missing", 2.5f), 2.5f);
  // The default must have the requested type as well: the integer 3 is not a float, so the result
  // is 0.
  EXPECT_EQ(GameExtensions::TryGetValue<float>(data, "missing", int32_t(3)), 0.f);
  EXPECT_EQ(GameExtensions::TryGetValue<int32_t>(nullptr, "missing"), 0);
  EXPECT_EQ(GameExtensions::TryGetValue<std::string>(data, "missing", "x"), "x");
}

TEST_F(ExtensionsTest, StorageFolderFollowsThePlatform) {
  auto desktop = MakeEngine("desktop");
  // On the desktop a subfolder and a trailing slash are added to the data path, while on Android
  // the path comes back bare. Code that appends a file name has to allow for both forms.
  EXPECT_EQ(GameExtensions::AplicationStorageDirectory(*desktop), (root_ / "desktop").string() + "/Zorbix/");
  ApplicationOptions android;
  android.platform = RuntimePlatform::Android;
  auto phone = MakeEngine("phone", android);
  EXPECT_EQ(GameExtensions::AplicationStorageDirectory(*phone), (root_ / "phone").string());
}

TEST_F(ExtensionsTest, LookInputComesFromTheMouseOrFromTouchAxes) {
  // The four axes get four different values, so the result shows which pair was read. The Tick
  // runs one frame with those values before the helper is asked.
  auto feed = [](Engine& e) {
    e.input().RegisterVirtualAxis("Mouse X").Update(0.25f);
    e.input().RegisterVirtualAxis("Mouse Y").Update(-0.5f);
    e.input().RegisterVirtualAxis("Touch X").Update(0.75f);
    e.input().RegisterVirtualAxis("Touch Y").Update(-1.f);
    e.Tick(0.02f);
  };
  auto desktop = MakeEngine("desktop");
  feed(*desktop);
  EXPECT_EQ(GameExtensions::MouseAxis(*desktop), platform::core::Vector2(0.25f, -0.5f));
  ApplicationOptions android;
  android.platform = RuntimePlatform::Android;
  auto phone = MakeEngine("phone", android);
  feed(*phone);
  EXPECT_EQ(GameExtensions::MouseAxis(*phone), platform::core::Vector2(0.75f, -1.f));
  // The desktop's touch mode plays as the phone: the mouse is a finger, the touchpad looks.
  auto touch = MakeEngine("touch");
  // This engine keeps the default platform, so the touch axes must be chosen by this setting and
  // not by the platform alone.
  touch->input().SetMouseAsTouch(true);
  feed(*touch);
  EXPECT_EQ(GameExtensions::MouseAxis(*touch), platform::core::Vector2(0.75f, -1.f));
}

TEST_F(ExtensionsTest, LayerReachesEveryDescendant) {
  auto e = MakeEngine("layers");
  GameObject& root = e->CreateGameObject("root");
  GameObject& child = e->CreateGameObject("child");
  GameObject& grandchild = e->CreateGameObject("grandchild");
  GameObject& other = e->CreateGameObject("other");
  child.transform().SetParent(&root.transform());
  grandchild.transform().SetParent(&child.transform());
  // An inactive object must get the layer too, or it would show up on the old one when activated
  // later.
  grandchild.SetActive(false);
  GameExtensions::SetLayerRecursively(root, Layers::LocalPlayer);
  EXPECT_EQ(root.layer(), Layers::LocalPlayer);
  EXPECT_EQ(child.layer(), Layers::LocalPlayer);
  EXPECT_EQ(grandchild.layer(), Layers::LocalPlayer);
  EXPECT_EQ(other.layer(), Layers::Default);
}

// Adds nothing of its own; the tests only need a component on which StartRoutine can be called.
class TimerHost : public Component {};

TEST_F(ExtensionsTest, TimerCallsItsActionAfterGameTime) {
  auto e = MakeEngine("timer");
  auto& host = e->CreateGameObject("host").AddComponent<TimerHost>();
  int calls = 0;
  host.StartRoutine(GameExtensions::Timer(0.5f, [&] { ++calls; }));
  host.StartRoutine(GameExtensions::Timer(0.1f));  // no action: just ends
  Frames(*e, 20);  // 0.4 s
  EXPECT_EQ(calls, 0);
  Frames(*e, 10);  // 0.6 s
  EXPECT_EQ(calls, 1);
  // Another second of game time, twice the delay, shows that the action does not repeat.
  Frames(*e, 50);
  EXPECT_EQ(calls, 1);
}

TEST_F(ExtensionsTest, TimerFollowsScaledTime) {
  auto e = MakeEngine("timer-scaled");
  auto& host = e->CreateGameObject("host").AddComponent<TimerHost>();
  bool fired = false;
  host.StartRoutine(GameExtensions::Timer(0.5f, [&] { fired = true; }));
  e->time().timeScale = 0;
  // With a scale of 0, 100 frames of 0.02 s pass four times the 0.5 s delay in unscaled time, yet
  // the timer must not move.
  Frames(*e, 100);
  EXPECT_FALSE(fired);
  e->time().timeScale = 1;
  // At normal scale 30 frames give 0.6 s. The wait resumes, so the pause delayed the action
  // without cancelling it.
  Frames(*e, 30);
  EXPECT_TRUE(fired);
}

}  // namespace
