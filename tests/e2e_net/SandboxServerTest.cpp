// The sandbox-server program on 127.0.0.1 with client engines over UDP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

#include "e2e_net/E2eNetFixture.h"
#include "e2e_net/RawPeer.h"
#include "platform/backend/NetworkToken.h"
#include "platform/core/Version.h"

namespace e2e_net {
namespace {

using core::Quaternion;
using core::Vector3;
using net::RpcTarget;

// Compares whole entries, as Recorder::Saw does, but for the calls a probe has noted.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(E2eNet, TwoClientsShareARoomCallsAndStreamsThenOneLeaves) {
  // A summary every second lets the test wait for one later on without a long pause.
  ASSERT_TRUE(StartServer({"--summary-interval", "1"}));
  Client& ann = AddClient("ann");
  Client& bob = AddClient("bob");
  Connect(ann);
  Connect(bob);
  // Bob enters the lobby before the room exists; the listing he then waits for carries the room's
  // name and its player count.
  ASSERT_TRUE(bob.net().JoinLobby());
  CreateRoom(ann, "Harbour");
  ASSERT_TRUE(RunUntil([&] { return bob.recorder.Saw("listed Harbour 1"); }));
  JoinRoom(bob, "Harbour");
  // Bob is the second to enter and so actor 2. Waiting for ann's view of it means both sides know
  // of each other before objects are shared.
  ASSERT_TRUE(RunUntil([&] { return ann.recorder.Saw("player+ 2"); }));
  EXPECT_EQ(bob.net().CurrentRoom()->playerCount(), 2);
  EXPECT_EQ(bob.net().MasterClient()->actorNumber, 1);

  // An object of ann's appears at bob's; calls go both ways.
  const int32_t crateId = ShareProbe(ann, bob, Vector3(1, 2, 3));
  ASSERT_NE(crateId, 0);
  // Ann's pointer to her own object is kept for the whole test, while copies made by the network
  // are looked up again through ProbeOf each time.
  engine::GameObject* crate = &ann.net().FindView(crateId)->gameObject();
  EXPECT_EQ(ProbeOf(bob, crateId)->transform().position(), Vector3(1, 2, 3));
  // The two targets cover both directions: Others sends ann's call to bob, and Master sends bob's
  // call to ann, who created the room. The number at the end of a recorded call is the sender's
  // actor, so 1 for ann and 2 for bob.
  crate->GetComponent<net::NetworkView>()->Rpc("Paint", RpcTarget::Others, std::string("red"), 3);
  ProbeOf(bob, crateId)->GetComponent<net::NetworkView>()->Rpc("Paint", RpcTarget::Master, std::string("blue"), 5);
  ASSERT_TRUE(RunUntil([&] {
    return Contains(ProbeOf(bob, crateId)->calls, "Paint red 3 from 1") &&
           Contains(crate->GetComponent<E2eProbe>()->calls, "Paint blue 5 from 2");
  }));

  // The controller's state reaches the copy, and so does every later change.
  E2eProbe* mine = crate->GetComponent<E2eProbe>();
  mine->counter = 41;
  mine->label = "hello";
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(bob, crateId)->counter == 41 && ProbeOf(bob, crateId)->label == "hello"; }));
  // Only the counter changes this time, which shows that the stream goes on after its first
  // delivery.
  mine->counter = 42;
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(bob, crateId)->counter == 42; }));

  // Bob's own object goes with him when he leaves; ann is told.
  const int32_t bobsId = ShareProbe(bob, ann);
  ASSERT_NE(bobsId, 0);
  // Three seconds are enough for at least one summary written after both clients and the room were
  // there.
  ASSERT_TRUE(RunUntil([&] { return ServerLog().find("summary: 2 clients, 1 rooms") != std::string::npos; }, 3));
  ASSERT_TRUE(bob.net().LeaveRoom());
  // The notice and the removal of the object are awaited together, since either may show up first.
  ASSERT_TRUE(RunUntil([&] { return ann.recorder.Saw("player- 2") && !ProbeOf(ann, bobsId); }));
  EXPECT_TRUE(bob.recorder.Saw("left"));
  // Only the leaver's objects may go; the crate belongs to ann and has to outlive bob's departure.
  EXPECT_TRUE(ProbeOf(ann, crateId));
  EXPECT_EQ(ann.net().CurrentRoom()->playerCount(), 1);

  // Ann is the last one in the room, so her goodbye also closes it. The log is written by another
  // process, hence the polling until both lines are there.
  ann.net().Disconnect();
  ASSERT_TRUE(RunUntil([&] {
    const std::string log = ServerLog();
    return log.find("room \"Harbour\" closed") != std::string::npos && log.find("closed by the client") != std::string::npos;
  }));
  std::string log = ServerLog();
  EXPECT_NE(log.find("connection 1 from 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log.find("created room \"Harbour\""), std::string::npos);
  EXPECT_NE(log.find("closed by the client"), std::string::npos);
}

