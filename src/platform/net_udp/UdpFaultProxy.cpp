/*
 * Relays UDP datagrams between clients and one target through a single poll loop, harming some on
 * the way. A datagram arriving on the listening socket selects or creates its client's upstream
 * socket, and replies on that socket go back out of the listening one. Both directions pass
 * through the same decision step, which drops, repeats, delays or sends. The loop's thread alone
 * touches the links, the delayed queue and the random generator, while faults, cut and stats are
 * shared with callers under a mutex.
 */
#include "platform/net_udp/UdpFaultProxy.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/net_udp/UdpTransport.h"

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Port 0 lets the system pick a free port. On failure nothing stays open and error is set.
int OpenSocket(uint16_t port, std::string& error) {
  // Non-blocking, so the loops in Run that drain a socket end with an error once it is empty
  // instead of hanging.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "no UDP socket";
    return -1;
  }
  int buffer = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    error = "cannot bind a UDP socket on 127.0.0.1";
    return -1;
  }
  return fd;
}

// The address takes the bits above the low 16 and the port fills those, so two different clients
// cannot share a key. Both stay in network byte order, which is enough for a lookup.
uint64_t KeyOf(const sockaddr_in& a) { return (uint64_t{a.sin_addr.s_addr} << 16) | a.sin_port; }

}  // namespace

struct UdpFaultProxy::Impl {
  int listenFd = -1;
  uint16_t port = 0;
  sockaddr_in target{};
  std::thread thread;
  std::atomic<bool> stop{false};

  mutable std::mutex mutex;  // guards faults, cut and stats
  UdpFaults faults;
  bool cut = false;
  UdpFaultStats stats;

  // Thread-only state.
  struct Link {
    sockaddr_in client{};
    int upstreamFd = -1;
  };
  std::map<uint64_t, Link> links;  // by client address
  // The descriptor is borrowed from listenFd or a link; both stay open until the thread has ended.
  struct Held {
    Clock::time_point due;
    int fd = -1;
    sockaddr_in to{};
    std::vector<uint8_t> bytes;
  };
  std::vector<Held> held;
  std::mt19937_64 random;

