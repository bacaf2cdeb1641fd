// The real sandbox-backend program on 127.0.0.1, driven through the client API.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "LoopbackTcp.h"
#include "backend/DrainUntil.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/Crypto.h"
#include "platform/backend/Database.h"
#include "platform/ads/LocalAdvertising.h"
#include "platform/backend/NetworkToken.h"
#include "platform/core/Version.h"
#include "platform/engine/Engine.h"

namespace {

using namespace platform::backend;
using platform::core::MainThreadQueue;
using backend_test::DrainUntil;
namespace fs = std::filesystem;

// Runs the backend as a separate process and checks it from outside: by client calls, raw sockets,
// exit status, log text and the files it creates. The fixture gives each test its own directory
// and database, and Start launches the program on a free port that it reports through a file.
// Requests answer through callbacks, so a test sends, then pumps the queue or the engine until the
// answer has arrived. The later tests start the program directly, because they look at startup,
// refusals and limits and not at play. This secret is shared with the program, so tokens can be
// verified here.
const std::string kSecret = "e2e-token-secret-0123456789abcdef";

// A file that cannot be opened reads as an empty string, so an expected text is then simply not
// found.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A TCP connection to the program, reads timing out after 20 s.
int ConnectTo(int port) {
  int fd = ConnectLoopback(port);
  EXPECT_GE(fd, 0);
  return fd;
}

// One run of the program with its output in a log file.
class ServerProcess {
 public:
  // The child sends its output to the log and replaces itself with the program; the parent keeps
  // only the process id. The log is opened for appending, so a second run with the same path keeps
  // the text of the first.
  ServerProcess(std::vector<std::string> args, const fs::path& log) : log_(log) {
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = std::fopen(log.c_str(), "a");
      // Standard output and standard error go to the same file, so a check on the log sees both.
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
      // execv needs a null-terminated array of writable pointers. They point into exe and args,
      // which must stay alive and unchanged until the call.
      std::vector<char*> argv;
      std::string exe = SANDBOX_BACKEND_EXE;
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached only if the program could not be started. _exit leaves without running the exit
      // handlers or flushing the buffers the child inherited from the test.
      _exit(127);
    }
  }
  // A test that ends early must not leave a server running. SIGKILL cannot be ignored, so the
  // blocking waitpid after it returns and no zombie is left behind.
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status, or nullopt when it has not ended within `seconds`.
  std::optional<int> Wait(double seconds) {
    // A steady clock keeps the limit right even if the system time is changed meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG returns 0 while the program still runs. The status can be collected only once:
      // after a call has returned it, a further Wait finds no child and runs to its time limit.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // From here the process id may be reused by the system, so the destructor must no longer
        // signal it.
        exited_ = true;
        // Death by signal is reported the way shells do it: SIGKILL, number 9, gives 137, which
        // cannot be mistaken for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  // Sends the signal without waiting for its effect; follow it with Wait. Call it only while the
  // exit status has not been collected yet, as the id belongs to this program only until then.
  void Signal(int sig) { kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  // Set by Wait once the status is collected; it tells the destructor there is nothing left to
  // kill.
  bool exited_ = false;
  fs::path log_;
};

// The parameter is the database's name and selects the branch in SetUp; everything a test leaves
// on disk or in PostgreSQL belongs to this fixture.
class SandboxBackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The random suffix keeps runs that happen at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("e2e-backend-" + crypto::RandomHex(6));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "secret") << kSecret << "\n";
    // Owner-only access is required, since the program refuses to start with a secret file that
    // others can read.
    fs::permissions(dir_ / "secret", fs::perms::owner_read | fs::perms::owner_write);
    // Skipping here keeps the test body from running, but TearDown still runs; schema_ is empty
    // then, so it does not touch PostgreSQL.
    if (GetParam() == "PostgreSQL") {
      const char* admin = std::getenv("SANDBOX_TEST_PG");
      if (!admin || !*admin)
        GTEST_SKIP() << "PostgreSQL run skipped: SANDBOX_TEST_PG is not set "
                        "(run the tests through scripts/with-postgres.sh)";
      admin_ = admin;
      // A schema of its own for each test lets many tests share one PostgreSQL server without
      // seeing each other's tables.
      schema_ = "e2e_" + crypto::RandomHex(6);
      OpenPostgresDatabase(admin_, 1)->Transaction([&](SqlSession& sql) { sql.Execute("CREATE SCHEMA " + schema_); });
      // The search path is passed in the connection string, so table names the program writes
      // without a schema resolve to this one.
      databaseArgs_ = {"--postgres", admin_ + " options=-csearch_path=" + schema_};
    } else {
      databaseArgs_ = {"--database", (dir_ / "backend.db").string()};
    }
  }

  // The server is a local of the test body and has been destroyed by now, so nothing is still
  // using the schema or the directory.
  void TearDown() override {
    if (!schema_.empty())
      OpenPostgresDatabase(admin_, 1)->Transaction(
          [&](SqlSession& sql) { sql.Execute("DROP SCHEMA " + schema_ + " CASCADE"); });
    // The SQLite database lies in this directory, so this is all the cleaning up that kind of run
    // needs.
    fs::remove_all(dir_);
  }

  // Starts the program (with `more` settings) and returns the port it listens on (0 on failure).
  int Start(std::unique_ptr<ServerProcess>& process, const std::vector<std::string>& more = {}) {
    // A file left from an earlier start would be taken for the new one and give the old port.
    fs::remove(dir_ / "port");
    // Port 0 lets the system choose a free port, and the port file tells which. Debug logging
    // makes the later searches for leaked secrets cover the more talkative output.
    std::vector<std::string> args = {"--port", "0", "--port-file", (dir_ / "port").string(), "--secret-file",
                                     (dir_ / "secret").string(), "--log-level", "debug"};
    // The same database arguments go to each start, which is how a restarted program finds the
    // earlier data.
    args.insert(args.end(), databaseArgs_.begin(), databaseArgs_.end());
    args.insert(args.end(), more.begin(), more.end());
    // The new process is started before the old one held by the pointer is destroyed, so stop the
    // old one first when both use the same data.
    process = std::make_unique<ServerProcess>(args, dir_ / "log.txt");
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(dir_ / "port")) return std::stoi(ReadFile(dir_ / "port"));
      // Wait serves as the 10 ms pause between looks, about 10 s in all, and also ends the loop at
      // once if the program has exited.
      if (process->Wait(0.01)) break;
    }
    // The log goes into the failure text, because the directory holding it is deleted after the
    // test.
    ADD_FAILURE() << "the server did not start:\n" << ReadFile(dir_ / "log.txt");
    return 0;
  }

  fs::path dir_;
  // An empty schema_ means no schema was made, as on SQLite, and TearDown relies on that.
  std::string admin_, schema_;
  std::vector<std::string> databaseArgs_;
};

