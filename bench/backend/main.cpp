// bench_backend: sign-in and purchase throughput of the backend over HTTP on
// loopback, on SQLite and (when SANDBOX_TEST_PG names a PostgreSQL server) on
// PostgreSQL, against the same transactions run on SQLite without HTTP.
//
//   figure: <name>: <value> <unit>     one line per measurement
//   ratio: <direct / HTTP purchase rate> (target <= 7.5)
//
// The target of 2,000 purchases per second over HTTP on SQLite is, against the
// ~15,000 wallet transactions per second SQLite does directly, a ratio of 7.5.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "BenchSeed.h"
#include "platform/backend/BackendHttpServer.h"
#include "platform/backend/BackendService.h"
#include "platform/backend/Crypto.h"
#include "platform/backend/Database.h"
#include "platform/backend/Protocol.h"
#include "platform/core/Log.h"

namespace {

using namespace platform::backend;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Also the number of HTTP workers and of PostgreSQL connections, so no client has to wait for
// another's.
constexpr int kClients = 16;
// With 16 clients this makes 800 sign-ins and, below, 24,000 purchases, unless the time limit ends
// a phase sooner.
constexpr int kSignInsPerClient = 50;
constexpr int kPurchasesPerClient = 1500;
constexpr double kPhaseLimitSeconds = 20;

using bench_backend::kSeed;

// The result of one phase. Only successful calls leave a latency, so the rate and the percentiles
// leave failures out.
struct Measured {
  double seconds = 0;
  std::vector<double> latencies;  // seconds
  int failures = 0;

  double Rate() const { return seconds > 0 ? latencies.size() / seconds : 0; }
  // Sorts the samples in place, which is why it is not const. With 800 samples, 0.50 picks index
  // 400; the clamp keeps a p of 1 at index 799 instead of one past the end.
  double Percentile(double p) {
    if (latencies.empty()) return 0;
    std::sort(latencies.begin(), latencies.end());
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
  }
};

void Print(const std::string& name, Measured& m) {
  std::printf("figure: %s_per_s: %.0f requests/s\n", name.c_str(), m.Rate());
  std::printf("figure: %s_p50: %.3f ms\n", name.c_str(), m.Percentile(0.50) * 1e3);
  std::printf("figure: %s_p99: %.3f ms\n", name.c_str(), m.Percentile(0.99) * 1e3);
  if (m.failures) std::printf("figure: %s_failures: %d requests\n", name.c_str(), m.failures);
  std::fflush(stdout);
}

// Runs `work(client, i)` for i < count on each of kClients threads and times each call.
template <class Work>
Measured RunClients(int count, Work work) {
  // Each thread writes only to its own entry, so the samples need no lock; they are merged after
  // the join.
  std::vector<Measured> perThread(kClients);
  std::atomic<bool> stop{false};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c)
    threads.emplace_back([&, c] {
      // Calls with different c overlap, so work may touch shared state only where that is safe
      // across threads, such as a slot indexed by c.
      for (int i = 0; i < count && !stop; ++i) {
        auto t0 = Clock::now();
        bool ok = work(c, i);
        auto dt = std::chrono::duration<double>(Clock::now() - t0).count();
        if (ok) perThread[c].latencies.push_back(dt);
        else ++perThread[c].failures;
        // The first thread to pass the limit stops all of them. The check follows the call, so
        // calls under way still finish and are counted, and a phase can run slightly over.
        if (std::chrono::duration<double>(Clock::now() - start).count() > kPhaseLimitSeconds) stop = true;
      }
    });
  for (auto& t : threads) t.join();
  Measured all;
  // Wall time of the whole phase, not the sum of latencies, so the rate is that of all the clients
  // together.
  all.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& m : perThread) {
    all.latencies.insert(all.latencies.end(), m.latencies.begin(), m.latencies.end());
    all.failures += m.failures;
  }
  return all;
}

ServiceSettings BenchSettings() {
  ServiceSettings s;
  s.tokenSecret = crypto::RandomHex(32);
  return s;
}

// The names must match the seed catalogue. One Medkit costs 1 GM against an initial balance of
// 1,000,000,000, so 1,500 purchases by a client cannot run out of money.
PurchaseItemRequest Purchase() { return {"Medkit", 1, "GM", "iStore", ""}; }

// The reference: the service's own calls on SQLite, no HTTP, no JSON.
double Direct(const DatabaseSettings& db, const std::string& seedPath, platform::core::Logger& log) {
  auto service = BackendService::Open(db, BenchSettings(), seedPath, log);
  std::vector<std::string> tickets(kClients);
  // Signing in happens before RunClients starts its clock, so the reference rate covers purchases
  // alone.
  for (int c = 0; c < kClients; ++c)
    tickets[c] = service->LoginWithCustomId("sandbox", {"direct-" + std::to_string(c), true})->SessionTicket;
  Measured purchases = RunClients(kPurchasesPerClient, [&](int c, int) {
    return service->PurchaseItem(tickets[c], Purchase()).ok();
  });
  Print("direct_sqlite_purchase", purchases);
  return purchases.Rate();
}

