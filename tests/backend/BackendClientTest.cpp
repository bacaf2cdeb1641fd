// The client API: answers on the main thread between frames, over the
// in-process transport and over HTTP to the server on 127.0.0.1.
#include <chrono>
#include <thread>

#include "BackendFixture.h"
#include "DrainUntil.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendHttpServer.h"
#include "platform/backend/NetworkToken.h"

namespace backend_test {
namespace {

using platform::core::MainThreadQueue;

// Adds the queue on which client callbacks run. Tests keep their clients as locals, so a client is
// gone before queue_ and the base fixture's service_ are destroyed.
class ClientTest : public BackendTest {
 protected:
  std::unique_ptr<BackendClient> InProcessClient() {
    auto client = std::make_unique<BackendClient>(queue_, MakeInProcessTransport(*service_));
    client->SetTitleId("sandbox");
    return client;
  }
  MainThreadQueue queue_;
};

TEST_P(ClientTest, AnswersArriveOnlyWhenTheQueueIsDrained) {
  auto client = InProcessClient();
  std::optional<LoginResult> login;
  std::optional<PlayerCombinedInfo> info;
  // The callbacks write to locals by reference, which holds because they run inside Drain, while
  // the test body is still active.
  client->LoginWithCustomId({"device-1", true}, [&](const LoginResult& r) {
    login = r;
    // Requests made from a sign-in's callback already carry its ticket.
    CombinedInfoRequestParams p;
    p.GetUserVirtualCurrency = p.GetTitleData = true;
    client->GetPlayerCombinedInfo({r.PlayerId, p}, [&](const PlayerCombinedInfo& i) { info = i; }, nullptr);
  }, [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
  // Even without a network the call must not answer on the spot. The client's own signed-in state
  // waits for the queue as well.
  EXPECT_FALSE(login.has_value());
  EXPECT_FALSE(client->IsSignedIn());

  // One callback runs, the sign-in's. The request it makes is not answered within the same Drain,
  // so info stays empty until the next one.
  EXPECT_EQ(queue_.Drain(), 1u);
  ASSERT_TRUE(login.has_value());
  EXPECT_TRUE(login->NewlyCreated);
  EXPECT_TRUE(client->IsSignedIn());
  EXPECT_EQ(client->PlayerId(), login->PlayerId);
  EXPECT_FALSE(info.has_value());

  queue_.Drain();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->UserVirtualCurrency.at("GM"), 1000);
  EXPECT_EQ(info->TitleData.at("Version"), "0.10.12");
}

TEST_P(ClientTest, RefusalsReachTheErrorCallbackWithAReportText) {
  auto client = InProcessClient();
  std::optional<Error> error;
  bool succeeded = false;
  // No sign-in has happened yet, so the client has no valid ticket to send.
  client->PurchaseItem({"Medkit", 100, "GM", "iStore", ""}, [&](const PurchaseItemResult&) { succeeded = true; },
                       [&](const Error& e) { error = e; });
  queue_.Drain();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(succeeded);
  EXPECT_EQ(error->code, ErrorCode::NotAuthenticated);
  EXPECT_EQ(error->httpStatus, 401);
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // prefix and leaves the wording of the message free.
  EXPECT_EQ(error->ReportText().rfind("/Client/PurchaseItem: NotAuthenticated (1100): ", 0), 0u) << error->ReportText();

  client->LoginWithCustomId({"device-1", true}, nullptr, nullptr);
  queue_.Drain();
  // Cleared so that a value after the next Drain can only come from the second purchase.
  error.reset();
  client->PurchaseItem({"Crown", 5000, "GM", "pStore", ""}, nullptr, [&](const Error& e) { error = e; });
  queue_.Drain();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, ErrorCode::InsufficientFunds);
  // Empty callbacks are allowed.
  client->GetTitleData({}, nullptr, nullptr);
  // The answer still passes through the queue and counts as one, although there is no callback to
  // run.
  EXPECT_EQ(queue_.Drain(), 1u);
}

TEST_P(ClientTest, ADestroyedClientRunsNoCallbacks) {
  auto client = InProcessClient();
  bool called = false;
  client->LoginWithCustomId({"device-1", true}, [&](const LoginResult&) { called = true; },
                            [&](const Error&) { called = true; });
  // The client goes away between the request and the Drain. A callback run after that could touch
  // things its owner has already destroyed.
  client.reset();
  queue_.Drain();
  EXPECT_FALSE(called);
}

TEST_P(ClientTest, OverHttpTheWholeFlowWorksAndReachabilityFollowsTheServer) {
  HttpServerSettings httpSettings;
  // Port 0 lets the system choose a free port. The server is started once just to learn that
  // number, then stopped, so the first request meets a port where nothing answers.
  httpSettings.port = 0;
  auto server = std::make_unique<BackendHttpServer>(*service_, httpSettings, log_);
  ASSERT_TRUE(server->Start());
  int port = server->port();
  server.reset();  // nothing listens on `port` now

  HttpTransportSettings transport;
  transport.port = port;
  transport.connectTimeoutSeconds = 2;
  BackendClient client(queue_, MakeHttpTransport(transport));
  client.SetTitleId("sandbox");
  std::vector<bool> changes;
  client.OnReachabilityChanged.Add([&](bool reachable) { changes.push_back(reachable); });

  std::optional<Error> error;
  client.LoginWithCustomId({"device-1", true}, nullptr, [&](const Error& e) { error = e; });
  // Over HTTP a single Drain may come before the answer does, so each step waits for its own
  // result.
  ASSERT_TRUE(DrainUntil(queue_, [&] { return error.has_value(); }));
  EXPECT_EQ(error->code, ErrorCode::ConnectionFailed);
  EXPECT_FALSE(client.IsReachable());
  EXPECT_EQ(changes, std::vector<bool>{false});

  // The same port is used again because the client's transport was built with it. The client
  // itself is not recreated and has to recover by itself.
  httpSettings.port = port;
  server = std::make_unique<BackendHttpServer>(*service_, httpSettings, log_);
  ASSERT_TRUE(server->Start());

  std::optional<LoginResult> login;
  client.LoginWithCustomId({"device-1", true}, [&](const LoginResult& r) { login = r; }, nullptr);
  ASSERT_TRUE(DrainUntil(queue_, [&] { return login.has_value(); }));
  EXPECT_TRUE(client.IsReachable());
  // Changes are reported, not every result: one failure gives false, the next success true.
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));

