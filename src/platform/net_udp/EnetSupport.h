// What the UDP transports share on top of ENet. Included by this facility's
// .cpp files only: ENet's headers stay out of everyone else's.
#pragma once

#include <enet/enet.h>
#include <enet/time.h>

#include <cstddef>
#include <string>

#include "platform/net_udp/UdpTransport.h"

namespace platform::net::udp {

inline constexpr enet_uint8 kReliableChannel = 0;
inline constexpr enet_uint8 kUnreliableChannel = 1;
inline constexpr size_t kChannelCount = 2;

// The data of a disconnection, telling the other end why.
inline constexpr enet_uint32 kTimedOut = 0;  // what ENet reports when nothing answered
inline constexpr enet_uint32 kGoodbye = 1;   // the client closed the connection
inline constexpr enet_uint32 kClosedByServer = 2;

// Initialises ENet once per process (it keeps no state worth undoing).
bool EnsureEnet();

// Applies the bounds and buffers of `settings` to a new host.
void ConfigureHost(ENetHost* host, const UdpLinkSettings& settings);
void ConfigurePeer(ENetPeer* peer, const UdpLinkSettings& settings);
// Once the connection stands (both ends): the throttle as the settings say.
void OnConnected(ENetPeer* peer, const UdpLinkSettings& settings);

// Bytes queued towards the peer and not yet acknowledged (or, for unreliable
// messages, not yet sent).
size_t Backlog(const ENetPeer* peer);

std::string AddressText(const ENetAddress& address);

// Services `host` until nothing more has arrived, handing each event to
// `handle` (at most `maxEvents`). ENet reads up to 256 datagrams a round and
// reports nothing after a round of acknowledgements only, so rounds go on
// while they still find datagrams (at most kMaxQuietRounds without an event,
// so that a flood of junk cannot hold the caller). False on a socket error.
inline constexpr int kMaxQuietRounds = 64;
template <class F>
bool Drain(ENetHost* host, size_t maxEvents, F&& handle) {
  ENetEvent event;
  int quiet = 0;
  for (size_t n = 0; n < maxEvents;) {
    enet_uint32 before = host->totalReceivedPackets;
    int got = enet_host_service(host, &event, 0);
    if (got < 0) return false;
    if (got == 0) {
      if (host->totalReceivedPackets == before || ++quiet > kMaxQuietRounds) return true;
      continue;
    }
    ++n;
    if (!handle(event)) return true;  // the handler wants no more
  }
  return true;
}

}  // namespace platform::net::udp
