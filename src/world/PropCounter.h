// The room property "PropCount" as this client knows it, and its one owner:
// every change of the count goes through here.
//
// A prop is counted once, by the client that creates it within the room's
// limit "MaxProps" (CountSpawn), and uncounted once, by the master client when
// any copy of it goes (CountRemoval): every client disables its own copy of a
// removed prop, and each lowering the count would take it down once per client.
//
// A client reads room properties from its own copy, which the service updates
// only when it hands back the change. A client that spawns or removes several
// props before its own update came back (a level loaded in one frame, a burst
// of spawns on the master client) would count from the same stale value each
// time; here it counts on from the value it wrote last until the service has
// handed back every update it sent. Updates of several clients still race, as
// read-modify-write of a shared property always does.
#pragma once

#include <cstdint>

#include "platform/net/NetworkCallbacks.h"

namespace platform::engine {
class Engine;
}

namespace world {

class PropCounter : public platform::net::NetworkCallbacks {
 public:
  explicit PropCounter(platform::engine::Engine& engine);
  ~PropCounter() override;

  // The engine's counter.
  static PropCounter& Of(platform::engine::Engine& engine);

  // "PropCount" (0 when absent; always 0 offline).
  int32_t Get() const;
  // Sends "PropCount" := count (dropped offline).
  void Set(int32_t count);

  // The room's "MaxProps" (1000 when absent).
  int32_t Limit() const;
  // The count has reached the limit: a spawn would be refused.
  bool LimitReached() const { return Get() >= Limit(); }
  // Counts a prop about to be created here; false, counting nothing, when the
  // limit is reached.
  bool CountSpawn();
  // A prop's copy on this client goes: the master client lowers the count.
  void CountRemoval();

  void OnRoomJoined() override { unconfirmed_ = 0; }
  void OnRoomLeft() override { unconfirmed_ = 0; }
  void OnRoomPropertiesChanged(const platform::core::VariantDict& changed) override;

 private:
  platform::engine::Engine& engine_;
  int32_t written_ = 0;      // the value this client sent last
  int32_t unconfirmed_ = 0;  // updates of "PropCount" sent and not yet handed back
};

}  // namespace world
