// The registry of player settings (graphics and interface switches, look
// sensitivity): named values kept in the engine's local preferences, with a
// cache in front and one change event that the settings screen and the
// components applying the settings listen to.
//
// Stored by type: integers as integer preferences, texts as text preferences,
// floats as float preferences, booleans as the integer 1 or 0 (read back as
// true exactly when the integer is 1). Values of other types live in the cache
// only and are never read back from the preferences.
//
// The registry belongs to an engine; it is a component type too, with no state
// of its own, so scenes may carry it.
#pragma once

#include <string>
#include <type_traits>

#include "platform/core/Event.h"
#include "platform/core/Variant.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"

class GlobalSettings : public platform::engine::Component {
 public:
  using ChangeEvent = platform::core::Event<const std::string&, const platform::core::Variant&>;

  // The engine's settings: the cache of every setting read or written since
  // start (never cleared) and the change event.
  struct State {
    platform::core::VariantDict settingValues;
    ChangeEvent OnSettingChange;
  };

  // `defaultValue` when the preferences hold nothing under `key` (even when the
  // cache does); otherwise the cached value, or the stored one (then cached).
  // Pass floats as floats: GetSettingValue(engine, "Sensivity", 1.f).
  template <class T>
  static T GetSettingValue(platform::engine::Engine& engine, const std::string& key, T defaultValue) {
    auto& prefs = engine.prefs();
    if (!prefs.HasKey(key)) return defaultValue;
    State& state = Of(engine);
    if (const platform::core::Variant* cached = state.settingValues.Find(key))
      if (const T* value = cached->TryGet<T>()) return *value;
    if constexpr (IsStored<T>()) {
      T value = Read<T>(prefs, key);
      state.settingValues.Set(key, platform::core::Variant(value));
      return value;
    } else {
      return defaultValue;
    }
  }
  static std::string GetSettingValue(platform::engine::Engine& engine, const std::string& key,
                                     const char* defaultValue) {
    return GetSettingValue<std::string>(engine, key, defaultValue);
  }

  // Caches the value, stores it (when of a stored type) and raises
  // OnSettingChange, also when the value did not change.
  template <class T>
  static void SetSettingValue(platform::engine::Engine& engine, const std::string& key, T value) {
    State& state = Of(engine);
    platform::core::Variant boxed(value);
    state.settingValues.Set(key, boxed);
    if constexpr (IsStored<T>()) Write(engine.prefs(), key, value);
    state.OnSettingChange.Invoke(key, boxed);
  }
  static void SetSettingValue(platform::engine::Engine& engine, const std::string& key, const char* value) {
    SetSettingValue<std::string>(engine, key, value);
  }

  static ChangeEvent& OnSettingChange(platform::engine::Engine& engine) { return Of(engine).OnSettingChange; }
  static State& Of(platform::engine::Engine& engine) { return engine.Service<State>(); }

 private:
  template <class T>
  static constexpr bool IsStored() {
    return std::is_same_v<T, int32_t> || std::is_same_v<T, std::string> || std::is_same_v<T, float> ||
           std::is_same_v<T, bool>;
  }
  template <class T>
  static T Read(platform::engine::Preferences& prefs, const std::string& key) {
    if constexpr (std::is_same_v<T, bool>) return prefs.GetInt(key) == 1;
    else if constexpr (std::is_same_v<T, int32_t>) return prefs.GetInt(key);
    else if constexpr (std::is_same_v<T, float>) return prefs.GetFloat(key);
    else return prefs.GetString(key);
  }
  static void Write(platform::engine::Preferences& prefs, const std::string& key, bool value) {
    prefs.SetInt(key, value ? 1 : 0);
  }
  static void Write(platform::engine::Preferences& prefs, const std::string& key, int32_t value) {
    prefs.SetInt(key, value);
  }
  static void Write(platform::engine::Preferences& prefs, const std::string& key, float value) {
    prefs.SetFloat(key, value);
  }
  static void Write(platform::engine::Preferences& prefs, const std::string& key, const std::string& value) {
    prefs.SetString(key, value);
  }
};
