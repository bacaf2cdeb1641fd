// Clients in a room with vehicles: each client's copy of a vehicle, the local
// players' events, seats and the damage the explosion deals them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "session/SessionFixture.h"
#include "vehicles/Car.h"
#include "vehicles/Chair.h"
#include "vehicles/Vehicle.h"
#include "vehicles/VehicleManager.h"

namespace vehiclestest {

using sessiontest::SessionTest;

class VehicleTest : public SessionTest {
 protected:
  using Client = SessionTest::Client;

  // `c`'s copy of vehicle `id` (null when it has none).
  template <class V = Vehicle>
  static V* VehicleOf(Client& c, int32_t id) {
    return dynamic_cast<V*>(c.prop(id));
  }
  static PlayerEventHandler& Events(Client& c) { return *c.game()->PlayerManager->playerEvent; }
  static VehicleManager& Seats(Client& c) { return *VehicleManager::Instance(*c.engine); }
  // `viewer`'s copy of `whose` player.
  static PlayerManager* PlayerOn(Client& viewer, Client& whose) {
    return viewer.registry()->GetPlayer(whose.actor());
  }
  // `c` presses the interaction button at vehicle `id`.
  void Interact(Client& c, int32_t id) {
    if (Vehicle* v = VehicleOf(c, id)) v->OnInteractStart();
  }
  // Every client's copy of `id` has this seat list.
  bool SeatsEverywhere(int32_t id, const std::vector<int32_t>& seats) {
    for (auto& c : clients_) {
      Vehicle* v = VehicleOf(*c, id);
      if (!v || v->players != seats) return false;
    }
    return true;
  }
  // Records the damage the explosion deals to each client's local player.
  void RecordDamage(Client& c) {
    VehicleManager::SetPlayerDamageHook(*c.engine, [this, name = c.name](float d) { damage_[name] += d; });
  }

  std::map<std::string, float> damage_;
};

}  // namespace vehiclestest