// Runs the same scene once per signal, each time with a new server and new clients, and checks
// what the clients hear, the exit status and the log.
TEST_F(E2eNet, StopSignalsTellEveryClientAndCloseTheRooms) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    // Drops the clients of the round before. ann_ and bob_ dangle from here until TwoInARoom sets
    // them again.
    clients_.clear();
    ASSERT_TRUE(StartServer());
    ASSERT_NO_FATAL_FAILURE(TwoInARoom("Last"));
    Client& ann = *ann_;
    Client& bob = *bob_;
    server_->Signal(signal);
    // The clients must be told the reason by the server itself; a link that merely went silent
    // would be recorded with another cause.
    ASSERT_TRUE(RunUntil([&] {
      return ann.recorder.Saw("disconnected: server shut down") && bob.recorder.Saw("disconnected: server shut down");
    }));
    // Status 0 shows that the program handled the signal and ended by itself. Had SIGTERM, number
    // 15, killed it, the answer would be 128 + 15 = 143.
    EXPECT_EQ(server_->Wait(5), 0);
    std::string log = ServerLog();
    EXPECT_NE(log.find(signal == SIGTERM ? "SIGTERM received" : "SIGINT received"), std::string::npos);
    EXPECT_NE(log.find("room \"Last\" closed"), std::string::npos);
    EXPECT_NE(log.find("stopped"), std::string::npos);
    // The next server would append to this log, and the lines of the first round would then
    // satisfy the checks of the second.
    fs::remove(dir_ / "server.log");
  }
}

