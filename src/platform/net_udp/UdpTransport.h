// The networking transports over UDP, on ENet.
//
// Every connection has two channels: channel 0 is reliable and ordered (remote
// calls, properties, room changes, everything sent Reliable); channel 1 is
// unreliable and sequenced (state streams, everything sent Unreliable: a late
// packet is dropped, never handed out after a newer one). Messages larger than
// a datagram are fragmented and reassembled by ENet. Idle connections are kept
// alive with pings; a peer that answers nothing for the time-out is
// disconnected. Every queue is bounded: what waits to be sent to a peer (its
// backlog), what was received and not yet handed out, the size of one message
// and the events one Poll hands out.
//
// A client reaches a server by address: "host:port" (a name or an IPv4
// address). The game names it in its connection settings:
//
//   auto& net = engine.Service<NetworkClient>();
//   net.settings().serverAddress = "play.example.org:5055";
//   UseUdpTransport(net);             // every ConnectToMaster dials that address
//   net.ConnectToMaster();
//
// Contents: settings | addresses | client | server
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Log.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/Transport.h"

namespace platform::net {

// --- settings -----------------------------------------------------------------------

// What both ends of a connection use.
struct UdpLinkSettings {
  uint32_t pingIntervalMs = 500;     // a ping goes out when nothing else did for this long
  uint32_t timeoutMinimumMs = 5000;  // unanswered this long (and its retries spent): disconnected
  uint32_t timeoutMaximumMs = 15000; // unanswered this long: always disconnected
  size_t maxMessageBytes = 1 << 20;  // larger messages are neither sent nor reassembled
  size_t maxBacklogBytes = 4 << 20;  // queued towards one peer and not yet acknowledged
  size_t maxWaitingBytes = 4 << 20;  // received from one peer and not yet handed out
  int socketBufferBytes = 4 << 20;   // socket send and receive buffers (the system may cap them)
  // ENet's packet throttle drops unreliable messages (and narrows the send
  // window) when round trips grow longer than usual. A server that steps at a
  // fixed rate adds up to one step to every round trip, which the throttle
  // takes for congestion and answers by dropping state streams on an idle
  // network; so it is off unless asked for. A peer that cannot keep up is
  // still closed by its backlog bound.
  bool throttle = false;
};

// What a client's connections moved, added up over every connection made
// with the settings that point here (a reconnection counts on). Messages are
// the game's own bytes; datagrams are UDP payloads with ENet's headers,
// acknowledgements and pings (the IP and UDP headers, 28 bytes a datagram,
// are not in them).
struct UdpClientStats {
  uint64_t messagesIn = 0;
  uint64_t messagesOut = 0;  // queued for sending
  uint64_t bytesIn = 0;      // message bytes
  uint64_t bytesOut = 0;
  uint64_t datagramsIn = 0;
  uint64_t datagramsOut = 0;
  uint64_t datagramBytesIn = 0;
  uint64_t datagramBytesOut = 0;
};

struct UdpClientSettings : UdpLinkSettings {
  uint32_t connectTimeoutMs = 5000;  // no connection within this long: Disconnected
  // Close waits at most this long for what was sent to be acknowledged before
  // it says goodbye (a goodbye makes the server drop what it has not handed
  // out yet). Nothing waits when everything was acknowledged already.
  uint32_t closeLingerMs = 250;
  // Counted into when set (benchmarks, diagnostics); shared by every
  // transport made with these settings.
  std::shared_ptr<UdpClientStats> stats;
};

struct UdpServerSettings : UdpLinkSettings {
  std::string bindAddress = "0.0.0.0";
  uint16_t port = 5055;           // 0 picks a free port (see UdpServerTransport::port)
  size_t maxPeers = 4095;         // connections at once (ENet allows at most 4095)
  size_t maxEventsPerPoll = 100000;  // the rest waits for the next Poll
  // Datagrams that are no ENet traffic (empty, or over ENet's 4,096 bytes)
  // discarded per Poll at most: about 1 µs each, so a flood of them takes a
  // bounded share of the step; beyond it the socket's buffer overflows.
  size_t maxJunkDatagramsPerPoll = 4096;
  uint32_t closeGraceMs = 2000;   // a closed connection's last messages may take this long
};

// --- addresses ----------------------------------------------------------------------

// Splits "host:port" ("[v6]:port" is not supported: ENet 1.3 speaks IPv4).
// False with `error` set for anything else, a missing host or a port outside 1..65535.
bool ParseHostPort(std::string_view address, std::string& host, uint16_t& port, std::string& error);

// --- client -------------------------------------------------------------------------

// A client's connection to `address` ("host:port"). Host names are looked up
// in the background, so Connect never blocks; a bad address is reported as a
// Disconnected event with the reason.
std::unique_ptr<ClientTransport> CreateUdpClientTransport(std::string address, UdpClientSettings settings = {});

// For NetworkClient::UseTransportFactory: every connection dials `address`.
// (Set the client's settings().streamRefreshSeconds too, as UseUdpTransport does.)
std::function<std::unique_ptr<ClientTransport>()> UdpTransportFactory(std::string address,
                                                                      UdpClientSettings settings = {});

// Makes `client` connect over UDP to its settings().serverAddress, read anew at
// every ConnectToMaster, so the game may change it between connections; and
// has a state stream that stopped changing sent again at the next refreshes,
// once a second (1 s unless already set), since the unreliable channel may
// lose the last update.
void UseUdpTransport(NetworkClient& client, UdpClientSettings settings = {});

// --- server -------------------------------------------------------------------------

struct UdpServerStats {
  size_t peers = 0;               // connections open now
  size_t peerSlots = 0;           // ENet's slots visited at each read round and flush (those in use and some free)
  uint64_t connections = 0;       // accepted since the start
  uint64_t messagesIn = 0;        // whole messages received
  uint64_t messagesOut = 0;       // whole messages sent (one per peer)
  uint64_t bytesIn = 0;           // message bytes received
  uint64_t bytesOut = 0;          // message bytes sent (one copy per peer)
  uint64_t datagramsIn = 0;
  uint64_t datagramsOut = 0;
  uint64_t sendCalls = 0;         // system calls that sent the datagrams of Poll and Flush (in batches)
  uint64_t receiveCalls = 0;      // system calls that read the datagrams of Poll (in batches)
  uint64_t junkDatagrams = 0;     // discarded by Poll: empty, or larger than ENet reads
  uint64_t droppedMessages = 0;   // received from closing peers or refused by ENet
  uint64_t backlogClosures = 0;   // peers disconnected because they could not keep up
};

// The server's end: one UDP socket, many peers. Single-threaded: Poll, Send,
// Disconnect and Flush must come from one thread. Messages sent are queued and
// go out at the next Flush (or Poll), so a server that flushes once per tick
// sends each peer one datagram per tick where they fit; the datagrams of a
// Flush (and the acknowledgements of a Poll) leave in batches of up to 256
// per system call, and a Poll reads up to 64 datagrams per system call.
class UdpServerTransport : public ServerTransport {
 public:
  // Binds the socket; null with `error` set when that fails.
  static std::unique_ptr<UdpServerTransport> Listen(const UdpServerSettings& settings, core::Logger& log,
                                                    std::string& error);
  ~UdpServerTransport() override;
  UdpServerTransport(const UdpServerTransport&) = delete;
  UdpServerTransport& operator=(const UdpServerTransport&) = delete;

  void Poll(std::vector<ServerTransportEvent>& out) override;
  void Send(std::span<const PeerId> peers, std::span<const uint8_t> message, Delivery delivery) override;
  void Disconnect(PeerId peer) override;
  void Flush() override;

  // The port bound (the chosen one when the settings asked for 0).
  uint16_t port() const;
  // "a.b.c.d:port" of a connected peer, or empty.
  std::string AddressOf(PeerId peer) const override;
  size_t QueuedBytes(PeerId peer) const override;
  void Describe(PeerId peer, std::string who) override;
  void Recycle(std::vector<ServerTransportEvent>& events) override;
  std::vector<PeerId> Peers() const;
  UdpServerStats stats() const;

  // Sends `farewell` to every peer and closes every connection after it. The
  // owner learns of each as a Disconnected event at the next Poll (it did not
  // close them itself), so it can tidy up as for any departure.
  void CloseAll(std::span<const uint8_t> farewell);
  // Keeps the connections being closed going until they are gone or `seconds`
  // passed; true when every peer is gone.
  bool Linger(double seconds);

 private:
  struct Impl;
  explicit UdpServerTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
