// sandbox-server: the networking service's server program. One thread steps
// the server at the tick rate: everything that arrived is handled, then what
// was sent goes out together, one datagram per client where it fits.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "Settings.h"
#include "platform/backend/NetworkToken.h"
#include "platform/core/ConfigFile.h"
#include "platform/net/Protocol.h"
#include "platform/net/Server.h"
#include "platform/net_udp/UdpTransport.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Zero means keep running; otherwise it holds the number of the signal that arrived, which the
// last log lines name. A signal handler may portably write only a few types, and this is one of
// them; volatile makes the loop read it afresh on each pass.
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) { stopSignal = signal; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Decides on each client's authentication values: the custom "username" and
// "token" the backend issued. Neither the token nor the secret is ever logged.
std::function<bool(const net::AuthValues&, std::string&)> MakeVerifier(const sandbox_server::Settings& s) {
  // The result here is an empty function, not one that says yes, so it must be tested before it is
  // called.
  if (s.acceptAnyToken) return {};
  // The secret and the application id are copied into the function, so it does not depend on the
  // lifetime of the settings it was made from.
  return [secret = s.tokenSecret, appId = s.applicationId](const net::AuthValues& auth, std::string& reason) {
    const std::string& player = auth.Parameter("username");
    const std::string& token = auth.Parameter("token");
    if (auth.type != net::AuthType::Custom || player.empty() || token.empty()) {
      reason = "no networking token";
      return false;
    }
    // The player name goes into the check along with the token, so the two are judged together.
    // The time is the calendar clock's, because the steady clock that drives the loop counts from
    // an arbitrary point and means nothing to another machine.
    backend::TokenCheck check = backend::VerifyNetworkToken(secret, token, player, appId, std::time(nullptr));
    if (check == backend::TokenCheck::Valid) return true;
    reason = fmt::format("networking token refused: {}", backend::TokenCheckName(check));
    return false;
  };
}

void WritePortFile(const std::string& path, uint16_t port) {
  // Written whole and then renamed, so a reader never sees half a number.
  std::string partial = path + ".partial";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename. A named stream could still hold the number in its buffer when the file
  // takes its final name.
  std::ofstream(partial) << port << "\n";
  std::rename(partial.c_str(), path.c_str());
}

// The one-line summary: counts now and rates since the last line.
class Summary {
 public:
  void Log(core::Logger& log, const net::NetServer& server, const net::UdpServerStats& now, double seconds) {
    // The floor of one millisecond keeps the divisions below finite when two summaries come at
    // almost the same moment, as the one at shutdown can.
    double dt = std::max(seconds, 1e-3);
    log.Info("summary: {} clients, {} rooms, {} connections, messages {:.0f}/s in and {:.0f}/s out, {:.1f} kB/s in "
             "and {:.1f} kB/s out{}",
             server.clientCount(), server.roomCount(), now.peers, (now.messagesIn - last_.messagesIn) / dt,
             (now.messagesOut - last_.messagesOut) / dt, (now.bytesIn - last_.bytesIn) / dt / 1000,
             (now.bytesOut - last_.bytesOut) / dt / 1000,
             lateSteps_ ? fmt::format("; {} steps more than a step late (the server is overloaded)", lateSteps_) : "");
    // The counters are running totals, so the next line needs this snapshot to subtract: 3000
    // messages more than last time over 60 s reads as 50/s.
    last_ = now;
    lateSteps_ = 0;
  }
  void CountLate(bool byMoreThanAStep) { lateSteps_ += byMoreThanAStep ? 1 : 0; }

 private:
  net::UdpServerStats last_;
  uint64_t lateSteps_ = 0;
};

}  // namespace