// Sign-ins and purchases through the HTTP server, each client on its own keep-alive connection.
double OverHttp(const std::string& name, const DatabaseSettings& db, const std::string& seedPath,
                platform::core::Logger& log) {
  // Declared before the server, which refers to it, so that it is destroyed after it.
  auto service = BackendService::Open(db, BenchSettings(), seedPath, log);
  HttpServerSettings http;
  // Port 0 lets the system pick a free port; the clients ask the server for the real one once it
  // has started.
  http.port = 0;
  http.threads = kClients;
  BackendHttpServer server(*service, http, log);
  // A rate of 0 tells main that there was no measurement.
  if (!server.Start()) return 0;

  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
    clients.back()->set_keep_alive(true);
    clients.back()->set_tcp_nodelay(true);
  }
  // Each thread writes its own slot, and the join at the end of the sign-in phase makes the
  // tickets visible to the purchase threads. The last successful sign-in of a client is the one
  // that pays.
  std::vector<std::string> tickets(kClients);
  std::string run = crypto::RandomHex(4);
  Measured signIns = RunClients(kSignInsPerClient, [&](int c, int i) {
    // The run's random part, the client and the round make each id distinct, so a sign-in does not
    // meet an account left by an earlier one.
    protocol::LoginWire login{"sandbox", {name + run + "-" + std::to_string(c) + "-" + std::to_string(i), true}};
    auto res = clients[c]->Post(routes::LoginWithCustomId, protocol::Write(login).dump(), "application/json");
    if (!res || res->status != 200) return false;
    tickets[c] = protocol::Json::parse(res->body)["Data"]["SessionTicket"].get<std::string>();
    return true;
  });
  Print(name + "_signin", signIns);

  // Serialized once, outside the timed calls, as the request is the same for all purchases.
  const std::string body = protocol::Write(Purchase()).dump();
  Measured purchases = RunClients(kPurchasesPerClient, [&](int c, int) {
    httplib::Headers headers = {{SessionTicketHeader, tickets[c]}};
    auto res = clients[c]->Post(routes::PurchaseItem, headers, body, "application/json");
    return res && res->status == 200;
  });
  Print(name + "_purchase", purchases);
  // Closes the keep-alive connections first, so the server does not stop with clients still
  // attached.
  clients.clear();
  server.Stop();
  return purchases.Rate();
}

}  // namespace

int main() {
  platform::core::Logger log("bench", false);
  log.SetLevel(platform::core::LogLevel::Error);
  fs::path dir = fs::temp_directory_path() / ("bench-backend-" + crypto::RandomHex(6));
  fs::create_directories(dir);
  std::string seedPath = (dir / "seed.json").string();
  // The temporary stream closes at the end of this statement, so the seed is on disk before a
  // service reads it.
  std::ofstream(seedPath) << kSeed;
  std::printf("# %d clients; %d sign-ins and %d purchases each; SQLite in WAL mode with synchronous=NORMAL\n",
              kClients, kSignInsPerClient, kPurchasesPerClient);

  int code = 0;
  try {
    DatabaseSettings direct;
    direct.sqlitePath = (dir / "direct.db").string();
    double directRate = Direct(direct, seedPath, log);

    // A second database file, so the HTTP run does not start with the rows of the direct run.
    DatabaseSettings sqlite;
    sqlite.sqlitePath = (dir / "http.db").string();
    double httpRate = OverHttp("http_sqlite", sqlite, seedPath, log);

    if (const char* pg = std::getenv("SANDBOX_TEST_PG"); pg && *pg) {
      // A random schema keeps the run's tables apart from whatever else the PostgreSQL database
      // holds.
      std::string schema = "bench_" + crypto::RandomHex(6);
      auto admin = OpenPostgresDatabase(pg, 1);
      admin->Transaction([&](SqlSession& sql) { sql.Execute("CREATE SCHEMA " + schema); });
      DatabaseSettings postgres;
      // The search path is appended as a further key=value pair, so the variable must hold a
      // connection string of that form, not a URI.
      postgres.postgres = std::string(pg) + " options=-csearch_path=" + schema;
      postgres.postgresConnections = kClients;
      OverHttp("http_postgres", postgres, seedPath, log);
      // Runs after OverHttp has returned and destroyed its service, so the tables are no longer in
      // use; CASCADE drops them with the schema.
      admin->Transaction([&](SqlSession& sql) { sql.Execute("DROP SCHEMA " + schema + " CASCADE"); });
    } else {
      std::printf("# PostgreSQL skipped: SANDBOX_TEST_PG is not set (run through scripts/with-postgres.sh)\n");
    }
    std::printf("figure: http_sqlite_purchase_target: 2000 requests/s (measured %.0f)\n", httpRate);
    // A direct rate of 15,000 against 2,000 over HTTP gives 7.50. With no HTTP rate, 1e9 stands in
    // for the division by zero and plainly misses the target. The ratio is only printed; the exit
    // code does not depend on it.
    std::printf("ratio: %.2f (target <= 7.5)\n", httpRate > 0 ? directRate / httpRate : 1e9);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_backend: %s\n", e.what());
    code = 1;
  }
  // Reached after success and after a caught exception alike, when the services that had the
  // database files open are gone.
  fs::remove_all(dir);
  return code;
}
