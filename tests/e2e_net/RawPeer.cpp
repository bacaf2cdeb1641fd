/*
 * Wraps a client transport so that a test can send any bytes it likes and see what the server
 * answers. Nothing happens between calls: the owner must call Service repeatedly, which polls,
 * notes the outcome in the flags and flushes what was queued.
 */
#include "e2e_net/RawPeer.h"

namespace e2e_net {

RawPeer::RawPeer(std::string address, net::UdpClientSettings settings)
    : transport_(net::CreateUdpClientTransport(std::move(address), settings)) {}

void RawPeer::Connect(net::msg::Hello hello) {
  hello_ = std::move(hello);
  transport_->Connect();
}

void RawPeer::ConnectSilently() {
  greet_ = false;
  transport_->Connect();
}

void RawPeer::SendBytes(const net::Bytes& bytes, net::Delivery delivery) { transport_->Send(bytes, delivery); }

void RawPeer::Service() {
  // The event buffer is a member and is reused, so the last round's events must go before the next
  // poll.
  events_.clear();
  transport_->Poll(events_);
  for (auto& event : events_) {
    switch (event.kind) {
      case net::ClientTransportEvent::Kind::Connected:
        connected_ = true;
        // The greeting waits for this event because Connect only starts the connection.
        if (greet_) Send(hello_);
        break;
      case net::ClientTransportEvent::Kind::Message: Handle(event.data); break;
      case net::ClientTransportEvent::Kind::Disconnected: disconnected_ = true; break;
    }
  }
  transport_->Flush();
}

void RawPeer::Handle(const net::Bytes& message) {
  net::Op op;
  // A message without a readable opcode is dropped and does not show up in received_.
  if (!net::PeekOp(message, op)) return;
  received_.push_back(op);
  std::string error;
  if (op == net::Op::Welcome) {
    welcomed_ = true;
  } else if (op == net::Op::Disconnect) {
    net::msg::Disconnect d;
    // If decoding fails, cause_ stays None, as if the server had said nothing.
    if (net::Decode(message, d, error)) {
      cause_ = d.cause;
      causeMessage_ = d.message;
    }
  } else if (op == net::Op::RoomJoined) {
    net::msg::RoomJoined joined;
    if (net::Decode(message, joined, error)) actor_ = joined.localActor;
  }
}

}  // namespace e2e_net