TEST_F(E2eNet, TokensTheBackendDidNotIssueAreRefused) {
  ASSERT_TRUE(StartServer());
  // Each case spoils one thing: the signing secret, the expiry, the player, the application or the
  // form of the token. The client records the same line every time, so the reason that tells the
  // cases apart is looked up in the server's log.
  struct Case {
    const char* player;
    std::string token;  // empty: no authentication values at all
    const char* reason;
  } cases[] = {
      {"forger", TokenFor("forger", 3600, "some-other-secret-0123456789"), "BadSignature"},
      {"late", TokenFor("late", -60), "Expired"},
      {"borrower", TokenFor("owner"), "WrongPlayer"},
      {"stranger", backend::IssueNetworkToken(kSecret, "stranger", "another-app", std::time(nullptr) + 600),
       "WrongApplication"},
      {"scribbler", "v1.not-a-token", "Malformed"},
      {"nobody", "", "no networking token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    Client& client = AddClient(c.player);
    // AddClient has already set a good token for this name, so it must be taken away again to
    // connect without any.
    if (c.token.empty()) client.net().SetAuthValues(std::nullopt);
    else SetToken(client, c.player, c.token);
    ASSERT_TRUE(client.net().ConnectToMaster());
    ASSERT_TRUE(RunUntil([&] { return client.recorder.Saw("disconnected: authentication failed"); }));
    // The refusal has to come before the client ever counts as connected, not shortly after.
    EXPECT_FALSE(client.recorder.Saw("connected"));
    EXPECT_NE(ServerLog().find(c.reason), std::string::npos) << c.reason;
    if (!c.token.empty()) {
      // Some refused tokens are good ones in other hands: the borrower's was issued to "owner" and
      // lasts an hour. So no token may end up in the log, whatever the reason for refusing it.
      EXPECT_EQ(ServerLog().find(c.token), std::string::npos) << "a token was logged";
    }
  }
  // A player with the token the backend issued gets in.
  Client& honest = AddClient("honest");
  Connect(honest);
  EXPECT_EQ(ServerLog().find(kSecret), std::string::npos) << "the secret was logged";

  // The development setting lets anyone in, and says so.
  server_.reset();
  // The log of this server is appended to that of the first, so ServerLog returns both from here
  // on.
  ASSERT_TRUE(StartServer({"--accept-any-token"}));
  Client& forger = AddClient("forger2");
  // The same kind of token that was refused as BadSignature above, signed with another secret.
  SetToken(forger, "forger2", TokenFor("forger2", 3600, "some-other-secret-0123456789"));
  Connect(forger);
  EXPECT_NE(ServerLog().find("accept-any-token is on"), std::string::npos);
}

// A player whose game restarted (or who started it on a second device)
// connects again before the server has timed the first connection out.
TEST_F(E2eNet, TheSamePlayerConnectingAgainReplacesItsOlderConnection) {
  ASSERT_TRUE(StartServer());
  ASSERT_NO_FATAL_FAILURE(TwoInARoom("Dup"));
  Client& ann = *ann_;
  Client& bob = *bob_;
  // The name given here sets the nickname and the data directory, so it can differ from ann's; the
  // player is decided by the token set on the next line.
  Client& again = AddClient("ann-restarted");
  SetToken(again, "ann", TokenFor("ann"));
  Connect(again);

  // The older connection is told why and closed. Its place in the room is
  // kept as for a lost connection (the newer one may be the same game back
  // before the server noticed the old one was gone); the room sees it away,
  // the master role moves, and it leaves once the newer one goes elsewhere.
  ASSERT_TRUE(RunUntil([&] { return ann.net().state() == net::ClientState::Disconnected; }));
  EXPECT_TRUE(ann.recorder.Saw("disconnected: replaced by a newer connection of the same player"));
  EXPECT_EQ(ann.net().lastDisconnectCause(), net::DisconnectCause::Replaced);
  // Ann and bob were the first two connections to this server, which makes the newer one client 3.
  EXPECT_NE(ann.net().lastDisconnectMessage().find("player ann connected again (client 3)"), std::string::npos)
      << ann.net().lastDisconnectMessage();
  // Bob is the only other player left in the room, so the master role can only go to actor 2.
  ASSERT_TRUE(RunUntil([&] { return bob.recorder.Saw("away 1") && bob.recorder.Saw("master 2"); }));

  // The newer one stays, and plays on in the room as a new actor.
  JoinRoom(again, "Dup");
  // Entering the room again gives up the place that was kept for actor 1. Actor numbers go on
  // counting, so the same player comes back as 3, and the count is again two: bob and actor 3.
  ASSERT_TRUE(RunUntil([&] { return bob.recorder.Saw("player- 1") && bob.recorder.Saw("player+ 3"); }));
  EXPECT_TRUE(again.net().InRoom());
  EXPECT_EQ(bob.net().CurrentRoom()->playerCount(), 2);
  EXPECT_TRUE(bob.net().InRoom()) << "another player's connection is not touched";

  const std::string log = ServerLog();
  EXPECT_NE(log.find("\"ann\" player ann (actor 1 in \"Dup\"): replaced by a newer connection"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\"ann-restarted\" player ann connected"), std::string::npos) << log;
  EXPECT_NE(log.find("\"bob\" player bob (actor 2 in \"Dup\")"), std::string::npos) << log;
  // The transport's own lines about a client name the player too.
  bob.net().Disconnect();
  // The transport writes this line once bob's goodbye has arrived, so the log is read again until
  // it appears.
  ASSERT_TRUE(RunUntil(
      [&] { return ServerLog().find(", \"bob\" player bob) closed by the client") != std::string::npos; }))
      << ServerLog();
}

TEST_F(E2eNet, SettingsFromAConfigFileSetTheLimitsAndTheVersionPolicy) {
  // The secret may sit in the config file (never on the command line).
  std::ofstream(dir_ / "server.conf") << "# a small server\n"
                                      << "max-clients = 2\n"
                                      << "max-players-per-room = 1\n"
                                      << "secret = " << kSecret << "\n";
  // With false the fixture leaves out --secret-file, so the config file is the only source of the
  // secret.
  ASSERT_TRUE(StartServer({"--config", (dir_ / "server.conf").string()}, false));
  Client& ann = AddClient("ann");
  Client& bob = AddClient("bob");
  Connect(ann);
  Connect(bob);
  CreateRoom(ann, "Solo");
  // The request itself is accepted, as the client cannot know the outcome. The server refuses
  // because ann already fills the room of one, and bob ends up back at the master server.
  ASSERT_TRUE(bob.net().JoinRoom("Solo"));
  ASSERT_TRUE(RunUntil([&] { return bob.net().state() == net::ClientState::ConnectedToMaster; }));
  EXPECT_FALSE(bob.net().InRoom());

  Client& third = AddClient("third");
  // Ann and bob hold both of the two places, bob even without being in a room.
  ASSERT_TRUE(third.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] { return third.recorder.Saw("disconnected: server full"); }));

  // Frees a place, so that the next client is turned away for its version and not because the
  // server is full.
  bob.net().Disconnect();
  Client& old = AddClient("old");
  // Has to be set before connecting, since the version goes out with the greeting; AddClient had
  // set the current one.
  old.net().settings().appVersion = "1.3.0";
  ASSERT_TRUE(old.net().ConnectToMaster());
  ASSERT_TRUE(RunUntil([&] { return old.recorder.Saw("disconnected: version mismatch"); }));
  std::string log = ServerLog();
  EXPECT_NE(log.find("\"Solo\" is full"), std::string::npos);
  EXPECT_NE(log.find("the server holds 2 clients"), std::string::npos);
  EXPECT_NE(log.find("application version \"1.3.0\""), std::string::npos);
  // The secret stands on the fourth line of the file written above, counting the remark at its
  // top. The log names the place and, as the next check shows, not the value.
  EXPECT_NE(log.find("secret from " + (dir_ / "server.conf").string() + ":4"), std::string::npos);
  EXPECT_EQ(log.find(kSecret), std::string::npos) << "the secret was logged";
}

