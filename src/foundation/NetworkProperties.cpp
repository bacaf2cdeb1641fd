/*
 * Connects the header's typed property templates to the engine's network client. Reads look a key
 * up in the room's local property copy, while writes go out as a dictionary holding just the
 * changed key.
 */
#include "foundation/NetworkProperties.h"

#include "platform/net/NetworkClient.h"

using platform::core::Variant;
using platform::core::VariantDict;
using platform::engine::Engine;
using platform::net::NetworkClient;
using platform::net::Player;

bool NetworkProperties::IsOffline(Engine& engine) { return engine.Service<NetworkClient>().OfflineMode(); }

const Variant* NetworkProperties::FindRoomProperty(Engine& engine, std::string_view key) {
  const auto* room = engine.Service<NetworkClient>().CurrentRoom();
  // Without a current room this gives null, which Read treats like an absent key, so the caller
  // gets its default.
  return room ? room->customProperties.Find(key) : nullptr;
}

void NetworkProperties::ReportTypeError(Engine& engine, const char* owner, std::string_view key,
                                        const Variant& found, platform::core::VariantType wanted) {
  engine.log().Error("{} property \"{}\" holds {} {}, not {}; its default is used", owner, key, found.typeName(),
                     found.ToString(), platform::core::VariantTypeName(wanted));
}

void NetworkProperties::SetCustomProperty(Engine& engine, const Player& player, std::string_view key,
                                          Variant value) {
  auto& client = engine.Service<NetworkClient>();
  // The call at the end takes no player and always updates the local one, so without this check a
  // write by actor 2 meant for actor 5 would land on actor 2.
  if (!player.isLocal && player.actorNumber != client.LocalActor()) {
    engine.log().Error("Player property \"{}\" of player {} not set: a client sets only its own", key,
                       player.actorNumber);
    return;
  }
  VariantDict changes;
  changes.Set(key, std::move(value));
  client.SetLocalPlayerProperties(changes);
}

void NetworkProperties::SetRoomCustomProperty(Engine& engine, std::string_view key, Variant value) {
  auto& client = engine.Service<NetworkClient>();
  if (client.OfflineMode()) return;
  VariantDict changes;
  changes.Set(key, std::move(value));
  client.SetRoomProperties(changes);
}

std::string NetworkProperties::GetCurrentMapName(Engine& engine) {
  return GetRoomCustomProperty(engine, "Map", "Track");
}
