/*
 * Serves the backend over HTTP with one thread for all sockets and a pool of workers for the
 * requests. The listening thread passes accepted sockets to the front, which owns each connection,
 * gathers bytes until a request is whole, and enforces the size, time and count limits. Whole
 * requests go through a job queue to the workers, where httplib parses and routes them from
 * memory; the answers come back through a second queue and the front sends them. An eventfd wakes
 * the front for new sockets and finished answers. Stop ends the listener, then the front, then the
 * workers, and that order matters.
 */
#include "platform/backend/BackendHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/backend/BackendService.h"
#include "platform/backend/Protocol.h"
#include "platform/backend/Records.h"
#include "platform/core/Log.h"

namespace platform::backend {

namespace {

using Clock = std::chrono::steady_clock;

// httplib's listening loop hands each accepted socket to its task queue; this
// queue runs the hand-over at once on the listening thread, where it only
// passes the socket to the front (see FrontedServer).
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  // Nothing to join: the tasks have already run inside enqueue.
  void shutdown() override {}
};

// httplib's server with its socket handling replaced: accepted sockets go to
// `adopt`, and whole requests read by the front are parsed, routed and
// answered by httplib from memory.
class FrontedServer final : public httplib::Server {
 public:
  // Must be set before listening starts, as calling an empty std::function throws. The server's
  // constructor sets it.
  std::function<void(int)> adopt;

  // Opens httplib's protected request handling to the workers, several of which may be in it at
  // once. With closeConnection set, the answer's headers also announce that the connection will
  // close.
  bool Answer(httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
    return process_request(stream, closeConnection, connectionClosed, nullptr);
  }

  // httplib listens with a backlog of 5: a burst of connections would wait
  // a second for the retried handshake. Listening again only widens it.
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  // The socket is deliberately left open here: ownership passes to the front, which closes it.
  bool process_and_close_socket(socket_t sock) override {
    adopt(sock);
    return true;
  }
};

// One whole request in memory, and the answer collected for the front to send.
class MemoryStream final : public httplib::Stream {
 public:
  MemoryStream(const std::string& in, const std::string& peerIp, int peerPort, const std::string& localIp,
               int localPort)
      : in_(in), peerIp_(peerIp), localIp_(localIp), peerPort_(peerPort), localPort_(localPort) {}

  // The request is already whole in memory and the answer goes to a string, so neither direction
  // ever has to wait.
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    // Past the end this gives 0 bytes, which reads as the end of the input.
    size_t n = std::min(size, in_.size() - position_);
    std::memcpy(ptr, in_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peerIp_;
    port = peerPort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = localIp_;
    port = localPort_;
  }
  // No socket: httplib would refuse one numbered past select's limit.
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string out;

 private:
  // These refer to the caller's strings, which must outlive the stream. In RunWorker they belong
  // to the Job declared before it.
  const std::string& in_;
  const std::string &peerIp_, &localIp_;
  int peerPort_, localPort_;
  size_t position_ = 0;
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Strips only spaces and tabs, the optional whitespace HTTP allows around a header value: " 12\t"
// becomes "12".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Covers the statuses Refusal is given. A new one needs its own case, or it goes out with the text
// of 503.
const char* ReasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    default: return "Service Unavailable";
  }
}

// An answer the front gives itself, always closing the connection: the rest
// of what the client sent is not read.
std::string Refusal(int status, ErrorCode code, const std::string& message) {
  std::string body = protocol::ErrorBody(MakeError(code, message));
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The numeric address and port of the socket's far end (peer) or near end. A failed lookup gives
// an empty address, which TakeAdopted takes as a reason to refuse the socket.
std::pair<std::string, int> AddressOf(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return {"", 0};
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return {text, ntohs(a->sin_port)};
  }
  auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
  inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
  return {text, ntohs(a->sin6_port)};
}

}  // namespace

// The state shared by the threads. Connections, the per-address counts and the refusal counters
// belong to the front thread and need no lock. The other threads reach the front only through
// `adopted` and `done`, and the workers take from `jobs`; each of these has its own mutex, and no
// two of them are held together.
struct BackendHttpServer::Impl {
  BackendService& service;
  HttpServerSettings settings;
  core::Logger& log;
  FrontedServer server;
  std::thread listener;
  int port = 0;
  size_t maxBody = 0;