TEST_F(E2eNet, ConnectionsThatHaveNotGreetedAreLimitedPerAddress) {
  // The greeting time of 30 seconds is longer than all the waits of this test together, so the
  // silent peers are not dropped for their silence while the limit is being tested.
  ASSERT_TRUE(StartServer({"--max-pending-per-address", "2", "--greeting-timeout", "30"}));
  RawPeer first(ServerAddress()), second(ServerAddress()), third(ServerAddress());
  first.ConnectSilently();
  second.ConnectSilently();
  // Frame only ticks client engines. A raw peer moves on only in its own Service, so every wait
  // for one calls it inside the condition.
  ASSERT_TRUE(RunUntil([&] {
    first.Service();
    second.Service();
    return first.connected() && second.connected();
  }));
  third.ConnectSilently();
  // Two silent connections use up the allowance of two, so the third gets a reason from the server
  // instead of a place.
  ASSERT_TRUE(RunUntil([&] {
    third.Service();
    return third.cause() != net::DisconnectCause::None;
  }));
  EXPECT_EQ(third.cause(), net::DisconnectCause::ServerFull);
  EXPECT_NE(third.causeMessage().find("2 connections from 127.0.0.1 have not greeted yet"), std::string::npos)
      << third.causeMessage();
  // A greeting frees the place at once.
  net::msg::Hello hello;
  // A greeting built by hand must carry what an engine client would send: the version, a nickname,
  // and the player's name with a matching token.
  hello.appVersion = kVersion;
  hello.nickname = "greeter";
  hello.auth.AddParameter("username", "greeter");
  hello.auth.AddParameter("token", TokenFor("greeter"));
  // ConnectSilently switched the automatic greeting off, so it is sent here. After the welcome
  // this connection no longer counts as pending.
  first.Send(hello);
  ASSERT_TRUE(RunUntil([&] {
    first.Service();
    return first.welcomed();
  }));
  Client& ann = AddClient("ann");
  // Ann comes from the same address and needs a pending place of her own, which exists only
  // because the first peer greeted.
  Connect(ann);
  EXPECT_FALSE(second.disconnected());
}

TEST_F(E2eNet, BadSettingsStopTheProgramWithTheReason) {
  const std::string secretFile = (dir_ / "secret").string();
  // Secrets that could be read or guessed: a file others can read (mode
  // 0644 is what the usual umask gives) and one of 31 bytes.
  std::ofstream(dir_ / "shared-secret") << kSecret << "\n";
  // The mode is set outright, so the case does not depend on the umask of whoever runs the tests.
  fs::permissions(dir_ / "shared-secret", static_cast<fs::perms>(0644));
  // One byte below the least length of 32. The mode is private here, so that the length is the
  // only thing left to object to.
  std::ofstream(dir_ / "short-secret") << std::string(31, 'k') << "\n";
  fs::permissions(dir_ / "short-secret", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(dir_ / "short.conf") << "secret = " << std::string(31, 'k') << "\n";
  // Expected statuses: 0 when only information was asked for, 2 for settings that are refused, and
  // 1 when the settings are fine but the address cannot be listened on. The text in says may come
  // from either output stream, as Process puts both in one file.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--help"}, 0, "Usage: sandbox-server"},
      {{"--version"}, 0, "sandbox-server " + core::ApplicationVersion() + "\n"},
      {{"--secret-file", secretFile, "--port"}, 2, "sandbox-server: --port needs a value"},
      {{"--secret", kSecret}, 2, "not accepted on the command line"},
      {{"--port", "5055"}, 2, "no token secret"},
      {{"--secret-file", secretFile, "--port", "70000"}, 2, "port must be a whole number from 0 to 65535"},
      {{"--secret-file", secretFile, "--max-players-per-room", "0"}, 2, "max-players-per-room must be"},
      {{"--secret-file", secretFile, "--accept-any-token=maybe"}, 2, "accept-any-token must be true or false"},
      {{"--secret-file", secretFile, "--colour", "blue"}, 2, "unknown setting 'colour'"},
      {{"--config", (dir_ / "missing.conf").string()}, 2, "cannot read the config file"},
      {{"--secret-file", (dir_ / "missing").string()}, 2, "cannot read the secret file"},
      {{"--secret-file", (dir_ / "shared-secret").string()}, 2, "can be read by other users (mode 0644)"},
      {{"--secret-file", (dir_ / "short-secret").string()}, 2, "has 31 bytes; at least 32 are needed"},
      {{"--config", (dir_ / "short.conf").string()}, 2, "has 31 bytes; at least 32 are needed"},
      {{"--secret-file", secretFile, "--address", "10.255.255.1", "--port", "0"}, 1, "cannot listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
    // Process appends to its output, so text from the case before would otherwise be searched as
    // well.
    fs::remove(dir_ / "out.txt");
    Process program(SANDBOX_SERVER_EXE, c.args, dir_ / "out.txt");
    std::optional<int> status = program.Wait(5);
    // A program that accepted its settings would keep running and fail here; the destructor of
    // Process then kills it.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    std::ifstream in(dir_ / "out.txt");
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find(kSecret), std::string::npos) << "the secret was printed";
  }
}

