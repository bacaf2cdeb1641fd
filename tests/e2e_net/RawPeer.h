// A client that speaks the networking protocol message by message, without an
// engine: for peers that misbehave on purpose, and for the peer process that
// the tests kill.
#pragma once

#include <string>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net_udp/UdpTransport.h"

namespace e2e_net {

using namespace platform;

class RawPeer {
 public:
  RawPeer(std::string address, net::UdpClientSettings settings = {});

  // Connects and sends the greeting as soon as the connection stands.
  void Connect(net::msg::Hello hello);
  // Connects and never greets (until told to with Send).
  void ConnectSilently();
  // Polls and flushes once, handling what arrived.
  void Service();

  template <class M>
  void Send(const M& message, net::Delivery delivery = net::Delivery::Reliable) {
    SendBytes(net::Encode(message), delivery);
  }
  void SendBytes(const net::Bytes& bytes, net::Delivery delivery = net::Delivery::Reliable);

  bool connected() const { return connected_; }
  bool welcomed() const { return welcomed_; }
  bool disconnected() const { return disconnected_; }
  // What the server said before closing (None when it said nothing).
  net::DisconnectCause cause() const { return cause_; }
  const std::string& causeMessage() const { return causeMessage_; }
  int32_t actor() const { return actor_; }
  const std::vector<net::Op>& received() const { return received_; }

 private:
  void Handle(const net::Bytes& message);

  std::unique_ptr<net::ClientTransport> transport_;
  net::msg::Hello hello_;
  bool greet_ = true;
  bool connected_ = false, welcomed_ = false, disconnected_ = false;
  net::DisconnectCause cause_ = net::DisconnectCause::None;
  std::string causeMessage_;
  int32_t actor_ = 0;
  std::vector<net::Op> received_;
  std::vector<net::ClientTransportEvent> events_;
};

}  // namespace e2e_net
