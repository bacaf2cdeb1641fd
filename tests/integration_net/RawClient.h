// A connection to an in-process server that speaks the protocol by hand, for
// tests that send what no well-behaved client would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/net/InProcessNetwork.h"
#include "platform/net/Protocol.h"

namespace nettest {

class RawClient {
 public:
  // `address` is where the server sees it connect from ("host:port"; empty: nowhere).
  explicit RawClient(platform::net::InProcessNetwork& network, std::string address = {})
      : transport_(network.CreateClientTransport(std::move(address))) {
    transport_->Connect();
  }
  template <class M>
  void Send(const M& message) {
    SendBytes(platform::net::Encode(message));
  }
  void SendBytes(const platform::net::Bytes& bytes) { transport_->Send(bytes, platform::net::Delivery::Reliable); }
  // Greets the server (without authentication values).
  void Greet(std::string nickname = "raw", std::string appVersion = {}) {
    platform::net::msg::Hello hello;
    hello.nickname = std::move(nickname);
    hello.appVersion = std::move(appVersion);
    hello.auth.type = platform::net::AuthType::None;
    Send(hello);
  }
  // Collects what arrived; true once the server closed the connection.
  bool Closed() {
    Collect();
    return closed_;
  }
  // Every message received so far.
  const std::vector<platform::net::Bytes>& Received() {
    Collect();
    return received_;
  }
  // The last message of type M received, decoded; false when none came.
  template <class M>
  bool Last(M& out) {
    Collect();
    for (auto it = received_.rbegin(); it != received_.rend(); ++it) {
      std::string error;
      if (!it->empty() && (*it)[0] == static_cast<uint8_t>(M::op) && platform::net::Decode(*it, out, error))
        return true;
    }
    return false;
  }
  platform::net::DisconnectCause cause() {
    platform::net::msg::Disconnect d;
    return Last(d) ? d.cause : platform::net::DisconnectCause::None;
  }
  // Every message of type M received so far, decoded, in order.
  template <class M>
  std::vector<M> All() {
    Collect();
    std::vector<M> out;
    for (const auto& bytes : received_) {
      M m;
      std::string error;
      if (!bytes.empty() && bytes[0] == static_cast<uint8_t>(M::op) && platform::net::Decode(bytes, m, error))
        out.push_back(std::move(m));
    }
    return out;
  }

 private:
  void Collect() {
    std::vector<platform::net::ClientTransportEvent> events;
    transport_->Poll(events);
    for (auto& e : events) {
      if (e.kind == platform::net::ClientTransportEvent::Kind::Disconnected) closed_ = true;
      if (e.kind == platform::net::ClientTransportEvent::Kind::Message) received_.push_back(std::move(e.data));
    }
  }

  std::unique_ptr<platform::net::ClientTransport> transport_;
  std::vector<platform::net::Bytes> received_;
  bool closed_ = false;
};

}  // namespace nettest