  // --- the front: every connection, on one thread ---------------------------
  enum class State { Reading, Answering, Writing };
  // A connection reads until a request is whole, waits in Answering while a worker has it, and
  // enters Writing only if the socket cannot take the whole answer at once. It then returns to
  // Reading or is closed. It has at most one request with the workers, so answers keep the order
  // of the requests.
  struct Connection {
    int fd = -1;
    std::string peer, local;
    int peerPort = 0, localPort = 0;
    State state = State::Reading;
    std::string in;       // bytes read and not yet answered
    size_t scanned = 0;   // how far `in` was searched for the end of the headers
    std::string out;      // the answer being sent
    size_t sent = 0;
    bool closeAfter = false;
    bool gone = false;    // the peer vanished while the workers had its request
    // Counts requests handed to the workers and is compared with keepAliveRequests; refusals are
    // not included.
    int answered = 0;
    // One deadline applies at a time: idleUntil before a request's first byte, requestUntil after
    // it, writeUntil while Writing. Answering has none.
    Clock::time_point idleUntil, requestUntil, writeUntil;
    bool started = false;  // a byte of the next request has come
  };
  int epoll = -1, wake = -1;
  std::thread front;
  // Atomic because the thread calling Stop sets it while the front reads it.
  std::atomic<bool> stopping{false};
  std::mutex adoptMutex;
  std::vector<int> adopted;
  std::unordered_map<uint64_t, Connection> connections;
  std::unordered_map<std::string, int> perAddress;
  // Starts at 1, since 0 marks the eventfd in epoll's events. Ids are not reused as descriptor
  // numbers are, so a stale id finds no connection instead of somebody else's.
  uint64_t nextId = 1;
  // Refusals since the last warning, so an attack is logged without flooding the log.
  int refusedConnections = 0, refusedRequests = 0;
  Clock::time_point lastWarning;

  // --- the workers: whole requests only ------------------------------------
  struct Job {
    uint64_t id;
    std::string request;
    std::string peer, local;
    int peerPort, localPort;
    bool closeAfter;
  };
  struct Done {
    uint64_t id;
    std::string out;
    bool closeAfter;
  };
  std::mutex jobsMutex;
  std::condition_variable jobsReady;
  std::deque<Job> jobs;
  bool workersStop = false;
  std::vector<std::thread> workers;
  std::mutex doneMutex;
  std::vector<Done> done;

  Impl(BackendService& s, HttpServerSettings set, core::Logger& l) : service(s), settings(std::move(set)), log(l) {}

