// Typed access to the custom properties of the current room and of its
// players (keys in PropertiesKeys). Values carry the networking service's own
// types: text, 32-bit integer, boolean.
//
// Reads return this client's copy: an update sent by a Set call is seen by
// readers (this client's included) once the service has applied it, so
// read-modify-write sequences ("PropCount") are not atomic across clients.
//
// Offline, every read gives its default and room writes are dropped; player
// writes still update the local player.
//
// A stored value of another type than the one asked for is a type error. It
// is logged as an error naming the key and both types and the read gives its
// default: the value comes from another client, and one peer writing a wrong
// type must not bring every other client down.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Variant.h"
#include "platform/engine/Engine.h"
#include "platform/net/Types.h"

class NetworkProperties {
 public:
  // --- player properties ---------------------------------------------------------
  template <class T>
  static T GetCustomProperty(platform::engine::Engine& engine, const platform::net::Player& player,
                             std::string_view key, T defaultValue) {
    if (IsOffline(engine)) return defaultValue;
    return Read<T>(engine, "Player", player.customProperties.Find(key), key, std::move(defaultValue));
  }
  static std::string GetCustomProperty(platform::engine::Engine& engine, const platform::net::Player& player,
                                       std::string_view key, const char* defaultValue) {
    return GetCustomProperty<std::string>(engine, player, key, defaultValue);
  }
  // Sends {key: value} as an update of the player's properties; a client sets
  // only its own player's (another player's is refused with an error line).
  static void SetCustomProperty(platform::engine::Engine& engine, const platform::net::Player& player,
                                std::string_view key, platform::core::Variant value);

  // --- room properties -----------------------------------------------------------
  template <class T>
  static T GetRoomCustomProperty(platform::engine::Engine& engine, std::string_view key, T defaultValue) {
    if (IsOffline(engine)) return defaultValue;
    return Read<T>(engine, "Room", FindRoomProperty(engine, key), key, std::move(defaultValue));
  }
  static std::string GetRoomCustomProperty(platform::engine::Engine& engine, std::string_view key,
                                           const char* defaultValue) {
    return GetRoomCustomProperty<std::string>(engine, key, defaultValue);
  }
  // Sends {key: value} as an update of the current room's properties; nothing offline.
  static void SetRoomCustomProperty(platform::engine::Engine& engine, std::string_view key,
                                    platform::core::Variant value);

  // The room's "Map", "Track" when it has none.
  static std::string GetCurrentMapName(platform::engine::Engine& engine);

 private:
  static bool IsOffline(platform::engine::Engine& engine);
  static const platform::core::Variant* FindRoomProperty(platform::engine::Engine& engine, std::string_view key);
  static void ReportTypeError(platform::engine::Engine& engine, const char* owner, std::string_view key,
                              const platform::core::Variant& found, platform::core::VariantType wanted);

  template <class T>
  static T Read(platform::engine::Engine& engine, const char* owner, const platform::core::Variant* stored,
                std::string_view key, T defaultValue) {
    if (!stored || stored->IsNull()) return defaultValue;
    if (const T* value = stored->TryGet<T>()) return *value;
    ReportTypeError(engine, owner, key, *stored, platform::core::Variant::TypeOf<T>());
    return defaultValue;
  }
};
