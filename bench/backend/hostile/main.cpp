// bench_backend_hostile: the backend's HTTP server on 127.0.0.1 under hostile
// load, with honest clients' figures beside each attack's size.
//
//   1. Bodies that grow inside the server: a brotli and a gzip body that
//      inflate to far more than the body limit, and a chunked body with no
//      Content-Length. Figure: how much the process's peak memory grew.
//   2. Slow and idle sockets (a header line or a body byte every 2 s, or
//      nothing), 300 at once, spread over ten addresses and then from one,
//      while honest clients sign in and buy. Figures: the honest clients'
//      throughput, latency and failures, and how many attack sockets the
//      server held.
//
// Every loop is bounded in count and time; the whole run takes about half a
// minute. Traffic goes to 127.0.0.1 only (the attackers' sockets are bound to
// other loopback addresses, 127.0.0.2 and up, to stand for other hosts).
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "../BenchSeed.h"
#include "LoopbackTcp.h"
#include "platform/backend/BackendHttpServer.h"
#include "platform/backend/BackendService.h"
#include "platform/backend/Crypto.h"
#include "platform/backend/Protocol.h"
#include "platform/core/Log.h"

namespace {

using namespace platform::backend;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kHonestClients = 8;
constexpr int kAttackSockets = 300;
constexpr double kPhaseSeconds = 6;

using bench_backend::kSeed;

double PeakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

int Connect(int port, const char* source = "127.0.0.1", int timeoutMs = 5000) {
  return ConnectLoopback(port, source, timeoutMs);
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The status of the answer on `fd` (0 when none came).
int ReadStatus(int fd) {
  char buffer[512];
  ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 12) return 0;
  buffer[n] = 0;
  return std::atoi(buffer + 9);
}

std::string Brotli(size_t zeros) {
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 5);
  std::vector<uint8_t> chunk(1 << 20, 0), out(1 << 16);
  std::string result;
  size_t left = zeros;
  for (;;) {
    size_t take = std::min(left, chunk.size());
    left -= take;
    const uint8_t* next = chunk.data();
    size_t available = take;
    BrotliEncoderOperation op = left == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    do {
      uint8_t* o = out.data();
      size_t room = out.size();
      BrotliEncoderCompressStream(state, op, &available, &next, &room, &o, nullptr);
      result.append(reinterpret_cast<char*>(out.data()), out.size() - room);
    } while (available > 0 || BrotliEncoderHasMoreOutput(state));
    if (left == 0 && BrotliEncoderIsFinished(state)) break;
  }
  BrotliEncoderDestroyInstance(state);
  return result;
}

std::string Gzip(size_t zeros) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> chunk(1 << 20, 0), out(1 << 16);
  std::string result;
  size_t left = zeros;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    size_t take = std::min(left, chunk.size());
    left -= take;
    z.next_in = chunk.data();
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      result.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return result;
}

// One request whose body the server might hold whole; its status and the growth of peak memory.
void Bomb(int port, const std::string& name, const std::string& head, const std::string& body, size_t inflated) {
  // Resets the peak to the present size, so each request is measured alone.
  std::ofstream("/proc/self/clear_refs") << "5";
  double before = PeakMiB();
  int fd = Connect(port);
  bool sent = fd >= 0 && SendAll(fd, head) && SendAll(fd, body);
  int status = fd >= 0 ? ReadStatus(fd) : 0;
  if (fd >= 0) ::close(fd);
  double grown = PeakMiB() - before;
  std::printf("figure: %s_sent: %zu bytes (%.0f MiB once inflated or gathered)\n", name.c_str(), body.size(),
              inflated / 1048576.0);
  std::printf("figure: %s_status: %d (body %s)\n", name.c_str(), status, sent ? "sent whole" : "cut off by the server");
  std::printf("figure: %s_peak_memory_growth: %.1f MiB\n", name.c_str(), grown);
  std::fflush(stdout);
}