  // Adds to the eventfd's counter, which makes it readable and ends the front's epoll_wait. Should
  // the counter ever be full, the write fails, but the front is then due to wake anyway.
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }

  // Runs on the listening thread. The socket is queued before the wake-up, so the front finds it
  // when it looks.
  void Adopt(int fd) {
    {
      std::lock_guard lock(adoptMutex);
      adopted.push_back(fd);
    }
    Wake();
  }

  void Watch(uint64_t id, Connection& c, uint32_t events, int op = EPOLL_CTL_MOD) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    epoll_ctl(epoll, op, c.fd, &ev);
  }

  // Closes the socket and erases the entry, so references to the Connection dangle afterwards.
  // Code that calls Send, Refuse or Parse must allow for this, since each can end here.
  void Close(uint64_t id) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    Connection& c = it->second;
    epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    // The address's entry goes with its last connection, so the map does not grow with every
    // address ever seen. This comes before the erase below because c.peer lives in the connection.
    if (--perAddress[c.peer] <= 0) perAddress.erase(c.peer);
    connections.erase(it);
  }

  void TakeAdopted(Clock::time_point now) {
    std::vector<int> fds;
    {
      std::lock_guard lock(adoptMutex);
      fds.swap(adopted);
    }
    for (int fd : fds) {
      auto [peer, peerPort] = AddressOf(fd, true);
      // While stopping, newly accepted sockets are turned away as if the server were full.
      bool full = stopping || static_cast<int>(connections.size()) >= settings.maxConnections;
      auto count = perAddress.find(peer);
      // The count covers open connections only: with a limit of 2, a third socket from one address
      // is refused until one of the others closes.
      bool greedy = count != perAddress.end() && count->second >= settings.maxConnectionsPerAddress;
      if (full || greedy || peer.empty()) {
        // Told why where the socket takes it at once; never waited for.
        std::string answer = Refusal(503, ErrorCode::ServiceUnavailable,
                                     greedy ? "too many connections from this address"
                                            : "the backend has no free connection slot; try again shortly");
        [[maybe_unused]] ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        ++refusedConnections;
        continue;
      }
      // Must be non-blocking: Read and Send loop until the socket reports EAGAIN, and a blocking
      // call would hold up every other connection on this thread.
      int flags = fcntl(fd, F_GETFL, 0);
      fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      uint64_t id = nextId++;
      Connection& c = connections[id];
      c.fd = fd;
      c.peer = peer;
      c.peerPort = peerPort;
      std::tie(c.local, c.localPort) = AddressOf(fd, false);
      c.idleUntil = now + std::chrono::seconds(settings.keepAliveSeconds);
      ++perAddress[peer];
      Watch(id, c, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
    }
  }

  // Sends what the socket takes now; the rest when it is writable again.
  void Send(uint64_t id, Connection& c, Clock::time_point now) {
    // MSG_NOSIGNAL below turns a write to a vanished peer into an error return, where SIGPIPE
    // would by default end the process.
    while (c.sent < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The deadline is set once, on entering Writing. Later partial sends do not extend it, so
        // a client that reads very slowly still runs out of time.
        if (c.state != State::Writing) {
          c.state = State::Writing;
          c.writeUntil = now + std::chrono::seconds(settings.writeSeconds);
          Watch(id, c, EPOLLOUT);
        }
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      Close(id);
      return;
    }
    // While stopping, a connection is closed after its answer even if that answer offered
    // keep-alive.
    if (c.closeAfter || stopping) {
      Close(id);
      return;
    }
    c.out.clear();
    c.sent = 0;
    c.state = State::Reading;
    c.started = false;
    c.idleUntil = now + std::chrono::seconds(settings.keepAliveSeconds);
    // Goes back to watching for input, which Parse had switched off, before any bytes already
    // buffered are looked at.
    Watch(id, c, EPOLLIN | EPOLLRDHUP);
    // A client may have sent its next request already.
    if (!c.in.empty()) Parse(id, c, now);
  }

  // Answers with an error straight from the front and closes once it is sent. The connection may
  // already be gone on return, so callers leave without touching it again.
  void Refuse(uint64_t id, Connection& c, int status, ErrorCode code, const std::string& message,
              Clock::time_point now) {
    ++refusedRequests;
    log.Debug("{}:{}: refused with {}: {}", c.peer, c.peerPort, status, message);
    // The remaining input is dropped because, after a bad request, there is no telling where the
    // next one would begin.
    c.in.clear();
    c.out = Refusal(status, code, message);
    c.sent = 0;
    c.closeAfter = true;
    Send(id, c, now);
  }

  // Looks for one whole request at the start of `in`; hands it to the workers,
  // refuses it, or waits for more.
  void Parse(uint64_t id, Connection& c, Clock::time_point now) {
    // Blank lines before a request are allowed.
    size_t skip = 0;
    while (skip + 1 < c.in.size() && c.in[skip] == '\r' && c.in[skip + 1] == '\n') skip += 2;
    if (skip > 0) {
      c.in.erase(0, skip);
      c.scanned = 0;
    }
    if (c.in.empty()) return;
    // The deadline runs from the request's first byte and is not moved by later ones, so sending a
    // byte now and then does not keep a request open.
    if (!c.started) {
      c.started = true;
      c.requestUntil = now + std::chrono::seconds(settings.requestSeconds);
    }
    // Steps back 3 bytes because the 4-byte terminator may be split between reads: if 100 bytes
    // were searched and ended in "\r\n\r", the search resumes at 97 and finds it when "\n"
    // arrives.
    size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
    size_t end = c.in.find("\r\n\r\n", from);
    if (end == std::string::npos) {
      c.scanned = c.in.size();
      if (c.in.size() > static_cast<size_t>(settings.maxHeaderBytes))
        Refuse(id, c, 431, ErrorCode::InvalidRequest, "the request headers are larger than the server accepts", now);
      return;
    }
    size_t headEnd = end + 4;
    if (headEnd > static_cast<size_t>(settings.maxHeaderBytes)) {
      Refuse(id, c, 431, ErrorCode::InvalidRequest, "the request headers are larger than the server accepts", now);
      return;
    }
    // Only what frames the body is read here; httplib parses the rest.
    std::string_view head(c.in.data(), end);
    size_t length = 0;
    bool hasLength = false, expect = false;
    // Starting after the first line break skips the request line. A request without headers has no
    // break here, so the loop does not run and the length stays 0.
    size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos) {
      lineStart += 2;
      size_t lineEnd = head.find("\r\n", lineStart);
      // The last header has no line break left in `head`, so it runs to the end; lineStart then
      // becomes npos and ends the loop.
      std::string_view line = head.substr(lineStart, lineEnd == std::string_view::npos ? head.npos : lineEnd - lineStart);
      lineStart = lineEnd;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = line.substr(0, colon), value = Trim(line.substr(colon + 1));
      if (EqualsNoCase(name, "Content-Length")) {
        size_t n = 0;
        // At most 12 digits, so the largest value, 999999999999, fits and stoull cannot throw.
        // Signs, blanks and empty values are refused too.
        bool digits = !value.empty() && value.size() <= 12 &&
                      std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (digits) n = std::stoull(std::string(value));
        // Repeated headers pass if they agree: 5 and 5 is accepted, 5 and 6 gets a 400, since the
        // end of the body would be in doubt.
        if (!digits || (hasLength && n != length)) {
          Refuse(id, c, 400, ErrorCode::InvalidRequest, "the request has an unreadable Content-Length", now);
          return;
        }
        hasLength = true;
        length = n;
      } else if (EqualsNoCase(name, "Transfer-Encoding")) {
        // The front finds the end of a body by Content-Length alone. With another framing it would
        // cut in the wrong place and take body bytes for the next request.
        Refuse(id, c, 411, ErrorCode::InvalidRequest,
               "chunked or otherwise encoded request bodies are not accepted; send a Content-Length", now);
        return;
      } else if (EqualsNoCase(name, "Content-Encoding")) {
        if (!value.empty() && !EqualsNoCase(value, "identity")) {
          Refuse(id, c, 415, ErrorCode::InvalidRequest,
                 "compressed request bodies are not accepted (Content-Encoding: " + std::string(value.substr(0, 40)) +
                     "); send the body uncompressed",
                 now);
          return;
        }
      } else if (EqualsNoCase(name, "Expect")) {
        expect = true;
      }
    }
    // Tested on the announced length, so an oversized body is refused without waiting for it to
    // arrive.
    if (length > maxBody) {
      Refuse(id, c, 413, ErrorCode::BodyTooLarge, "the request body is larger than the server accepts", now);
      return;
    }
    if (c.in.size() < headEnd + length) {
      // A client that waits for "100 Continue" gets it from here, since the
      // body is read here; httplib is not shown the Expect header again.
      if (expect && c.out.empty() && c.in.size() == headEnd) {
        // Leaving this text in c.out also marks it as sent, so it goes out once per request. It is
        // cleared when the request is complete.
        c.out = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      return;
    }
    c.out.clear();
    // Copies exactly one request; bytes after it stay in c.in for Send to parse once this one is
    // answered.
    Job job{id, c.in.substr(0, headEnd + length), c.peer, c.local, c.peerPort, c.localPort, false};
    if (expect) StripExpect(job.request, headEnd);
    c.in.erase(0, headEnd + length);
    c.scanned = 0;
    c.state = State::Answering;
    ++c.answered;
    // Decided before the worker runs so that the answer's headers can say it: with
    // keepAliveRequests at 1, the very first answer closes the connection.
    job.closeAfter = c.answered >= settings.keepAliveRequests || stopping;
    // With no events asked for, further input waits in the kernel until the answer is sent. Epoll
    // still reports errors and full hang-ups.
    Watch(id, c, 0);
    {
      std::lock_guard lock(jobsMutex);
      jobs.push_back(std::move(job));
    }
    jobsReady.notify_one();
  }

  // Copies the head line by line without its Expect lines, then appends the body unchanged.
  // headEnd lies just after the blank line, so every line before it has its "\r\n" and the search
  // cannot miss.
  static void StripExpect(std::string& request, size_t headEnd) {
    std::string out;
    size_t pos = 0;
    while (pos < headEnd) {
      size_t lineEnd = request.find("\r\n", pos) + 2;
      std::string_view line(request.data() + pos, lineEnd - pos);
      if (!(line.size() > 7 && EqualsNoCase(line.substr(0, 7), "Expect:"))) out.append(line);
      pos = lineEnd;
    }
    out.append(request, headEnd, std::string::npos);
    request.swap(out);
  }

  void Read(uint64_t id, Connection& c, Clock::time_point now) {
    // Never more than one request's worth of bytes.
    const size_t cap = static_cast<size_t>(settings.maxHeaderBytes) + maxBody;
    char buffer[16 * 1024];
    while (c.state == State::Reading && c.in.size() < cap) {
      size_t want = std::min(sizeof buffer, cap - c.in.size());
      ssize_t n = ::recv(c.fd, buffer, want, 0);
      if (n > 0) {
        c.in.append(buffer, static_cast<size_t>(n));
        Parse(id, c, now);
        // Parse may have refused the request and closed the connection, leaving `c` dangling. It
        // is looked up again before the loop condition reads it.
        if (connections.find(id) == connections.end()) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Close(id);  // closed by the peer, or failed
      return;
    }
  }

  void TakeDone(Clock::time_point now) {
    std::vector<Done> finished;
    {
      // The lock covers only the swap, so workers are not kept waiting while the answers are sent.
      std::lock_guard lock(doneMutex);
      finished.swap(done);
    }
    for (auto& d : finished) {
      auto it = connections.find(d.id);
      if (it == connections.end()) continue;
      Connection& c = it->second;
      // The peer left while its request was being worked on. The entry was kept until now, still
      // counting towards the limits, and goes with its answer.
      if (c.gone) {
        Close(d.id);
        continue;
      }
      c.out = std::move(d.out);
      c.sent = 0;
      c.closeAfter = d.closeAfter;
      Send(d.id, c, now);
    }
  }

  void Sweep(Clock::time_point now) {
    // Collected first, because Refuse and Close can erase from the map being walked.
    std::vector<uint64_t> expired;
    for (auto& [id, c] : connections) {
      if (c.state == State::Reading && !c.started && now >= c.idleUntil) expired.push_back(id);
      else if (c.state == State::Reading && c.started && now >= c.requestUntil) expired.push_back(id);
      else if (c.state == State::Writing && now >= c.writeUntil) expired.push_back(id);
    }
    for (uint64_t id : expired) {
      Connection& c = connections.at(id);
      // A half-arrived request is told why with a 408. An idle connection, or one too slow to take
      // its answer, is closed without a word.
      if (c.state == State::Reading && c.started) {
        Refuse(id, c, 408, ErrorCode::InvalidRequest,
               "the request did not arrive within " + std::to_string(settings.requestSeconds) + " s", now);
      } else {
        Close(id);
      }
    }
    // At most one warning in 10 s; the counters carry everything refused in between.
    if ((refusedConnections || refusedRequests) && now - lastWarning >= std::chrono::seconds(10)) {
      log.Warning("refused {} connections (limits: {} in total, {} per address) and {} requests "
                  "(slow, oversized, compressed or malformed) since the last report",
                  refusedConnections, settings.maxConnections, settings.maxConnectionsPerAddress, refusedRequests);
      refusedConnections = refusedRequests = 0;
      lastWarning = now;
    }
  }

  // The front's loop: serve ready sockets, take in new ones, send finished answers, then check
  // deadlines about every 100 ms. The 50 ms timeout keeps deadlines and stopping in view even when
  // no socket has anything to report.
  void RunFront() {
    epoll_event events[256];
    Clock::time_point lastSweep = Clock::now(), stopBy{};
    for (;;) {
      int n = epoll_wait(epoll, events, 256, 50);
      Clock::time_point now = Clock::now();
      for (int i = 0; i < n; ++i) {
        uint64_t id = events[i].data.u64;
        if (id == 0) {
          uint64_t count;
          // Reading resets the counter; otherwise the eventfd would stay readable and the loop
          // would spin. Several wake-ups may merge into one, which loses nothing because both
          // queues are emptied every round.
          [[maybe_unused]] ssize_t r = ::read(wake, &count, sizeof count);
          continue;
        }
        auto it = connections.find(id);
        if (it == connections.end()) continue;
        Connection& c = it->second;
        uint32_t e = events[i].events;
        if (c.state == State::Answering) {
          // Only a hang-up or an error can come now; the answer is dropped.
          c.gone = true;
          // A hang-up is reported whatever events were asked for, and again on every wait, so the
          // socket leaves epoll. The entry stays for TakeDone to close.
          epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        } else if (c.state == State::Writing && (e & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
          Send(id, c, now);
        } else if (c.state == State::Reading && (e & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) {
          // EPOLLRDHUP also leads here, since bytes sent before the peer closed its side may still
          // be unread. Read closes the connection once recv returns 0.
          Read(id, c, now);
        }
      }
      TakeAdopted(now);
      TakeDone(now);
      if (now - lastSweep >= std::chrono::milliseconds(100)) {
        Sweep(now);
        lastSweep = now;
      }
      if (stopping) {
        // Requests under way are answered; waiting connections are closed.
        if (stopBy == Clock::time_point()) stopBy = now + std::chrono::seconds(settings.writeSeconds);
        std::vector<uint64_t> idle;
        for (auto& [id, c] : connections)
          if (c.state == State::Reading) idle.push_back(id);
        for (uint64_t id : idle) Close(id);
        // Normally ends when the last answer is out; stopBy bounds the wait for a slow worker or
        // client, whose connection is then closed unfinished.
        if (connections.empty() || now >= stopBy) break;
      }
    }
    while (!connections.empty()) Close(connections.begin()->first);
  }

  void RunWorker() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(jobsMutex);
        jobsReady.wait(lock, [&] { return workersStop || !jobs.empty(); });
        // Stops only on an empty queue, so jobs still waiting when workersStop is set are worked
        // off first.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      MemoryStream stream(job.request, job.peer, job.peerPort, job.local, job.localPort);
      bool closed = false;
      // Called without a lock held, so the workers handle requests in parallel.
      bool ok = server.Answer(stream, job.closeAfter, closed);
      {
        std::lock_guard lock(doneMutex);
        // The connection also closes if httplib asked for it or could not process the request, not
        // only when the front had decided so.
        done.push_back({job.id, std::move(stream.out), job.closeAfter || closed || !ok});
      }
      Wake();
    }
  }

  // Enough descriptors for the connection limit, where the hard limit allows.
  void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // Leaves 64 above the connection limit for other descriptors: 1000 connections ask for 1064. A
    // soft limit that is already high enough is left as it is.
    rlim_t wanted = static_cast<rlim_t>(settings.maxConnections) + 64;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted)
      log.Warning("only {} file descriptors may be open; {} connections need {} (raise the limit with ulimit -n)",
                  static_cast<long long>(limit.rlim_cur), settings.maxConnections, static_cast<long long>(wanted));
  }
};

