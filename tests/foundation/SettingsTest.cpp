/*
 * Checks how GlobalSettings combines an engine's stored preferences with its in-memory cache.
 * Writes go through SetSettingValue and are then compared with the preferences, the cache and
 * later reads. Some tests change the preferences directly, which shows which of the two answers a
 * read. Change listeners are checked for number, order and timing.
 */
#include <gtest/gtest.h>

#include "FoundationFixture.h"
#include "foundation/GlobalSettings.h"

using namespace platform::engine;
using platform::core::Variant;

namespace {

using SettingsTest = FoundationTest;

// The first engine is gone before the second of the same name is made, so the values read there
// cannot come from the first one's cache.
TEST_F(SettingsTest, SettingsSurviveARestart) {
  {
    auto e = MakeEngine("player");
    GlobalSettings::SetSettingValue(*e, "Fog", true);
    GlobalSettings::SetSettingValue(*e, "Shadows", false);
    GlobalSettings::SetSettingValue(*e, "Sensivity", 1.26f);
    GlobalSettings::SetSettingValue(*e, "Quality", int32_t(3));
    GlobalSettings::SetSettingValue(*e, "Skin", "Prisoner");
    // Stored as the integer 1 and 0, other values under their own types.
    EXPECT_EQ(e->prefs().GetInt("Fog"), 1);
    EXPECT_EQ(e->prefs().GetInt("Shadows"), 0);
    EXPECT_EQ(e->prefs().GetFloat("Sensivity"), 1.26f);
    EXPECT_EQ(e->prefs().GetInt("Quality"), 3);
    EXPECT_EQ(e->prefs().GetString("Skin"), "Prisoner");
  }
  auto again = MakeEngine("player");
  EXPECT_TRUE(GlobalSettings::GetSettingValue(*again, "Fog", false));
  // The defaults differ from the stored values, so a read that fell back to them would fail.
  EXPECT_FALSE(GlobalSettings::GetSettingValue(*again, "Shadows", true));
  EXPECT_EQ(GlobalSettings::GetSettingValue(*again, "Sensivity", 1.f), 1.26f);
  EXPECT_EQ(GlobalSettings::GetSettingValue(*again, "Quality", int32_t(0)), 3);
  EXPECT_EQ(GlobalSettings::GetSettingValue(*again, "Skin", ""), "Prisoner");
  // Each engine has its own cache: another engine knows nothing of these.
  auto other = MakeEngine("other");
  EXPECT_FALSE(GlobalSettings::GetSettingValue(*other, "Fog", false));
}

TEST_F(SettingsTest, BooleanIsTrueOnlyForAStoredOne) {
  auto e = MakeEngine("bools");
  struct Case {
    int stored;
    bool read;
  };
  // The read passes true as default, so false for 2 and -1 comes from the stored number and not
  // from the fallback.
  for (Case c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{-1, false}}) {
    // Each case has a key of its own, such as "Switch2", so that no value cached by an earlier
    // case can answer.
    std::string key = "Switch" + std::to_string(c.stored);
    e->prefs().SetInt(key, c.stored);
    EXPECT_EQ(GlobalSettings::GetSettingValue(*e, key, true), c.read) << c.stored;
  }
}

TEST_F(SettingsTest, NeverWrittenGivesTheDefaultAndCachesNothing) {
  auto e = MakeEngine("defaults");
  EXPECT_TRUE(GlobalSettings::GetSettingValue(*e, "Shadows", true));
  EXPECT_EQ(GlobalSettings::GetSettingValue(*e, "Sensivity", 1.f), 1.f);
  EXPECT_TRUE(GlobalSettings::Of(*e).settingValues.empty());
  // Read once from the preferences, a value is cached.
  e->prefs().SetInt("Outline", 1);
  EXPECT_TRUE(GlobalSettings::GetSettingValue(*e, "Outline", false));
  // The cache holds the boolean that was asked for, not the integer 1 kept in the preferences.
  EXPECT_EQ(*GlobalSettings::Of(*e).settingValues.Find("Outline"), Variant(true));
}

// A read first asks whether the preference exists, then takes the cached value, and turns to the
// stored one only when nothing is cached.
TEST_F(SettingsTest, CacheIsConsultedOnlyWhileThePreferenceExists) {
  auto e = MakeEngine("cache");
  GlobalSettings::SetSettingValue(*e, "Fog", true);
  // A change behind the registry's back is not seen: the cache answers.
  e->prefs().SetInt("Fog", 0);
  EXPECT_TRUE(GlobalSettings::GetSettingValue(*e, "Fog", false));
  // Without the preference the default wins, even with a cached value.
  e->prefs().DeleteKey("Fog");
  EXPECT_FALSE(GlobalSettings::GetSettingValue(*e, "Fog", false));
}

TEST_F(SettingsTest, OtherTypesLiveInTheCacheOnly) {
  auto e = MakeEngine("cache-only");
  GlobalSettings::SetSettingValue(*e, "Offset", platform::core::Vector3(1, 2, 3));
  EXPECT_FALSE(e->prefs().HasKey("Offset"));
  EXPECT_EQ(*GlobalSettings::Of(*e).settingValues.Find("Offset"), Variant(platform::core::Vector3(1, 2, 3)));
  // There is no preference under this key, so the read gives the default although (1, 2, 3) is in
  // the cache.
  EXPECT_EQ(GlobalSettings::GetSettingValue(*e, "Offset", platform::core::Vector3()), platform::core::Vector3());
}

TEST_F(SettingsTest, EveryWriteRaisesOneChangeWithTheNewValue) {
  auto e = MakeEngine("events");
  std::vector<std::pair<std::string, Variant>> seen;
  // The id is kept because removing the listener further down needs it.
  auto id = GlobalSettings::OnSettingChange(*e).Add(
      [&](const std::string& key, const Variant& value) { seen.emplace_back(key, value); });
  GlobalSettings::SetSettingValue(*e, "Fog", true);
  GlobalSettings::SetSettingValue(*e, "Fog", true);  // unchanged: raised all the same
  GlobalSettings::SetSettingValue(*e, "Sensivity", 2.5f);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<std::string, Variant>{"Fog", true}));
  EXPECT_EQ(seen[1], (std::pair<std::string, Variant>{"Fog", true}));
  EXPECT_EQ(seen[2], (std::pair<std::string, Variant>{"Sensivity", 2.5f}));
  // The listener sees the value already stored.
  GlobalSettings::OnSettingChange(*e).Remove(id);
  bool storedFirst = false;
  GlobalSettings::OnSettingChange(*e).Add([&](const std::string& key, const Variant&) {
    // Reads with the default true, so false can only come from a value that was stored before the
    // listener ran.
    storedFirst = GlobalSettings::GetSettingValue(*e, key, true) == false;
  });
  GlobalSettings::SetSettingValue(*e, "Shadows", false);
  EXPECT_TRUE(storedFirst);
  // Still three: the removed listener did not hear the "Shadows" write.
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