// Sends numbered calls both ways through links that lose, delay and repeat datagrams, then
// compares the whole sequence each side received with what was sent.
TEST_F(E2eNet, ReliableMessagesArriveOnceAndInOrderThroughLossAndReordering) {
  // Limits raised: this test sends faster than a game would.
  ASSERT_TRUE(StartServer({"--max-messages-per-second", "5000", "--message-burst", "5000", "--timeout-ms", "5000"}));
  std::string error;
  net::UdpFaults faults{.loss = 0.10, .reorder = 0.10, .maxDelayMs = 30, .duplicate = 0.01};
  // One relay per client, each with its own seed, so that the two links are damaged in different
  // patterns. Entry 0 carries ann's traffic and entry 1 bob's.
  for (uint64_t seed : {1, 2}) {
    proxies_.push_back(net::UdpFaultProxy::Start(ServerAddress(), faults, seed, error));
    ASSERT_TRUE(proxies_.back()) << error;
  }
  ASSERT_NO_FATAL_FAILURE(TwoInARoom("Storm", proxies_[0]->address(), proxies_[1]->address()));
  Client& ann = *ann_;
  Client& bob = *bob_;
  const int32_t id = ShareProbe(ann, bob);
  ASSERT_NE(id, 0);
  E2eProbe* mine = ProbeOf(ann, id);
  net::NetworkView* annView = mine->GetComponent<net::NetworkView>();
  // This pointer is used again after every frame, which is allowed only because the loop checks
  // each time that bob still has the object.
  net::NetworkView* bobView = ProbeOf(bob, id)->GetComponent<net::NetworkView>();

  // Calls both ways and room properties, a few per frame, while the object's
  // state keeps changing.
  constexpr int32_t kCalls = 600;
  std::vector<int64_t> propertySeen;
  // Each pass sends n and n + 1 to bob and n to ann: 600 calls one way and 300 the other over 300
  // frames. The room property changes on every tenth pass, at 0, 20, 40 and so on up to 580.
  for (int32_t n = 0; n < kCalls; n += 2) {
    annView->Rpc("Seq", RpcTarget::Others, n);
    annView->Rpc("Seq", RpcTarget::Others, n + 1);
    bobView->Rpc("Seq", RpcTarget::Master, n);
    if (n % 20 == 0) ann.net().SetRoomProperties(core::VariantDict{{"step", core::Variant(static_cast<int32_t>(n))}});
    mine->counter = n;
    Frame();
    // Under heavy load a client may lose its link; that is a failure, not a crash.
    ASSERT_NE(bob.net().CurrentRoom(), nullptr) << "bob lost the room at call " << n;
    ASSERT_NE(ProbeOf(bob, id), nullptr) << "bob lost the object at call " << n;
    // Only a value that differs from the last one seen is noted, so the list holds the steps in
    // the order bob met them; -1 would mark a value that is not an integer.
    if (const core::Variant* step = bob.net().CurrentRoom()->customProperties.Find("step"))
      if (propertySeen.empty() || propertySeen.back() != step->GetOr<int32_t>(-1)) propertySeen.push_back(step->GetOr<int32_t>(-1));
  }
  mine->counter = -1;  // the final state, after the last change
  // Waits for the sizes and the final counter only; whether the contents are right is checked
  // afterwards.
  ASSERT_TRUE(RunUntil(
      [&] {
        // Ends the wait early when bob has lost the room or the object, since the lines below
        // would go through a null pointer. The two checks after the wait then report the loss.
        if (!bob.net().CurrentRoom() || !ProbeOf(bob, id)) return true;  // checked below
        if (const core::Variant* step = bob.net().CurrentRoom()->customProperties.Find("step"))
          if (propertySeen.empty() || propertySeen.back() != step->GetOr<int32_t>(-1)) propertySeen.push_back(step->GetOr<int32_t>(-1));
        return ProbeOf(bob, id)->sequence.size() >= kCalls && mine->sequence.size() >= kCalls / 2 &&
               ProbeOf(bob, id)->counter == -1;
      },
      // When the last state and its two refreshes are all lost, the resting refresh (a minute) mends it.
      75));
  ASSERT_NE(bob.net().CurrentRoom(), nullptr) << "bob lost the room";
  ASSERT_NE(ProbeOf(bob, id), nullptr) << "bob lost the object";
  std::vector<int32_t> expected(kCalls);
  for (int32_t n = 0; n < kCalls; ++n) expected[n] = n;
  // Comparing whole lists catches a lost, a doubled and a swapped call alike.
  EXPECT_EQ(ProbeOf(bob, id)->sequence, expected);
  std::vector<int32_t> evens;
  for (int32_t n = 0; n < kCalls; n += 2) evens.push_back(n);
  // Ann was sent only the even numbers, 0 to 598.
  EXPECT_EQ(mine->sequence, evens);
  // Property updates are seen in order (some may be passed over between two frames).
  EXPECT_TRUE(std::is_sorted(propertySeen.begin(), propertySeen.end()));
  // The last multiple of 20 below 600 is 580.
  EXPECT_EQ(propertySeen.back(), kCalls - 20);
  // Without this the test could pass on links that hardly damaged anything.
  for (const auto& proxy : proxies_) {
    net::UdpFaultStats damage = proxy->stats();
    EXPECT_GT(damage.lost, 10u);
    EXPECT_GT(damage.heldBack, 10u);
  }
  EXPECT_FALSE(ann.recorder.Saw("disconnected: connection lost"));
  EXPECT_FALSE(bob.recorder.Saw("disconnected: connection lost"));
}