void Bombs(int port) {
  std::string br = Brotli(size_t(1) << 30);
  Bomb(port, "brotli_bomb",
       "POST /Client/LoginWithCustomId HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
       "Content-Encoding: br\r\nContent-Length: " + std::to_string(br.size()) + "\r\n\r\n",
       br, size_t(1) << 30);
  std::string gz = Gzip(size_t(60) << 20);
  Bomb(port, "gzip_bomb",
       "POST /Client/LoginWithCustomId HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
       "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) + "\r\n\r\n",
       gz, size_t(60) << 20);
  // 256 MiB in chunks of 1 MiB: no Content-Length for a limit to look at.
  std::string chunk(1 << 20, ' ');
  std::string chunked;
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  for (int i = 0; i < 256; ++i) chunked += size + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  Bomb(port, "chunked_body",
       "POST /Client/LoginWithCustomId HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n",
       chunked, size_t(256) << 20);
}

struct Honest {
  std::atomic<int> ok{0}, failed{0};
  std::vector<std::vector<double>> latencies{kHonestClients};
};

// Honest clients for `seconds`: each signs in, then buys and signs in again in turn.
void RunHonest(int port, double seconds, Honest& out) {
  std::vector<std::thread> threads;
  auto start = Clock::now();
  std::string run = crypto::RandomHex(4);
  for (int c = 0; c < kHonestClients; ++c)
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_connection_timeout(3);
      client.set_read_timeout(3);
      std::string ticket;
      const std::string purchase = protocol::Write(PurchaseItemRequest{"Medkit", 1, "GM", "iStore", ""}).dump();
      for (int i = 0; std::chrono::duration<double>(Clock::now() - start).count() < seconds; ++i) {
        auto t0 = Clock::now();
        bool ok = false;
        if (ticket.empty() || i % 2 == 0) {
          protocol::LoginWire login{"sandbox", {"honest-" + run + "-" + std::to_string(c), true}};
          auto res = client.Post(routes::LoginWithCustomId, protocol::Write(login).dump(), "application/json");
          if (res && res->status == 200) {
            ticket = protocol::Json::parse(res->body)["Data"]["SessionTicket"].get<std::string>();
            ok = true;
          }
        } else {
          auto res = client.Post(routes::PurchaseItem, {{SessionTicketHeader, ticket}}, purchase, "application/json");
          ok = res && res->status == 200;
        }
        if (ok) {
          ++out.ok;
          out.latencies[c].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        } else {
          ++out.failed;
        }
      }
    });
  for (auto& t : threads) t.join();
}

void PrintHonest(const std::string& phase, Honest& h, double seconds) {
  std::vector<double> all;
  for (auto& l : h.latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * all.size()))] * 1e3; };
  std::printf("figure: %s_honest_requests_per_s: %.0f requests/s\n", phase.c_str(), h.ok / seconds);
  std::printf("figure: %s_honest_p50: %.2f ms\n", phase.c_str(), pct(0.5));
  std::printf("figure: %s_honest_p99: %.2f ms\n", phase.c_str(), pct(0.99));
  std::printf("figure: %s_honest_failures: %d requests\n", phase.c_str(), h.failed.load());
  std::fflush(stdout);
}

// Slow and idle sockets, kept at `kAttackSockets`: a closed one is opened again.
struct Attack {
  int port;
  std::vector<std::string> sources;
  std::atomic<bool> stop{false};
  std::atomic<int> open{0}, minOpen{kAttackSockets}, closedByServer{0}, refused{0};
  std::thread thread;

  enum Kind { SlowHeaders, SlowBody, Idle };
  struct Sock {
    int fd = -1;
    Kind kind;
    std::string source;
    Clock::time_point since;
  };

  void Open(Sock& s) {
    s.since = Clock::now();
    s.fd = Connect(port, s.source.c_str(), 200);
    if (s.fd < 0) return;
    timeval tv{0, 1000};
    setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (s.kind == SlowHeaders) SendAll(s.fd, "POST /Client/LoginWithCustomId HTTP/1.1\r\nHost: slow\r\n");
    if (s.kind == SlowBody)
      SendAll(s.fd, "POST /Client/LoginWithCustomId HTTP/1.1\r\nHost: slow\r\nContent-Type: application/json\r\n"
                    "Content-Length: 2000\r\n\r\n{");
  }

