// The room property "PropCount" as this client knows it.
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

  void OnRoomJoined() override { unconfirmed_ = 0; }
  void OnRoomLeft() override { unconfirmed_ = 0; }
  void OnRoomPropertiesChanged(const platform::core::VariantDict& changed) override;

 private:
  platform::engine::Engine& engine_;
  int32_t written_ = 0;      // the value this client sent last
  int32_t unconfirmed_ = 0;  // updates of "PropCount" sent and not yet handed back
};
