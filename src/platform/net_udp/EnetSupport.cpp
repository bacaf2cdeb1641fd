#include "platform/net_udp/EnetSupport.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include <sys/socket.h>
#include <cerrno>

namespace platform::net {

bool ParseHostPort(std::string_view address, std::string& host, uint16_t& port, std::string& error) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    error = fmt::format("\"{}\" is not host:port", address);
    return false;
  }
  std::string_view hostPart = address.substr(0, colon);
  std::string_view portPart = address.substr(colon + 1);
  if (hostPart.empty() || hostPart.find(':') != std::string_view::npos || hostPart.front() == '[') {
    error = fmt::format("\"{}\" has no host name or IPv4 address before the port", address);
    return false;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
  if (portPart.empty() || ec != std::errc() || end != portPart.data() + portPart.size() || value < 1 ||
      value > 65535) {
    error = fmt::format("\"{}\" has no port from 1 to 65535", address);
    return false;
  }
  host = std::string(hostPart);
  port = static_cast<uint16_t>(value);
  return true;
}

namespace udp {

bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

void ConfigureHost(ENetHost* host, const UdpLinkSettings& settings) {
  host->maximumPacketSize = std::max<size_t>(settings.maxMessageBytes, 1024);
  host->maximumWaitingData = std::max<size_t>(settings.maxWaitingBytes, host->maximumPacketSize);
  if (settings.socketBufferBytes > 0) {
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, settings.socketBufferBytes);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, settings.socketBufferBytes);
  }
}

void ConfigurePeer(ENetPeer* peer, const UdpLinkSettings& settings) {
  uint32_t minimum = std::max<uint32_t>(settings.timeoutMinimumMs, 100);
  uint32_t maximum = std::max(settings.timeoutMaximumMs, minimum);
  enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, minimum, maximum);
  enet_peer_ping_interval(peer, std::max<uint32_t>(settings.pingIntervalMs, 10));
}

void OnConnected(ENetPeer* peer, const UdpLinkSettings& settings) {
  if (settings.throttle) return;
  // Never lowered, the throttle stays at its limit, where nothing is dropped.
  // (Set locally, after the handshake, which carries the other end's values.)
  peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->packetThrottleLimit = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->packetThrottleAcceleration = ENET_PEER_PACKET_THROTTLE_SCALE;
  peer->packetThrottleDeceleration = 0;
}

size_t Backlog(const ENetPeer* peer) {
  size_t bytes = peer->reliableDataInTransit;
  auto* list = const_cast<ENetList*>(&peer->outgoingCommands);
  for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list); it = enet_list_next(it)) {
    const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(it);
    bytes += command->fragmentLength;
  }
  return bytes;
}

SocketHead DiscardUnusable(ENetHost* host, size_t& budget) {
  for (;;) {
    uint8_t probe = 0;
    // MSG_TRUNC makes a peek report the datagram's whole length.
    ssize_t size = recv(host->socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0) {
      if (errno == EINTR) continue;
      return SocketHead::Empty;  // nothing waits (or an error, which ENet reports at its next read)
    }
    if (size > 0 && static_cast<size_t>(size) <= ENET_PROTOCOL_MAXIMUM_MTU) return SocketHead::Usable;
    if (budget == 0) return SocketHead::OverBudget;
    --budget;
    recv(host->socket, &probe, 1, MSG_DONTWAIT);
  }
}

std::string AddressText(const ENetAddress& address) {
  char text[64] = {};
  if (enet_address_get_host_ip(&address, text, sizeof text) != 0) return fmt::format("?:{}", address.port);
  return fmt::format("{}:{}", text, address.port);
}

}  // namespace udp
}  // namespace platform::net