TEST_F(E2eNet, ALostLastStreamUpdateIsMadeGood) {
  // Streams go unreliably and an unchanged one is not sent again: the client
  // still sends every stream now and then, so a lost last update is repaired.
  ASSERT_TRUE(StartServer({"--timeout-ms", "5000"}));
  std::string error;
  // No faults are configured; the relay is there only so that ann's link can be cut. Bob connects
  // directly.
  proxies_.push_back(net::UdpFaultProxy::Start(ServerAddress(), {}, 3, error));
  ASSERT_TRUE(proxies_.back()) << error;
  ASSERT_NO_FATAL_FAILURE(TwoInARoom("Quiet", proxies_[0]->address()));
  Client& ann = *ann_;
  Client& bob = *bob_;
  const int32_t id = ShareProbe(ann, bob);
  ASSERT_NE(id, 0);
  // Bob must have a first state before the cut, so that what gets lost is an update and not the
  // beginning of the stream.
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(bob, id)->reads > 0; }));

  // The one change goes out while ann's link is down, and never changes again.
  proxies_[0]->SetCut(true);
  ProbeOf(ann, id)->counter = 7;
  // Fifteen frames are 0.3 s of game time, enough for the change to be sent into the cut, and
  // normally far less real time than the 5 seconds after which the link would be given up.
  for (int i = 0; i < 15; ++i) Frame();  // a few stream intervals
  proxies_[0]->SetCut(false);
  // Proves that the update really was lost; otherwise the wait below would show nothing about the
  // repair.
  EXPECT_NE(ProbeOf(bob, id)->counter, 7);
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(bob, id)->counter == 7; }, 5));
}

TEST_F(E2eNet, APlayerCutForFiveSecondsRejoinsAsTheSameActorWithTheCallItMissed) {
  // The cut of five seconds lies between the two limits: longer than the time-out of 1.5 s, so the
  // server notices, and shorter than the 20 s for which a place is kept.
  ASSERT_TRUE(StartServer({"--timeout-ms", "1500", "--rejoin-grace", "20"}));
  std::string error;
  proxies_.push_back(net::UdpFaultProxy::Start(ServerAddress(), {}, 1, error));
  ASSERT_TRUE(proxies_.back()) << error;
  ASSERT_NO_FATAL_FAILURE(TwoInARoom("Tunnel", {}, proxies_[0]->address()));
  Client& ann = *ann_;
  Client& bob = *bob_;
  const int32_t bobs = ShareProbe(bob, ann);
  ASSERT_NE(bobs, 0);

  proxies_[0]->SetCut(true);
  const auto cutAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunUntil([&] { return ann.recorder.Saw("away 2"); }, 5));
  // A chat line, say, while bob is away.
  ProbeOf(ann, bobs)->GetComponent<net::NetworkView>()->Rpc("Paint", RpcTarget::Others, std::string("missed"), 1);
  // Measured from the moment of the cut, so the time spent waiting for "away 2" is included. The
  // frames go on meanwhile; the 6 seconds are only an upper bound.
  RunUntil([&] { return std::chrono::steady_clock::now() - cutAt > std::chrono::seconds(5); }, 6);
  // Being away is not leaving: the room may not give up actor 2 while the grace period runs.
  EXPECT_FALSE(ann.recorder.Saw("player- 2"));
  proxies_[0]->SetCut(false);

  ASSERT_TRUE(RunUntil([&] { return bob.recorder.Saw("reconnected") && ann.recorder.Saw("back 2"); }, 15))
      << ServerLog();
  EXPECT_TRUE(bob.recorder.Saw("reconnecting"));
  EXPECT_FALSE(bob.recorder.Saw("left"));
  // The old number shows that he took his own place again; a fresh join would have made him actor
  // 3.
  EXPECT_EQ(bob.net().LocalActor(), 2);
  E2eProbe* mine = ProbeOf(bob, bobs);
  ASSERT_NE(mine, nullptr);
  // Ownership has to survive the return as well, or the counter set below would not be streamed
  // from his side.
  EXPECT_TRUE(mine->GetComponent<net::NetworkView>()->IsMine());
  ASSERT_TRUE(RunUntil([&] { return Contains(mine->calls, "Paint missed 1 from 1"); }));
  mine->counter = 99;  // its stream goes on
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(ann, bobs)->counter == 99; }));
  EXPECT_NE(ServerLog().find("is back in room \"Tunnel\""), std::string::npos);
}

