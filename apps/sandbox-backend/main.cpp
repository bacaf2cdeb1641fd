// sandbox-backend: the game backend server program.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "Settings.h"
#include "platform/backend/BackendHttpServer.h"
#include "platform/backend/BackendService.h"
#include "platform/backend/Crypto.h"
#include "platform/core/Log.h"
#include "platform/core/Version.h"

namespace {

// Waits for SIGINT or SIGTERM on the main thread: the signals are blocked in
// every thread (the server's threads inherit the mask) and taken with sigwait.
sigset_t StopSignals() {
  // The same set serves for blocking and for waiting, so a signal added here is covered in both
  // places. sigemptyset must come first, since a fresh sigset_t has no defined content.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform;
  sigset_t stopSignals = StopSignals();
  // Must run before a thread is started: a thread without this mask could take the signal with its
  // default action, ending the process before the shutdown below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  core::Logger& log = core::DefaultLogger();
  log.SetName("sandbox-backend");
  sandbox_backend::Settings settings;
  if (auto exit = sandbox_backend::ReadSettings({argv + 1, argv + argc}, settings, std::cout, std::cerr)) return *exit;
  log.SetLevel(settings.logLevel);
  // Set after ReadSettings, which resets the whole object.
  settings.service.version = core::ApplicationVersion();  // answered by GET /health

  if (settings.service.tokenSecret.empty()) {
    // Filled in before Open, which is handed settings.service.
    settings.service.tokenSecret = backend::crypto::RandomHex(32);
    log.Warning("no token secret is set: using a random one for this run; networking tokens will not verify "
                "elsewhere or after a restart (see --secret-file)");
  } else {
    log.Info("token secret from {}", settings.secretSource);
  }
  if (settings.service.gameServiceSecret.empty()) log.Info("game-service linking is off (no game-service secret)");
  if (settings.service.advertSecret.empty())
    log.Info("rewarded adverts pay nothing (no advertising secret, see --advert-secret-file)");

  std::unique_ptr<backend::BackendService> service;
  try {
    // The PostgreSQL line logs only the connection count, as the connection text may hold a
    // password.
    if (settings.database.postgres.empty())
      log.Info("database: SQLite file {}", settings.database.sqlitePath);
    else
      log.Info("database: PostgreSQL ({} connections)", settings.database.postgresConnections);
    service = backend::BackendService::Open(settings.database, settings.service, settings.seedPath, log);
  } catch (const std::exception& e) {
    log.Error("cannot start: {}", e.what());
    return 1;
  }
  const auto& grants = settings.service.grants;
  log.Info("grant policy: {} {} per {} s in rooms (tolerance {} s), {} rewarded-advert grants per hour",
           grants.roomAmount, grants.roomCurrency, grants.roomIntervalSeconds, grants.roomToleranceSeconds,
           grants.advertGrantsPerHour);

  backend::BackendHttpServer server(*service, settings.http, log);
  if (!server.Start()) return 1;
  // Done after Start because, with port 0, the number is known only then.
  if (!settings.portFile.empty()) {
    // Written whole and then renamed, so a reader never sees half a number.
    std::string partial = settings.portFile + ".partial";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename.
    std::ofstream(partial) << server.port() << "\n";
    std::rename(partial.c_str(), settings.portFile.c_str());
  }

  int signal = 0;
  // A stop signal sent during start-up stays pending while blocked and is taken here at once.
  sigwait(&stopSignals, &signal);
  log.Info("{} received, shutting down", signal == SIGINT ? "SIGINT" : "SIGTERM");
  // The server was given a reference to the service, so it is stopped before the service is
  // destroyed.
  server.Stop();
  service.reset();
  log.Info("stopped");
  return 0;
}
