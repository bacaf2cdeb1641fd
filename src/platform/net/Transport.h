// Transports move whole messages between clients and the server. The client
// API and the server logic only see these two interfaces, so a transport over
// UDP (or WebSocket for browsers) plugs in without touching either.
//
// Rules every transport keeps:
// - messages arrive whole, in the order sent, or the connection ends;
// - nothing happens behind the owner's back: events are only handed out by
//   Poll, on the thread that calls it (the engine's main thread for clients);
// - Send never blocks; Flush pushes out what was queued (the client calls it
//   once per frame, the server once per tick).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/Codec.h"

namespace platform::net {

enum class Delivery : uint8_t {
  Reliable,    // arrives, in order
  Unreliable,  // may be lost; never out of order (a transport may deliver it reliably)
};

struct ClientTransportEvent {
  enum class Kind : uint8_t { Connected, Message, Disconnected };
  Kind kind = Kind::Message;
  Bytes data;          // Message
  std::string reason;  // Disconnected: why, for the log
};

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;
  // Starts connecting; a Connected or Disconnected event follows.
  virtual void Connect() = 0;
  virtual void Send(std::span<const uint8_t> message, Delivery delivery) = 0;
  // Appends the events that arrived since the last call.
  virtual void Poll(std::vector<ClientTransportEvent>& out) = 0;
  virtual void Flush() = 0;
  // Ends the connection after what was sent; no events follow.
  virtual void Close() = 0;
};

using PeerId = uint32_t;

struct ServerTransportEvent {
  enum class Kind : uint8_t { Connected, Message, Disconnected };
  Kind kind = Kind::Message;
  PeerId peer = 0;
  Bytes data;
};

class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
  virtual void Poll(std::vector<ServerTransportEvent>& out) = 0;
  // One message to several peers (a transport may share one packet between them).
  virtual void Send(std::span<const PeerId> peers, std::span<const uint8_t> message, Delivery delivery) = 0;
  // Closes the connection once what was sent to it has gone; no Disconnected
  // event is reported for a connection the server closed itself.
  virtual void Disconnect(PeerId peer) = 0;
  virtual void Flush() = 0;
  // "host:port" the peer connects from (empty when the transport has no
  // addresses): the server limits connections that have not greeted per host.
  virtual std::string AddressOf(PeerId peer) const = 0;
  // Bytes queued towards the peer and not yet gone (0 when the transport
  // does not queue): the server paces what it sends a joining player by it.
  virtual size_t QueuedBytes(PeerId peer) const = 0;
  // Who the peer is, once the server knows (its nickname and player id), for
  // the transport's own log lines about it; a transport that logs nothing
  // ignores it.
  virtual void Describe(PeerId peer, std::string who) {}
  // Takes back the events of a Poll the owner is done with (and clears
  // `events`): a transport may keep their buffers for the messages of the
  // next Poll, so that receiving allocates nothing in steady state.
  virtual void Recycle(std::vector<ServerTransportEvent>& events) { events.clear(); }
};

}  // namespace platform::net