TEST_F(E2eNet, AMasterCutBeyondTheGracePeriodHandsTheRoleOnAndLandsInTheLobby) {
  ASSERT_TRUE(StartServer({"--timeout-ms", "1500", "--rejoin-grace", "2"}));
  std::string error;
  proxies_.push_back(net::UdpFaultProxy::Start(ServerAddress(), {}, 1, error));
  ASSERT_TRUE(proxies_.back()) << error;
  ASSERT_NO_FATAL_FAILURE(TwoInARoom("Cave", proxies_[0]->address(), {}));
  Client& ann = *ann_;
  Client& bob = *bob_;
  // The client's own period is set longer than the server's 2 seconds, so the place in the room is
  // gone before ann gives up.
  ann.net().settings().rejoinGraceSeconds = 4;
  // The link is not restored in this test, so each side has to come to its own end of the matter.
  proxies_[0]->SetCut(true);
  ASSERT_TRUE(RunUntil([&] { return bob.recorder.Saw("away 1"); }, 5));
  // Checked while actor 1 is merely away: the role does not wait for the grace period to run out.
  EXPECT_TRUE(bob.net().IsMasterClient()) << "the role moves at once";
  ASSERT_TRUE(RunUntil([&] { return bob.recorder.Saw("player- 1"); }, 5));
  // Ann hears nothing from the server any more, so both lines come from her own client giving up.
  ASSERT_TRUE(RunUntil([&] { return ann.recorder.Saw("left") && ann.recorder.Saw("disconnected: connection lost"); }, 10));
  EXPECT_TRUE(ann.recorder.Saw("reconnecting"));
  EXPECT_FALSE(ann.net().InRoom());
  EXPECT_EQ(bob.net().CurrentRoom()->playerCount(), 1);
}

TEST_F(E2eNet, ClientKilledWithoutGoodbyeIsTimedOutAndItsObjectsGo) {
  ASSERT_TRUE(StartServer({"--timeout-ms", "1500", "--rejoin-grace", "0"}));  // no place kept for a return
  Client& ann = AddClient("ann");
  Connect(ann);
  CreateRoom(ann, "Doom");
  // The peer is a separate program, so that it can be killed without taking the test down with it.
  // Its token travels in the environment, which keeps it out of the argument list.
  Process peer(E2E_NET_PEER_EXE, {ServerAddress(), "Doom", kVersion, "doomed"}, dir_ / "peer.log",
               {"E2E_NET_TOKEN=" + TokenFor("doomed")});
  // View ids are handed out in blocks per actor. The peer is the second to enter the room, so its
  // first object has the first id of actor 2's block.
  const int32_t peerObject = 2 * net::kViewIdsPerActor + 1;
  ASSERT_TRUE(RunUntil([&] { return ann.recorder.Saw("player+ 2") && ProbeOf(ann, peerObject); }, 10));

  // SIGKILL leaves the peer no chance to say goodbye.
  peer.Signal(SIGKILL);
  ASSERT_TRUE(peer.Wait(5).has_value());
  // Time-out 1.5 s: gone well within the wait, and only by the time-out.
  ASSERT_TRUE(RunUntil([&] { return ann.recorder.Saw("player- 2") && !ProbeOf(ann, peerObject); }, 10));
  std::string log = ServerLog();
  EXPECT_NE(log.find("timed out"), std::string::npos);
  // Ann is still connected, so a goodbye in the log could only be the peer's and would mean that
  // it was not the time-out that removed it.
  EXPECT_EQ(log.find("closed by the client"), std::string::npos);
  EXPECT_TRUE(ann.net().InRoom());
  EXPECT_EQ(ann.net().CurrentRoom()->playerCount(), 1);
}