  ~Impl() {
    // The thread must be joined before the sockets close, since it still polls and sends on them.
    // Datagrams still held are discarded.
    stop = true;
    if (thread.joinable()) thread.join();
    for (auto& [key, link] : links) ::close(link.upstreamFd);
    if (listenFd >= 0) ::close(listenFd);
  }

  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(random); }

  void Send(int fd, const sockaddr_in& to, const uint8_t* data, size_t size) {
    ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // Decides the fate of one datagram.
  void Forward(int fd, const sockaddr_in& to, const uint8_t* data, size_t size) {
    UdpFaults f;
    bool isCut;
    {
      // One copy per datagram, so a concurrent SetFaults cannot mix old and new shares within a
      // single decision.
      std::lock_guard lock(mutex);
      f = faults;
      isCut = cut;
    }
    auto count = [&](uint64_t UdpFaultStats::*field) {
      std::lock_guard lock(mutex);
      ++(stats.*field);
    };
    // Draws lie in [0, 1), so a share of 0 never triggers. A cut skips the draw and leaves the
    // random sequence where it was.
    if (isCut || Uniform() < f.loss) return count(&UdpFaultStats::lost);
    int copies = Uniform() < f.duplicate ? 2 : 1;
    if (copies == 2) count(&UdpFaultStats::duplicated);
    for (int i = 0; i < copies; ++i) {
      // Each copy draws for itself, so one of a pair may leave now and the other later.
      if (f.maxDelayMs > 0 && Uniform() < f.reorder) {
        if (held.size() >= kMaxHeld) {
          count(&UdpFaultStats::lost);
          continue;
        }
        // Microseconds, at least 1 ms: with maxDelayMs 40, a draw of 0.5 gives 1000 + 20000, or 21
        // ms.
        auto delay = std::chrono::microseconds(
            static_cast<int64_t>(1000 + Uniform() * 1000.0 * std::max<uint32_t>(f.maxDelayMs, 1)));
        held.push_back({Clock::now() + delay, fd, to, std::vector<uint8_t>(data, data + size)});
        count(&UdpFaultStats::heldBack);
        continue;
      }
      Send(fd, to, data, size);
      count(&UdpFaultStats::forwarded);
    }
  }

  void ReleaseDue() {
    auto now = Clock::now();
    // Datagrams still waiting move to the front and due ones to the back, both in arrival order,
    // so the tail can be sent and erased in one piece.
    auto due = std::stable_partition(held.begin(), held.end(), [&](const Held& h) { return h.due > now; });
    for (auto it = due; it != held.end(); ++it) {
      Send(it->fd, it->to, it->bytes.data(), it->bytes.size());
      std::lock_guard lock(mutex);
      ++stats.forwarded;
    }
    held.erase(due, held.end());
  }

  int NextTimeoutMs() const {
    int timeout = 20;  // also how soon a stop is noticed
    auto now = Clock::now();
    for (const Held& h : held) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(h.due - now).count();
      // An overdue datagram gives 0, because a negative timeout would make poll wait without end.
      timeout = std::min<int>(timeout, static_cast<int>(std::max<int64_t>(ms, 0)));
    }
    return timeout;
  }

  void Run() {
    // Larger than any UDP payload, so no datagram is truncated.
    std::vector<uint8_t> buffer(65536);
    std::vector<pollfd> fds;
    std::vector<uint64_t> fdKeys;  // the link of each upstream socket in `fds`
    while (!stop) {
      fds.clear();
      fdKeys.clear();
      fds.push_back({listenFd, POLLIN, 0});
      // A placeholder for the listening socket, keeping both vectors aligned by index.
      fdKeys.push_back(0);
      for (const auto& [key, link] : links) {
        fds.push_back({link.upstreamFd, POLLIN, 0});
        fdKeys.push_back(key);
      }
      ::poll(fds.data(), fds.size(), NextTimeoutMs());
      // From clients towards the server.
      if (fds[0].revents & POLLIN) {
        // At most 256 per socket and round, so a busy sender cannot starve the others or the held
        // datagrams; the rest waits for the next round.
        for (int n = 0; n < 256; ++n) {
          sockaddr_in from{};
          socklen_t len = sizeof from;
          ssize_t got = ::recvfrom(listenFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
          // An empty datagram reads as 0 and is still relayed.
          if (got < 0) break;
          Link* link = LinkFor(from);
          if (link) Forward(link->upstreamFd, target, buffer.data(), static_cast<size_t>(got));
        }
      }
      // From the server back to each client.
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        // Links created earlier in this round are not in fds yet and are first polled in the next
        // one. No link is erased while the thread runs, so the key is always found.
        const Link& link = links.at(fdKeys[i]);
        for (int n = 0; n < 256; ++n) {
          ssize_t got = ::recv(link.upstreamFd, buffer.data(), buffer.size(), 0);
          if (got < 0) break;
          Forward(listenFd, link.client, buffer.data(), static_cast<size_t>(got));
        }
      }
      ReleaseDue();
    }
  }

  Link* LinkFor(const sockaddr_in& client) {
    uint64_t key = KeyOf(client);
    if (auto it = links.find(key); it != links.end()) return &it->second;
    // Only newcomers are refused at the limit; known clients were found above.
    if (links.size() >= kMaxLinks) return nullptr;
    std::string error;
    int fd = OpenSocket(0, error);
    if (fd < 0) return nullptr;
    // Inserted only once the socket exists, so a failure leaves no entry behind and the client's
    // next datagram tries again.
    Link& link = links[key];
    link.client = client;
    link.upstreamFd = fd;
    return &link;
  }
};

std::unique_ptr<UdpFaultProxy> UdpFaultProxy::Start(const std::string& targetAddress, UdpFaults faults, uint64_t seed,
                                                    std::string& error) {
  std::string host;
  uint16_t port = 0;
  if (!ParseHostPort(targetAddress, host, port, error)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->target.sin_family = AF_INET;
  impl->target.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &impl->target.sin_addr) != 1) {
    error = fmt::format("\"{}\" is not an IPv4 address", host);
    return nullptr;
  }
  impl->listenFd = OpenSocket(0, error);
  if (impl->listenFd < 0) return nullptr;
  sockaddr_in bound{};
  // The system chose the port, so it has to be read back.
  socklen_t len = sizeof bound;
  ::getsockname(impl->listenFd, reinterpret_cast<sockaddr*>(&bound), &len);
  impl->port = ntohs(bound.sin_port);
  impl->faults = faults;
  impl->random.seed(seed);
  Impl* raw = impl.get();
  // Started last, because the thread reads target, listenFd and random without a lock. The raw
  // pointer stays valid when impl moves into the proxy, as only the ownership moves.
  impl->thread = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<UdpFaultProxy>(new UdpFaultProxy(std::move(impl)));
}

UdpFaultProxy::UdpFaultProxy(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type that unique_ptr can delete.
UdpFaultProxy::~UdpFaultProxy() = default;

uint16_t UdpFaultProxy::port() const { return impl_->port; }
std::string UdpFaultProxy::address() const { return fmt::format("127.0.0.1:{}", impl_->port); }

void UdpFaultProxy::SetFaults(const UdpFaults& faults) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults = faults;
}

void UdpFaultProxy::SetCut(bool cut) {
  std::lock_guard lock(impl_->mutex);
  impl_->cut = cut;
}

UdpFaultStats UdpFaultProxy::stats() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stats;
}

}  // namespace platform::net