// Follows one player through a session, a stop and a restart. The starting balance, the price and
// the grants are noted along the way, so that the balance read after the restart can be predicted
// exactly.
TEST_P(SandboxBackendTest, TheProgramServesTheGameAndStopsCleanly) {
  std::unique_ptr<ServerProcess> process;
  int port = Start(process);
  ASSERT_NE(port, 0);

  // The queue is declared before the client that uses it and must outlive it.
  MainThreadQueue queue;
  HttpTransportSettings transport;
  transport.port = port;
  auto client = std::make_unique<BackendClient>(queue, MakeHttpTransport(transport));
  client->SetTitleId("sandbox");

  std::optional<LoginResult> login;
  // The flag true lets an unknown device create its account; the sign-in after the restart passes
  // false, so it can succeed only if the account was kept.
  client->LoginWithCustomId({"e2e-device", true}, [&](const LoginResult& r) { login = r; },
                            [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
  ASSERT_TRUE(DrainUntil(queue, [&] { return login.has_value(); }));
  EXPECT_TRUE(login->NewlyCreated);

  // The game's start: token and combined information, then the catalogue and the five stores.
  std::optional<NetworkTokenResult> token;
  std::optional<PlayerCombinedInfo> info;
  // Sent together with the next request; the wait below needs both answers and does not care which
  // comes first.
  client->GetNetworkToken({"sandbox-net"}, [&](const NetworkTokenResult& r) { token = r; }, nullptr);
  CombinedInfoRequestParams flags;
  flags.GetUserVirtualCurrency = flags.GetUserInventory = flags.GetTitleData = flags.GetUserAccountInfo =
      flags.GetUserData = true;
  client->GetPlayerCombinedInfo({login->PlayerId, flags}, [&](const PlayerCombinedInfo& r) { info = r; }, nullptr);
  ASSERT_TRUE(DrainUntil(queue, [&] { return token && info; }));
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The token is checked here with the same secret, for this player and this application, so a
  // token signed with another key or issued for someone else fails.
  EXPECT_TRUE(IsNetworkTokenValid(kSecret, token->Token, login->PlayerId, "sandbox-net", now));
  EXPECT_FALSE(info->TitleData.at("Version").empty());
  // The starting balance, needed for the sum at the end of the test.
  int32_t gm = info->UserVirtualCurrency.at("GM");

  std::optional<GetCatalogItemsResult> catalog;
  client->GetCatalogItems({}, [&](const GetCatalogItemsResult& r) { catalog = r; }, nullptr);
  // Filed under the store id in the answer, so arrival order does not matter and two answers for
  // one store would not add up to five.
  std::map<std::string, GetStoreItemsResult> stores;
  for (const char* id : {ids::PlayerStore, ids::ItemsStore, ids::CarsStore, ids::ObjectsStore, ids::GraviColorStore})
    client->GetStoreItems({id, ""}, [&](const GetStoreItemsResult& r) { stores[r.StoreId] = r; },
                          [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
  ASSERT_TRUE(DrainUntil(queue, [&] { return catalog && stores.size() == 5; }));
  EXPECT_FALSE(catalog->Catalog.empty());

  // Buy the first usable item priced in GM, use it, and see the balance move.
  const StoreItem* item = nullptr;
  // Keeps the first match only, as later ones leave item unchanged. The pointer stays valid
  // because stores is not altered after this.
  for (const auto& s : stores[ids::ItemsStore].Store)
    if (s.VirtualCurrencyPrices.count("GM") && s.VirtualCurrencyPrices.at("GM") > 0) item = item ? item : &s;
  ASSERT_NE(item, nullptr);
  int32_t price = static_cast<int32_t>(item->VirtualCurrencyPrices.at("GM"));
  std::optional<PurchaseItemResult> bought;
  // The client states the price it has seen, along with the currency and store it comes from.
  client->PurchaseItem({item->ItemId, price, "GM", ids::ItemsStore, ""},
                       [&](const PurchaseItemResult& r) { bought = r; },
                       [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
  ASSERT_TRUE(DrainUntil(queue, [&] { return bought.has_value(); }));
  std::optional<ConsumeItemResult> used;
  client->ConsumeItem({bought->Items.at(0).ItemInstanceId, 1}, [&](const ConsumeItemResult& r) { used = r; }, nullptr);
  ASSERT_TRUE(DrainUntil(queue, [&] { return used.has_value(); }));
  // One purchase holds the catalogue's uses per purchase.
  auto listed = std::find_if(catalog->Catalog.begin(), catalog->Catalog.end(),
                             [&](const CatalogItem& c) { return c.ItemId == item->ItemId; });
  ASSERT_NE(listed, catalog->Catalog.end());
  // If a purchase holds 5 uses, the fresh item shows 5 and, after using one, 4.
  EXPECT_EQ(bought->Items.at(0).RemainingUses, listed->UsesPerPurchase);
  EXPECT_EQ(used->RemainingUses, listed->UsesPerPurchase - 1);

  // The free chest as the game asks for it: once, then refused for the day.
  std::vector<std::optional<PurchaseItemResult>> chests;
  // Both requests leave before either is answered, so the server must let exactly one through even
  // when they arrive together. An empty entry in the list stands for a refusal.
  for (int i = 0; i < 2; ++i)
    client->PurchaseItem({"BasicChest", 0, "GD", "", ""}, [&](const PurchaseItemResult& r) { chests.push_back(r); },
                         [&](const Error& e) {
                           EXPECT_EQ(e.code, ErrorCode::GrantRefused) << e.ReportText();
                           chests.push_back(std::nullopt);
                         });
  ASSERT_TRUE(DrainUntil(queue, [&] { return chests.size() == 2; }));
  // The two answers may come back in either order.
  if (!chests[0]) std::swap(chests[0], chests[1]);
  // After the swap the granted chest is in front, so the checks need not know which request won.
  ASSERT_TRUE(chests[0].has_value());
  EXPECT_FALSE(chests[0]->Items.empty());
  EXPECT_FALSE(chests[1].has_value());
  // A chest need not contain GM; whatever it gave has to go into the expected balance.
  const int32_t chestGm = chests[0]->GrantedVirtualCurrency.count("GM") ? chests[0]->GrantedVirtualCurrency.at("GM") : 0;

  // The in-room grant once, then refused.
  std::vector<bool> grants;
  for (int i = 0; i < 2; ++i)
    client->AddUserVirtualCurrency({"GM", 500, GrantReason::RoomPlay},
                                   [&](const ModifyUserVirtualCurrencyResult&) { grants.push_back(true); },
                                   [&](const Error&) { grants.push_back(false); });
  ASSERT_TRUE(DrainUntil(queue, [&] { return grants.size() == 2; }));
  // Again sent as a pair, so the check is on how many were paid, not on which.
  EXPECT_EQ(std::count(grants.begin(), grants.end(), true), 1);

  // What a load balancer asks, without signing in.
  {
    // A bare socket is used so that the answer is checked as sent, without the client and without
    // a session.
    int fd = ConnectTo(port);
    // Asking the server to close the connection is what ends the read loop below; on a connection
    // kept open, recv would wait for its timeout.
    const std::string request = "GET /health HTTP/1.1\r\nHost: lb\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
    // would end the test program.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"("database":"reachable")"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("version":")" + platform::core::ApplicationVersion() + '"'), std::string::npos) << answer;
  }

  process->Signal(SIGTERM);
  auto status = process->Wait(10);
  ASSERT_TRUE(status.has_value()) << "the server did not stop on SIGTERM";
  // A program killed by the signal would give 128 + 15 = 143, so 0 shows that it handled SIGTERM
  // and ended by itself.
  EXPECT_EQ(*status, 0);
  std::string log = ReadFile(dir_ / "log.txt");
  EXPECT_NE(log.find("SIGTERM received"), std::string::npos) << log;
  EXPECT_EQ(log.find(kSecret), std::string::npos);
  // The session ticket and the token let their holder act as the player, so they must stay out of
  // the log just like the secret.
  EXPECT_EQ(log.find(login->SessionTicket), std::string::npos);
  EXPECT_EQ(log.find(token->Token), std::string::npos);

  // A request to the stopped server tells the client the backend is unreachable.
  std::optional<Error> error;
  // This client still points at the port of the stopped server, so the connection itself must
  // fail.
  client->GetTitleData({}, nullptr, [&](const Error& e) { error = e; });
  ASSERT_TRUE(DrainUntil(queue, [&] { return error.has_value(); }));
  EXPECT_EQ(error->code, ErrorCode::ConnectionFailed);
  EXPECT_FALSE(client->IsReachable());

  // Started again on the same data, the account and its balance are there.
  port = Start(process);
  ASSERT_NE(port, 0);
  // The port was chosen afresh at this start, so the old client cannot reach it.
  transport.port = port;
  client = std::make_unique<BackendClient>(queue, MakeHttpTransport(transport));
  client->SetTitleId("sandbox");
  login.reset();
  client->LoginWithCustomId({"e2e-device", false}, [&](const LoginResult& r) { login = r; },
                            [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
  ASSERT_TRUE(DrainUntil(queue, [&] { return login.has_value(); }));
  EXPECT_FALSE(login->NewlyCreated);
  info.reset();
  // With no player id given, the answer is about the player signed in.
  client->GetPlayerCombinedInfo({"", flags}, [&](const PlayerCombinedInfo& r) { info = r; }, nullptr);
  ASSERT_TRUE(DrainUntil(queue, [&] { return info.has_value(); }));
  // Starting from 1000, with a price of 200 and 50 in the chest, this is 1000 - 200 + 500 + 50 =
  // 1350. The refused chest and the refused grant must have added nothing.
  EXPECT_EQ(info->UserVirtualCurrency.at("GM"), gm - price + 500 + chestGm);

  process->Signal(SIGINT);
  status = process->Wait(10);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

// The local advertising provider's receipts, paid by the program that shares
// its secret: an advert watched to its end pays once, a replay, a forgery or
// another player's receipt pays nothing, and the hourly limit of the settings holds.
TEST_P(SandboxBackendTest, RewardedAdvertsArePaidOnlyAgainstAFreshUnusedReceiptOfTheProvider) {
  // Known to the program and to the local provider alike; a receipt is accepted only if it was
  // made with this secret.
  const std::string advertSecret = "e2e-advert-secret-0123456789abcdef";
  std::ofstream(dir_ / "advert-secret") << advertSecret << "\n";
  fs::permissions(dir_ / "advert-secret", fs::perms::owner_read | fs::perms::owner_write);
  std::unique_ptr<ServerProcess> process;
  // Two paid grants an hour is just enough for this test to reach the limit with its third good
  // receipt.
  int port = Start(process, {"--advert-secret-file", (dir_ / "advert-secret").string(), "--advert-grants-per-hour", "2"});
  ASSERT_NE(port, 0);

  platform::engine::EngineOptions options;
  options.logToStderr = false;
  platform::engine::Engine engine(options);
  // Frames of the engine, in step with the clock, until `done` (10 s at most).
  auto framesUntil = [&](auto done) {
    for (int i = 0; i < 1000; ++i) {
      // Looking before each tick means no frame is run once the condition holds.
      if (done()) return true;
      engine.Tick(0.02f);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Looks once more, so an answer delivered by the last frame still counts.
    return done();
  };
  HttpTransportSettings transport;
  transport.port = port;
  BackendClient client(engine.mainThread(), MakeHttpTransport(transport));
  client.SetTitleId("sandbox");
  // Another player first; the client's session is the one signed in last, the viewer's.
  std::vector<LoginResult> logins;
  for (const char* device : {"e2e-other", "e2e-viewer"}) {
    client.LoginWithCustomId({device, true}, [&](const LoginResult& r) { logins.push_back(r); },
                             [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
    // Waiting for each sign-in before sending the next fixes the order in the list, on which the
    // two ids below depend.
    ASSERT_TRUE(framesUntil([&, n = logins.size()] { return logins.size() > n; }));
  }
  const std::string other = logins[0].PlayerId;
  const std::string viewer = logins[1].PlayerId;
  ASSERT_EQ(client.PlayerId(), viewer);

  platform::ads::LocalAdvertisingSettings settings;
  // A short advert keeps the test quick, since it has to be watched several times.
  settings.closeAfterSeconds = 0.2f;
  settings.receiptSecret = advertSecret;
  platform::ads::LocalAdvertising provider(engine, settings);
  std::vector<std::string> receipts;
  // Added before the provider is initialised, so no receipt can be missed.
  provider.OnRewardReceived.Add([&](const std::string& receipt) { receipts.push_back(receipt); });
  provider.Initialize();
  ASSERT_TRUE(framesUntil([&] { return provider.IsRewardedVideoReady(); }));
  auto watch = [&](const std::string& playerId) {
    provider.SetUserId(playerId);
    provider.ShowRewardedVideo();
    size_t before = receipts.size();
    // Close is tried only after the receipt has arrived, and is repeated each frame until it
    // succeeds. Leaving the advert open could stand in the way of the next one.
    EXPECT_TRUE(framesUntil([&] { return receipts.size() > before && provider.Close(); }));
    return receipts.back();
  };
  auto grant = [&](const std::string& currency, int32_t amount, const std::string& receipt) {
    std::optional<Outcome<ModifyUserVirtualCurrencyResult>> answer;
    client.AddUserVirtualCurrency({currency, amount, GrantReason::RewardedAdvert, receipt},
                                  [&](const ModifyUserVirtualCurrencyResult& r) { answer.emplace(r); },
                                  [&](const Error& e) { answer.emplace(e); });
    EXPECT_TRUE(framesUntil([&] { return answer.has_value(); }));
    // When no answer comes, the caller gets a failed outcome to inspect and not an empty optional.
    return answer.value_or(Outcome<ModifyUserVirtualCurrencyResult>(Error{}));
  };
  auto refused = [](const Outcome<ModifyUserVirtualCurrencyResult>& o) {
    // Both the code and status 429 are required, so a lost connection or another error does not
    // pass for a refusal.
    return !o.ok() && o.error().code == ErrorCode::GrantRefused && o.error().httpStatus == 429;
  };

  const std::string first = watch(viewer);
  auto paid = grant("GM", 500, first);
  ASSERT_TRUE(paid.ok()) << paid.error().ReportText();
  EXPECT_EQ(paid->BalanceChange, 500);
  // The balance after the only GM grant that may be paid; the check near the end expects it
  // unchanged.
  const int32_t balance = paid->Balance;
  EXPECT_TRUE(refused(grant("GM", 500, first)));  // replayed
  // A used receipt stays used, even when another currency is asked for.
  EXPECT_TRUE(refused(grant("VM", 1, first)));
  std::string forged = first;
  // Choosing between two letters guarantees a change whatever the last character was.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  EXPECT_TRUE(refused(grant("GM", 500, forged)));
  // Properly formed and for the right player, but made with another secret, so only the signature
  // can give it away.
  EXPECT_TRUE(refused(grant("GM", 500, IssueAdvertReceipt("not-the-shared-secret-0123456789", viewer, "r1", 0))));
  EXPECT_TRUE(refused(grant("GM", 500, watch(other))));  // issued to another player
  EXPECT_TRUE(refused(grant("GM", 500, "")));
  // The receipt's amounts are the backend's: a fresh one for 501 pays nothing.
  EXPECT_FALSE(grant("GM", 501, watch(viewer)).ok());

  // The second grant of the hour is paid; the third is over the setting's limit.
  auto second = grant("VM", 1, watch(viewer));
  // Seven requests have been turned down since the first payment. This one is paid, so refusals do
  // not use up the hourly limit of 2.
  EXPECT_TRUE(second.ok());
  // Receipt, player and amount are all good here, which leaves the limit as the reason for the
  // refusal.
  EXPECT_TRUE(refused(grant("VM", 1, watch(viewer))));

  std::optional<PlayerCombinedInfo> info;
  CombinedInfoRequestParams flags;
  flags.GetUserVirtualCurrency = true;
  client.GetPlayerCombinedInfo({"", flags}, [&](const PlayerCombinedInfo& r) { info = r; }, nullptr);
  ASSERT_TRUE(framesUntil([&] { return info.has_value(); }));
  EXPECT_EQ(info->UserVirtualCurrency.at("GM"), balance);
  // Five adverts were watched: the first, the other player's, the one for 501, the second grant's
  // and the one over the limit.
  EXPECT_EQ(provider.rewardedShown(), 5);

  process->Signal(SIGTERM);
  ASSERT_TRUE(process->Wait(10).has_value());
  std::string log = ReadFile(dir_ / "log.txt");
  EXPECT_EQ(log.find(advertSecret), std::string::npos);
  // The log must give the replay as the reason, which the client's error code alone does not show.
  EXPECT_NE(log.find("has been paid already"), std::string::npos) << log;
}

// Runs each test of the fixture once per database, with the database's name at the end of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Databases, SandboxBackendTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

// Under the usual umask the database would be readable by every local user,
// and with it every custom id, the only secret a sign-in needs; so would a
// secret file, and anyone who reads it can forge networking tokens.
TEST(SandboxBackendProgram, TheDatabaseIsPrivateAndAReadableSecretFileIsRefused) {
  fs::path dir = fs::temp_directory_path() / ("e2e-backend-" + crypto::RandomHex(6));
  fs::create_directories(dir);
  // The program inherits this mask. Under 022 a file created with default rights would be 0644, so
  // a mode of 0600 can only come from the program's own care.
  mode_t before = ::umask(022);
  std::ofstream(dir / "secret") << kSecret << "\n";
  auto modeOf = [](const fs::path& p) {
    struct stat st {};
    // A missing file gives -1, which fails the comparison with 0600 instead of passing unnoticed.
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  // The readable mode comes first, while no database exists yet, so the check that a refused start
  // creates none means something. The trace and the log names show the modes in decimal: 420 and
  // 384.
  for (int secretMode : {0644, 0600}) {
    SCOPED_TRACE(secretMode);
    fs::permissions(dir / "secret", static_cast<fs::perms>(secretMode));
    fs::remove(dir / "port");
    fs::path log = dir / ("log-" + std::to_string(secretMode) + ".txt");
    ServerProcess process({"--port", "0", "--port-file", (dir / "port").string(), "--secret-file",
                           (dir / "secret").string(), "--database", (dir / "backend.db").string()},
                          log);
    if (secretMode == 0644) {
      // Status 2 is what the program gives for bad settings. A run that does not end in time
      // yields no value, which is unequal to 2 as well.
      EXPECT_EQ(process.Wait(10), 2);
      EXPECT_EQ(ReadFile(log).find(kSecret), std::string::npos);
      EXPECT_NE(ReadFile(log).find("can be read by other users (mode 0644)"), std::string::npos) << ReadFile(log);
      EXPECT_FALSE(fs::exists(dir / "backend.db"));
      continue;
    }
    // All the work is in the condition: each round waits 10 ms, and the loop ends on the port
    // file, on an early exit or after about 10 s.
    for (int i = 0; i < 1000 && !fs::exists(dir / "port") && !process.Wait(0.01); ++i) {
    }
    ASSERT_TRUE(fs::exists(dir / "port")) << ReadFile(log);
    // Checked while the program is running, because SQLite normally removes the -wal and -shm
    // files when the last connection closes. They hold database content too, so they need the same
    // protection.
    for (const char* name : {"backend.db", "backend.db-wal", "backend.db-shm"})
      EXPECT_EQ(modeOf(dir / name), 0600) << name;
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(10), 0);
    EXPECT_EQ(ReadFile(log).find(kSecret), std::string::npos);
  }
  ::umask(before);
  fs::remove_all(dir);
}

// The connection limits are the program's settings: with one connection per
// address, an idle socket leaves none for a second one from the same address.
TEST(SandboxBackendProgram, TheConnectionLimitsComeFromItsSettings) {
  fs::path dir = fs::temp_directory_path() / ("e2e-backend-" + crypto::RandomHex(6));
  fs::create_directories(dir);
  fs::path log = dir / "log.txt";
  // The long keep-alive time makes sure the idle connection is not closed during the test, which
  // would free its place for the second.
  ServerProcess process({"--port", "0", "--port-file", (dir / "port").string(), "--database",
                         (dir / "backend.db").string(), "--max-connections-per-address", "1", "--keep-alive-timeout",
                         "60"},
                        log);
  for (int i = 0; i < 1000 && !fs::exists(dir / "port") && !process.Wait(0.01); ++i) {
  }
  ASSERT_TRUE(fs::exists(dir / "port")) << ReadFile(log);
  int port = std::stoi(ReadFile(dir / "port"));
  int idle = ConnectTo(port);
  // Gives the server time to accept and count the first connection before the second arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int second = ConnectTo(port);
  char answer[512] = {};
  // Nothing has been sent on this socket: the refusal must come as soon as it connects. One byte
  // is left unread so that the zeroed buffer stays a terminated string.
  ssize_t n = ::recv(second, answer, sizeof answer - 1, 0);
  // "HTTP/1.1 503" is 12 characters long, so anything shorter could not hold even the status.
  EXPECT_GT(n, 12);
  EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 503", 0), 0u) << answer;
  EXPECT_NE(std::string(answer).find("too many connections from this address"), std::string::npos) << answer;
  ::close(second);
  ::close(idle);
  EXPECT_NE(ReadFile(log).find("1 per address"), std::string::npos) << ReadFile(log);
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(10), 0);
  fs::remove_all(dir);
}

// Exit status tells the kinds of ending apart: 0 for help and version, 2 for settings that cannot
// be accepted, 1 for a start that fails later although the settings could be read.
TEST(SandboxBackendProgram, HelpAndBadSettings) {
  fs::path dir = fs::temp_directory_path() / ("e2e-backend-" + crypto::RandomHex(6));
  fs::create_directories(dir);
  {
    ServerProcess help({"--help"}, dir / "help.txt");
    EXPECT_EQ(help.Wait(10), 0);
    std::string text = ReadFile(dir / "help.txt");
    EXPECT_NE(text.find("--postgres"), std::string::npos);
    EXPECT_NE(text.find("--secret-file"), std::string::npos);
    for (const char* limit : {"--max-connections", "--max-connections-per-address", "--request-timeout",
                              "--keep-alive-timeout", "--write-timeout", "--max-header-bytes"})
      EXPECT_NE(text.find(limit), std::string::npos) << limit;
  }
  // The message is matched as a part of the output, so an entry needs only the words that identify
  // the problem.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--port", "seventy"}, "sandbox-backend: --port must be a whole number"},
      {{"--port"}, "sandbox-backend: --port needs a value"},
      {{"--no-such-thing", "1"}, "unknown setting 'no-such-thing'"},
      {{"--secret", "abc"}, "not accepted on the command line"},
      {{"--config", (dir / "missing.conf").string()}, "cannot read the config file"},
      {{"--request-timeout", "0"}, "request-timeout must be a whole number from 1"},
      {{"--max-connections-per-address", "none"}, "max-connections-per-address must be a whole number"},
  };
  // Counts on through both loops, giving each run its own log. As logs are appended to, a shared
  // one could match a message from an earlier run.
  int n = 0;
  for (const auto& c : cases) {
    fs::path log = dir / ("bad" + std::to_string(n++) + ".txt");
    ServerProcess bad(c.args, log);
    EXPECT_EQ(bad.Wait(10), 2) << c.message;
    EXPECT_NE(ReadFile(log).find(c.message), std::string::npos) << ReadFile(log);
  }
  // Refused before a database is made: a bad seed, and a secret short enough
  // to be guessed (from the config file here; from a file it is refused as a
  // bad setting).
  std::ofstream(dir / "seed.json") << R"({"CatalogVersion": "Main", "Catalog": [)";
  // 31 bytes is one short of the minimum of 32. The temporary stream closes the file at the end of
  // the statement, so the program finds it complete.
  std::ofstream(dir / "short.conf") << "secret = " << std::string(31, 'k') << "\n";
  const Case unstartable[] = {
      {{"--seed", (dir / "seed.json").string()}, "seed.json"},
      {{"--config", (dir / "short.conf").string()}, "the token secret has 31 bytes; at least 32"},
  };
  for (const auto& c : unstartable) {
    fs::path log = dir / ("bad" + std::to_string(n++) + ".txt");
    std::vector<std::string> args = c.args;
    // Naming a database in the test directory makes it visible whether the program created one
    // before it gave up.
    args.insert(args.end(), {"--database", (dir / "never.db").string(), "--port", "0"});
    ServerProcess bad(args, log);
    EXPECT_EQ(bad.Wait(10), 1) << c.message;
    EXPECT_NE(ReadFile(log).find("cannot start: "), std::string::npos) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find(c.message), std::string::npos) << ReadFile(log);
    EXPECT_FALSE(fs::exists(dir / "never.db")) << c.message;
  }
  // The comment in the first line counts as a line, so the faulty one is reported as number 3.
  std::ofstream(dir / "bad.conf") << "# settings\nport = 8420\nbogus line\n";
  ServerProcess badConfig({"--config", (dir / "bad.conf").string()}, dir / "conf.txt");
  EXPECT_EQ(badConfig.Wait(10), 2);
  EXPECT_NE(ReadFile(dir / "conf.txt").find("bad.conf:3: expected 'key = value'"), std::string::npos);
  std::ofstream(dir / "twice.conf") << "port = 8420\nthreads = 4\nport = 8421\n";
  ServerProcess twice({"--config", (dir / "twice.conf").string()}, dir / "twice.txt");
  EXPECT_EQ(twice.Wait(10), 2);
  EXPECT_NE(ReadFile(dir / "twice.txt").find("twice.conf:3: 'port' is set twice (first on line 1)"), std::string::npos)
      << ReadFile(dir / "twice.txt");
  ServerProcess version({"--version"}, dir / "version.txt");
  EXPECT_EQ(version.Wait(10), 0);
  // Compared whole, and the log holds both output streams, so the version request must print this
  // one line and nothing else.
  EXPECT_EQ(ReadFile(dir / "version.txt"), "sandbox-backend " + platform::core::ApplicationVersion() + "\n");
  fs::remove_all(dir);
}

}  // namespace
