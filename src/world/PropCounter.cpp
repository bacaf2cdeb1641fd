/*
 * Keeps the shared prop count by reading it, changing it by one and writing it back as a room
 * property. Set and OnRoomPropertiesChanged keep the tally of updates under way, which tells Get
 * whether to trust the room's copy.
 */
#include "world/PropCounter.h"

#include "platform/engine/Engine.h"
#include "foundation/NetworkProperties.h"
#include "foundation/PropertiesKeys.h"
#include "platform/net/NetworkClient.h"

namespace world {

using platform::net::NetworkClient;

// Made through Engine::Service, after the networking client it registers with
// (so it is destroyed before it).
PropCounter::PropCounter(platform::engine::Engine& engine) : engine_(engine) {
  engine.Service<NetworkClient>().AddCallbackTarget(this);
}

PropCounter::~PropCounter() {
  if (auto* client = engine_.FindService<NetworkClient>()) client->RemoveCallbackTarget(this);
}

PropCounter& PropCounter::Of(platform::engine::Engine& engine) { return engine.Service<PropCounter>(); }

int32_t PropCounter::Get() const {
  // With 10 props in the room, three spawns in one frame write 11, 12 and 13; the room's copy
  // alone would give 11 each time.
  if (unconfirmed_ > 0) return written_;
  return NetworkProperties::GetRoomCustomProperty<int32_t>(engine_, PropertiesKeys::PropCount, 0);
}

void PropCounter::Set(int32_t count) {
  auto& client = engine_.Service<NetworkClient>();
  // Leaving before the tally rises matters: an update never sent would never be handed back, and
  // Get would stay on written_.
  if (client.OfflineMode() || client.state() != platform::net::ClientState::InRoom) return;
  written_ = count;
  ++unconfirmed_;
  NetworkProperties::SetRoomCustomProperty(engine_, PropertiesKeys::PropCount, count);
}

void PropCounter::OnRoomPropertiesChanged(const platform::core::VariantDict& changed) {
  if (unconfirmed_ > 0 && changed.Contains(PropertiesKeys::PropCount)) --unconfirmed_;
}

int32_t PropCounter::Limit() const {
  return NetworkProperties::GetRoomCustomProperty<int32_t>(engine_, PropertiesKeys::MaxProps, 1000);
}

bool PropCounter::CountSpawn() {
  int32_t count = Get();
  if (count >= Limit()) return false;
  Set(count + 1);
  return true;
}

void PropCounter::CountRemoval() {
  if (engine_.Service<NetworkClient>().IsMasterClient()) Set(Get() - 1);
}

}  // namespace world