BackendHttpServer::BackendHttpServer(BackendService& service, HttpServerSettings settings, core::Logger& log)
    : impl_(std::make_unique<Impl>(service, std::move(settings), log)) {
  // The handlers capture this pointer; it stays valid because the Impl is on the heap and owns the
  // server that holds them.
  Impl* impl = impl_.get();
  auto& server = impl->server;
  auto& set = impl->settings;
  // Zero or negative settings would leave no workers or refuse every connection, so these limits
  // are raised to a usable minimum.
  set.threads = std::max(1, set.threads);
  set.maxConnections = std::max(1, set.maxConnections);
  set.maxConnectionsPerAddress = std::max(1, set.maxConnectionsPerAddress);
  set.maxHeaderBytes = std::max(1024, set.maxHeaderBytes);
  set.keepAliveRequests = std::max(1, set.keepAliveRequests);
  impl->maxBody = impl->service.settings().maxBodyBytes;
  // Without TCP_NODELAY every keep-alive answer waits for the peer's delayed
  // acknowledgement (tens of milliseconds).
  server.set_tcp_nodelay(true);
  // The front refuses larger bodies before reading them; this is a second guard.
  server.set_payload_max_length(impl->maxBody);
  // httplib takes ownership of the queue and deletes it when its listening loop ends.
  server.new_task_queue = [] { return new InlineQueue; };
  server.adopt = [impl](int fd) { impl->Adopt(fd); };

  // Runs on the worker threads, so the service's Handle can be called by several at once. Only
  // letters may follow /Client/; other paths fall through to the 404 of the error handler.
  server.Post(R"(/Client/[A-Za-z]+)", [impl](const httplib::Request& req, httplib::Response& res) {
    std::string ticket = req.get_header_value(SessionTicketHeader);
    ServiceAnswer answer = impl->service.Handle(req.path, req.body, ticket);
    res.status = answer.status;
    res.set_content(std::move(answer.body), "application/json");
    impl->log.Debug("POST {} -> {}", req.path, answer.status);
  });
  server.Get("/health", [impl](const httplib::Request&, httplib::Response& res) {
    ServiceAnswer answer = impl->service.Health();
    res.status = answer.status;
    res.set_content(std::move(answer.body), "application/json");
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // An error that the service answered itself already has a body and keeps it. This fills in
    // only those httplib raised on its own.
    if (!res.body.empty()) return;
    ErrorCode code = res.status == 413 ? ErrorCode::BodyTooLarge
                     : res.status == 404 ? ErrorCode::UnknownRoute
                                         : ErrorCode::InvalidRequest;
    std::string message = res.status == 413 ? "the request body is larger than the server accepts"
                          : res.status == 404 ? "the backend has no request '" + req.path + "' (requests are POST)"
                                              : "the HTTP request was not understood";
    res.set_content(protocol::ErrorBody(MakeError(code, message)), "application/json");
  });
}

