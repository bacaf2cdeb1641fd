// Private to the networking facility (the game includes NetworkClient.h):
// the reliable requests of one client that the server may not have handled.
//
// Both ends count the requests of a connection (IsCountedRequest). While the
// client is in a room it keeps what it sends, numbered by that count, until
// the server says how many it handled (RequestsHandled, now and then). When the
// connection is lost, what was sent after the server last heard from it is
// gone with it; back in the room the server says how many of the lost
// connection's requests it handled (RoomRejoined), and the client sends the
// rest again, and what it held while reconnecting, in order. The server never
// gets a request twice: what it handled is never sent again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/net/Codec.h"

namespace platform::net::detail {

class Outbox {
 public:
  // A counted request sent (or, while reconnecting, held back); kept when
  // `keep` (in a room). Beyond the bounds the oldest kept ones are let go.
  void Counted(const Bytes& request, bool keep, size_t maxRequests, size_t maxBytes);
  // The server handled the first `handled` requests of this connection.
  void Handled(uint32_t handled);
  // Back in the room on a new connection, of whose requests the server had
  // handled `handled`: the kept ones it did not, in order, and how many of
  // those are no longer kept (let go beyond the bounds). The count starts
  // again at 0 and nothing stays kept; the caller sends them as new requests.
  std::vector<Bytes> Unhandled(uint32_t handled, size_t& lost);
  // Nothing kept (the room was left); the count goes on with the connection.
  void Forget();
  // A new connection: the count starts again at 0.
  void Reset();

  size_t size() const { return kept_.size(); }
  uint32_t counted() const { return counted_; }

 private:
  struct Entry {
    uint32_t sequence;
    Bytes request;
  };
  std::deque<Entry> kept_;
  size_t keptBytes_ = 0;
  uint32_t counted_ = 0;
  uint32_t letGoBelow_ = 0;  // requests numbered below this were let go by the bounds
};

}  // namespace platform::net::detail
