// A networking server and its clients in one process, without sockets:
// deterministic and single-threaded, for tests and tools.
//
// Messages wait in queues until someone runs the server: by default every
// client transport does so when it flushes at the end of its engine's frame,
// so a few engines ticked one after the other talk as over a fast network.
// Tests that want to step the server themselves turn that off and call Pump.
//
//   InProcessNetwork network(settings);
//   client.UseTransportFactory(network.TransportFactory());
#pragma once

#include <functional>
#include <memory>

#include "platform/core/Log.h"
#include "platform/net/Server.h"
#include "platform/net/Transport.h"

namespace platform::net {

class InProcessNetwork {
 public:
  explicit InProcessNetwork(ServerSettings settings = {});
  ~InProcessNetwork();
  InProcessNetwork(const InProcessNetwork&) = delete;
  InProcessNetwork& operator=(const InProcessNetwork&) = delete;

  NetServer& server() { return *server_; }
  core::Logger& log() { return log_; }

  // A client's end of a new connection to this network's server, which sees
  // it come from `address` ("host:port"; empty: no address).
  std::unique_ptr<ClientTransport> CreateClientTransport(std::string address = {});
  // For NetworkClient::UseTransportFactory; connecting after the network is
  // gone fails like an unreachable server.
  std::function<std::unique_ptr<ClientTransport>()> TransportFactory();

  // Faults for tests. CutLink ends a connection as a lost link would: both
  // ends learn it without a goodbye. While unreachable, new connections fail.
  // With `serverNotices` false only the client learns it (it noticed first):
  // the server keeps the connection until it times out or is replaced, and
  // what it sends on it is lost.
  void CutLink(PeerId peer, bool serverNotices = true);
  void SetReachable(bool reachable);
  // The id of the newest connection (0 before the first).
  PeerId lastPeerId() const;

  // Runs the server once over everything that has arrived.
  void Pump();
  void SetPumpOnClientFlush(bool on);

  // The server's clock (seconds): set or advanced here, or read from `clock`.
  void SetTime(double seconds) { time_ = seconds; }
  void Advance(double seconds) { time_ += seconds; }
  void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
  double time() const { return clock_ ? clock_() : time_; }

 private:
  struct State;
  class ClientEnd;
  class ServerEnd;

  std::shared_ptr<State> state_;
  core::Logger log_;
  std::unique_ptr<ServerEnd> serverEnd_;
  std::unique_ptr<NetServer> server_;
  double time_ = 0;
  std::function<double()> clock_;
};

}  // namespace platform::net