BackendHttpServer::~BackendHttpServer() { Stop(); }

bool BackendHttpServer::Start() {
  auto& impl = *impl_;
  if (impl.settings.port == 0) {
    // Port 0 lets the system choose one; a failed bind is brought to 0 as well, the value tested
    // below.
    impl.port = impl.server.bind_to_any_port(impl.settings.address);
    if (impl.port <= 0) impl.port = 0;
  } else if (impl.server.bind_to_port(impl.settings.address, impl.settings.port)) {
    impl.port = impl.settings.port;
  }
  if (impl.port == 0) {
    impl.log.Error("cannot listen on {}:{}", impl.settings.address, impl.settings.port);
    return false;
  }
  impl.server.WidenBacklog();
  impl.RaiseDescriptorLimit();
  impl.epoll = epoll_create1(EPOLL_CLOEXEC);
  impl.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  // Id 0 is how RunFront tells the eventfd from a connection.
  ev.data.u64 = 0;
  epoll_ctl(impl.epoll, EPOLL_CTL_ADD, impl.wake, &ev);
  // The flags are reset and the descriptors created before any thread starts, since the threads
  // use them from their first moment.
  impl.stopping = false;
  impl.workersStop = false;
  for (int i = 0; i < impl.settings.threads; ++i) impl.workers.emplace_back([&impl] { impl.RunWorker(); });
  impl.front = std::thread([&impl] { impl.RunFront(); });
  impl.listener = std::thread([&impl] { impl.server.listen_after_bind(); });
  // httplib's stop() does nothing until the listening loop runs; wait for it
  // so that a Stop right after Start cannot be lost.
  for (int waited = 0; !impl.server.is_running() && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl.log.Info("listening on http://{}:{} ({} workers; at most {} connections, {} per address; {} s per request)",
                impl.settings.address, impl.port, impl.settings.threads, impl.settings.maxConnections,
                impl.settings.maxConnectionsPerAddress, impl.settings.requestSeconds);
  return true;
}

void BackendHttpServer::Stop() {
  auto& impl = *impl_;
  // Makes a second Stop, or one without a successful Start, do nothing; the destructor relies on
  // this.
  if (!impl.listener.joinable()) return;
  impl.server.stop();
  // With the listener gone, no further sockets are handed over.
  impl.listener.join();
  impl.stopping = true;
  impl.Wake();
  // The front ends before the workers are told to stop, because it may still be waiting for
  // answers that only they can give.
  impl.front.join();
  {
    std::lock_guard lock(impl.jobsMutex);
    impl.workersStop = true;
  }
  impl.jobsReady.notify_all();
  // Workers still call Wake after their last job, so the eventfd is closed only after these joins.
  for (auto& w : impl.workers) w.join();
  impl.workers.clear();
  impl.jobs.clear();
  impl.done.clear();
  // Sockets accepted after the front stopped.
  for (int fd : impl.adopted) ::close(fd);
  impl.adopted.clear();
  ::close(impl.epoll);
  ::close(impl.wake);
  impl.log.Info("stopped listening");
}

// The bound port, which tells the caller what the system chose when the setting was 0; 0 until
// Start has bound one.
int BackendHttpServer::port() const { return impl_->port; }

}  // namespace platform::backend