// Exit codes: 2 for a token secret that is too short, 1 when the transport cannot listen, 0 after
// a stop signal, or whatever ReadSettings hands back.
int main(int argc, char** argv) {
  // Installed first, so a signal during start-up is remembered: the loop is then skipped and the
  // orderly shutdown still runs.
  InstallStopHandlers();
  core::Logger& log = core::DefaultLogger();
  log.SetName("sandbox-server");
  sandbox_server::Settings settings;
  if (auto exit = sandbox_server::ReadSettings({argv + 1, argv + argc}, settings, std::cout, std::cerr)) return *exit;
  log.SetLevel(settings.logLevel);

  if (settings.acceptAnyToken) {
    log.Warning("accept-any-token is on: every client is accepted without a networking token check "
                "(a development setting; never use it where players connect)");
  } else {
    log.Info("networking tokens checked with the secret from {}, for {}", settings.secretSource,
             settings.applicationId.empty() ? std::string("any application id")
                                            : fmt::format("application id \"{}\"", settings.applicationId));
  }
  if (!settings.acceptAnyToken && settings.tokenSecret.size() < core::kMinSecretBytes) {
    log.Error("the token secret from {} has {} bytes; at least {} are needed so that it cannot be guessed",
              settings.secretSource, settings.tokenSecret.size(), core::kMinSecretBytes);
    return 2;
  }
  // Has to be in place before the NetServer is constructed from these settings.
  settings.server.verifier = MakeVerifier(settings);

  std::string error;
  auto transport = net::UdpServerTransport::Listen(settings.udp, log, error);
  if (!transport) {
    log.Error("cannot start: {}", error);
    return 1;
  }
  // The port is asked of the transport, not the settings, and only once listening has succeeded,
  // so whoever waits for the file finds a port already open.
  if (!settings.portFile.empty()) WritePortFile(settings.portFile, transport->port());
  const auto& limits = settings.server;
  log.Info("listening on UDP {}:{}; version {}; up to {} clients, {} rooms, {} players per room; messages up to {} "
           "bytes, {}/s per client",
           settings.udp.bindAddress, transport->port(),
           limits.appVersion.empty() ? std::string("any") : fmt::format("\"{}\"", limits.appVersion), limits.maxClients,
           limits.maxRooms, limits.maxPlayersPerRoom, limits.maxMessageBytes, limits.maxMessagesPerSecond);

  net::NetServer server(*transport, settings.server, log);
  const auto start = Clock::now();
  // At the default rate of 50 steps per second this is 20 ms.
  const auto tick = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.tickRate));
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto next = start;
  double lastSummary = 0;
  Summary summary;
  while (!stopSignal) {
    server.Tick(seconds());
    double now = seconds();
    if (now - lastSummary >= settings.summaryIntervalSeconds) {
      summary.Log(log, server, transport->stats(), now - lastSummary);
      lastSummary = now;
    }
    // A step that overran is not made up with extra steps: the next one
    // handles everything that came meanwhile anyway.
    next += tick;
    auto current = Clock::now();
    // With a 20 ms tick and a step due at 100 ms, reaching this point at 107 ms moves the schedule
    // to 107 and counts nothing; reaching it at 125 ms is 25 ms late, more than a tick, and is
    // counted. Either way the next step starts at once.
    if (current > next) {
      summary.CountLate(current - next > tick);
      next = current;
    }
    // Sleeping until a set moment, not for a set length, keeps the time a step took from adding to
    // the period.
    std::this_thread::sleep_until(next);
  }

  log.Info("{} received: shutting down ({} clients, {} rooms)", stopSignal == SIGINT ? "SIGINT" : "SIGTERM",
           server.clientCount(), server.roomCount());
  // The order matters from here on: the grace period is cleared before the clients are dropped,
  // the tick then handles their leaving, and Linger gives the goodbye up to two seconds to be
  // acknowledged.
  server.mutableSettings().rejoinGraceSeconds = 0;  // nobody is coming back to these rooms
  transport->CloseAll(net::Encode(net::msg::Disconnect{net::DisconnectCause::ServerShutdown, "the server is shutting down"}));
  server.Tick(seconds());  // every client leaves its room; the rooms close
  if (!transport->Linger(2.0)) log.Warning("some clients did not acknowledge the shutdown");
  summary.Log(log, server, transport->stats(), seconds() - lastSummary);
  log.Info("stopped");
  return 0;
}