TEST_F(E2eNet, FloodsOfBadMessagesDropOnlyTheirSender) {
  ASSERT_TRUE(StartServer());
  ASSERT_NO_FATAL_FAILURE(TwoInARoom("Flood"));
  Client& ann = *ann_;
  Client& bob = *bob_;
  const int32_t id = ShareProbe(ann, bob);
  ASSERT_NE(id, 0);

  // Each flooder greets properly and joins the room, then misbehaves its own way.
  std::mt19937 random(5);
  // One way of misbehaving per entry, with the text the server is expected to log when it drops
  // that sender.
  struct Flood {
    const char* name;
    std::function<void(RawPeer&, int)> send;  // called with 0, 1, 2, ...
    const char* logged;
  } floods[] = {
      {"garbage",
       [&](RawPeer& p, int) {
         // Between 1 and 200 bytes, so there is always a first byte to overwrite below.
         net::Bytes junk(1 + random() % 200);
         for (auto& b : junk) b = static_cast<uint8_t>(random());
         junk[0] = static_cast<uint8_t>(random() % 18 + 1);  // a request's opcode, then nonsense
         p.SendBytes(junk);
       },
       "malformed"},
      {"unknown", [](RawPeer& p, int) { p.SendBytes({250, 1, 2, 3}); }, "unknown message type"},
      // One a frame: forty would overrun the peer's own send backlog first.
      {"oversized",
       [](RawPeer& p, int n) {
         // The main loop passes frame * 40 + k, so a multiple of 40 comes up exactly once per
         // frame, at k = 0.
         if (n % 40 == 0) p.SendBytes(net::Bytes(100000, 0));
       },
       "exceeds the limit"},
      {"chatter", [](RawPeer& p, int n) { p.Send(net::msg::SetNickname{"n" + std::to_string(n)}); },
       "messages per second"},
  };
  std::vector<std::unique_ptr<RawPeer>> flooders;
  for (const Flood& f : floods) {
    net::msg::Hello hello;
    hello.appVersion = kVersion;
    hello.nickname = f.name;
    hello.auth.AddParameter("username", f.name);
    hello.auth.AddParameter("token", TokenFor(f.name));
    auto peer = std::make_unique<RawPeer>(ServerAddress());
    peer->Connect(hello);
    RawPeer& p = *peer;
    // Everyone is welcomed and in the room before the flood starts, so a later disconnect can only
    // be due to what was sent.
    ASSERT_TRUE(RunUntil([&] {
      p.Service();
      return p.welcomed();
    })) << f.name;
    p.Send(net::msg::JoinRoom{"Flood"});
    ASSERT_TRUE(RunUntil([&] {
      p.Service();
      return p.actor() > 0;
    })) << f.name;
    flooders.push_back(std::move(peer));
  }
  // Ann, bob and the four flooders.
  ASSERT_TRUE(RunUntil([&] { return ann.net().CurrentRoom()->playerCount() == 6; }));

  // Junk datagrams that are not even the transport's, from a socket of their own.
  int junkSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port_));

  // While they flood, ann keeps calling bob, one call per frame.
  net::NetworkView* annView = ann.net().FindView(id);
  constexpr int kFrames = 150;
  // Ann's single call per frame is the measure here: it has to get through beside up to 40
  // messages from each flooder and 40 junk datagrams.
  for (int frame = 0; frame < kFrames; ++frame) {
    annView->Rpc("Seq", RpcTarget::Others, frame);
    for (size_t i = 0; i < flooders.size(); ++i) {
      // A dropped flooder falls silent while the others go on, so each is judged on its own
      // messages.
      if (flooders[i]->disconnected()) continue;
      for (int k = 0; k < 40; ++k) floods[i].send(*flooders[i], frame * 40 + k);
      flooders[i]->Service();
    }
    for (int k = 0; k < 40; ++k) {
      uint8_t junk[300];
      for (auto& b : junk) b = static_cast<uint8_t>(random());
      ::sendto(junkSocket, junk, 1 + random() % sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    Frame();
  }
  ::close(junkSocket);
  // The flooders are still polled here, because they learn that they were dropped only in Service.
  // With all four gone the room is back to ann and bob.
  ASSERT_TRUE(RunUntil([&] {
    for (auto& f : flooders) f->Service();
    return ProbeOf(bob, id)->sequence.size() == kFrames && ann.net().CurrentRoom()->playerCount() == 2;
  }));
  std::vector<int32_t> expected(kFrames);
  for (int n = 0; n < kFrames; ++n) expected[n] = n;
  // None of ann's 150 calls may be lost, doubled or out of order because of the flood.
  EXPECT_EQ(ProbeOf(bob, id)->sequence, expected);
  for (size_t i = 0; i < flooders.size(); ++i) {
    SCOPED_TRACE(floods[i].name);
    EXPECT_TRUE(flooders[i]->disconnected());
    // The server must have named a protocol error before closing; a connection that only broke off
    // would leave the cause at None.
    EXPECT_EQ(flooders[i]->cause(), net::DisconnectCause::ProtocolError) << flooders[i]->causeMessage();
    EXPECT_NE(ServerLog().find(floods[i].logged), std::string::npos);
  }
  EXPECT_FALSE(ann.recorder.Saw("disconnected: protocol error"));
  EXPECT_FALSE(bob.recorder.Saw("disconnected: protocol error"));
  EXPECT_TRUE(ann.net().InRoom() && bob.net().InRoom());
}

}  // namespace
}  // namespace e2e_net