  void Run() {
    std::vector<Sock> socks(kAttackSockets);
    for (int i = 0; i < kAttackSockets; ++i) {
      socks[i].kind = i < 32 ? Idle : (i % 2 ? SlowHeaders : SlowBody);
      socks[i].source = sources[i % sources.size()];
      Open(socks[i]);
    }
    auto lastTrickle = Clock::now();
    auto started = Clock::now();
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      bool trickle = Clock::now() - lastTrickle >= std::chrono::seconds(2);
      if (trickle) lastTrickle = Clock::now();
      int count = 0;
      for (auto& s : socks) {
        if (s.fd >= 0) {
          char b[256];
          ssize_t n = ::recv(s.fd, b, sizeof b, MSG_DONTWAIT);
          bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
          if (n > 0) {
            closed = true;  // an answer (408, 503): the server is done with it
            if (std::atoi(b + 9) == 503) ++refused;
          }
          if (!closed && trickle && s.kind != Idle)
            closed = !SendAll(s.fd, s.kind == SlowHeaders ? "X-Slow: 1\r\n" : " ");
          if (closed) {
            ::close(s.fd);
            s.fd = -1;
            ++closedByServer;
          }
        }
        if (s.fd < 0) Open(s);
        // Held: open for a second and not yet answered or closed.
        if (s.fd >= 0 && Clock::now() - s.since >= std::chrono::seconds(1)) ++count;
      }
      open = count;
      if (Clock::now() - started > std::chrono::seconds(1)) minOpen = std::min(minOpen.load(), count);
    }
    for (auto& s : socks)
      if (s.fd >= 0) ::close(s.fd);
  }
};

// Counts only sockets the server keeps: a socket refused at once is reopened
// and counted open for a moment, so held = open minus those refused lately.
void Phase(int port, const std::string& name, std::vector<std::string> sources) {
  Attack attack;
  attack.port = port;
  attack.sources = std::move(sources);
  attack.thread = std::thread([&] { attack.Run(); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Honest honest;
  RunHonest(port, kPhaseSeconds, honest);
  int open = attack.open;
  attack.stop = true;
  attack.thread.join();
  std::printf("figure: %s_attack_sockets: %d sockets from %zu addresses (32 idle, the rest a header line or a "
              "body byte every 2 s)\n",
              name.c_str(), kAttackSockets, attack.sources.size());
  std::printf("figure: %s_attack_sockets_held_by_server_at_end: %d sockets\n", name.c_str(), open);
  std::printf("figure: %s_attack_connections_ended_by_server: %d connections (%d answered 503)\n", name.c_str(),
              attack.closedByServer.load(), attack.refused.load());
  PrintHonest(name, honest, kPhaseSeconds);
}

}  // namespace

int main() {
  platform::core::Logger log("bench", false);
  log.SetLevel(platform::core::LogLevel::Error);
  fs::path dir = fs::temp_directory_path() / ("bench-hostile-" + crypto::RandomHex(6));
  fs::create_directories(dir);
  std::string seedPath = (dir / "seed.json").string();
  std::ofstream(seedPath) << kSeed;
  int code = 0;
  try {
    DatabaseSettings db;
    db.sqlitePath = (dir / "hostile.db").string();
    ServiceSettings settings;
    settings.tokenSecret = crypto::RandomHex(32);
    auto service = BackendService::Open(db, settings, seedPath, log);
    HttpServerSettings http;  // the defaults of sandbox-backend
    http.port = 0;
    BackendHttpServer server(*service, http, log);
    if (!server.Start()) return 1;
    int port = server.port();
    std::printf("# server: default settings, %d workers, body limit %zu bytes; %d honest clients\n", http.threads,
                settings.maxBodyBytes, kHonestClients);
    Bombs(port);

    Honest baseline;
    RunHonest(port, kPhaseSeconds, baseline);
    PrintHonest("quiet", baseline, kPhaseSeconds);
    std::vector<std::string> ten;
    for (int i = 2; i < 12; ++i) ten.push_back("127.0.0." + std::to_string(i));
    Phase(port, "slow_ten_addresses", ten);
    Phase(port, "slow_one_address", {"127.0.0.2"});
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_backend_hostile: %s\n", e.what());
    code = 1;
  }
  fs::remove_all(dir);
  return code;
}