  std::optional<PurchaseItemResult> bought;
  client.PurchaseItem({"Medkit", 100, "GM", "iStore", ""}, [&](const PurchaseItemResult& r) { bought = r; },
                      [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
  ASSERT_TRUE(DrainUntil(queue_, [&] { return bought.has_value(); }));
  std::optional<ConsumeItemResult> used;
  client.ConsumeItem({bought->Items.at(0).ItemInstanceId, 1}, [&](const ConsumeItemResult& r) { used = r; },
                     [](const Error& e) { ADD_FAILURE() << e.ReportText(); });
  ASSERT_TRUE(DrainUntil(queue_, [&] { return used.has_value(); }));
  // A single Medkit has one use, so consuming it leaves 1 - 1 = 0.
  EXPECT_EQ(used->RemainingUses, 0);

  std::optional<NetworkTokenResult> token;
  client.GetNetworkToken({"sandbox-net"}, [&](const NetworkTokenResult& r) { token = r; }, nullptr);
  ASSERT_TRUE(DrainUntil(queue_, [&] { return token.has_value(); }));
  // The token is checked against the secret, the player, the network name and the fixture's time
  // together.
  EXPECT_TRUE(IsNetworkTokenValid(kSecret, token->Token, login->PlayerId, "sandbox-net", now_.load()));

  // A body over the server's limit is refused by the HTTP layer, with a clear error.
  error.reset();
  // This one field is already 10 bytes over the limit, before anything else in the body is
  // counted.
  client.LinkGameServiceAccount({std::string(service_->settings().maxBodyBytes + 10, 'a')}, nullptr,
                                [&](const Error& e) { error = e; });
  ASSERT_TRUE(DrainUntil(queue_, [&] { return error.has_value(); }));
  EXPECT_EQ(error->code, ErrorCode::BodyTooLarge) << error->ReportText();
  EXPECT_EQ(error->httpStatus, 413);
  // A refusal is still an answer from the server, so only a failed connection counts as
  // unreachable here.
  EXPECT_TRUE(client.IsReachable());

  // Nothing secret reached the log.
  for (const auto& line : logLines_->Lines()) {
    EXPECT_EQ(line.text.find(login->SessionTicket), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(token->Token), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
  }
}

}  // namespace
BACKEND_TEST_ON_BOTH_DATABASES(ClientTest);
}  // namespace backend_test
