// A UDP relay that damages traffic on purpose, for tests and benchmarks: it
// sits between clients and a server on 127.0.0.1, loses a share of the
// datagrams, holds some back so that later ones overtake them, repeats some,
// or cuts a link off entirely (as a client killed without a goodbye looks to
// the server). Each client address gets its own socket towards the server, so
// the server sees one address per client as it would without the relay.
//
//   std::string error;
//   auto proxy = UdpFaultProxy::Start("127.0.0.1:5055", {.loss = 0.1, .reorder = 0.1}, 1, error);
//   client.settings().serverAddress = proxy->address();
//
// It runs on its own thread and stops when destroyed. Its queues are bounded:
// at most kMaxLinks clients and kMaxHeld datagrams held back (more are lost).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::net {

struct UdpFaults {
  double loss = 0;          // share of datagrams lost, each direction
  double reorder = 0;       // share held back by up to maxDelayMs (later ones overtake them)
  uint32_t maxDelayMs = 40;
  double duplicate = 0;     // share sent twice
};

struct UdpFaultStats {
  uint64_t forwarded = 0;
  uint64_t lost = 0;
  uint64_t heldBack = 0;
  uint64_t duplicated = 0;
};

class UdpFaultProxy {
 public:
  static constexpr size_t kMaxLinks = 256;
  static constexpr size_t kMaxHeld = 8192;

  // Listens on 127.0.0.1 with a free port and relays to `target` ("a.b.c.d:port");
  // null with `error` set when it cannot.
  static std::unique_ptr<UdpFaultProxy> Start(const std::string& target, UdpFaults faults, uint64_t seed,
                                              std::string& error);
  ~UdpFaultProxy();
  UdpFaultProxy(const UdpFaultProxy&) = delete;
  UdpFaultProxy& operator=(const UdpFaultProxy&) = delete;

  uint16_t port() const;
  std::string address() const;  // "127.0.0.1:<port>", for the clients' settings

  void SetFaults(const UdpFaults& faults);
  // While cut, every datagram in either direction is lost.
  void SetCut(bool cut);
  UdpFaultStats stats() const;

 private:
  struct Impl;
  explicit UdpFaultProxy(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
