// A modified client skips our client's own checks: the server refuses what
// the sender has no right to, logs it with the player and the reason, and the
// honest clients in the room see nothing change.
#include "integration_net/NetFixture.h"

#include <functional>

#include "integration_net/RawClient.h"
#include "platform/net/Protocol.h"

namespace nettest {
namespace {

using core::Variant;
using core::VariantDict;

class HostileClientTest : public NetFixture {
 protected:
  // The hostile client creates room "H", so it is its master (actor 1); the
  // honest a (actor 2) and b (actor 3) join it, and a makes a crate of its own.
  void SetUp() override {
    NetFixture::SetUp();
    MakeNetwork({});
    raw_ = std::make_unique<RawClient>(*network_);
    raw_->Greet("hostile");
    raw_->Send(net::msg::CreateRoom{"H", {}});
    network_->Pump();
    ASSERT_EQ(network_->server().MasterOf("H"), 1);
    a_ = &AddClient("a");
    b_ = &AddClient("b");
    for (Client* x : {a_, b_}) {
      LoadGame(*x);
      Connect(*x);
      JoinRoom(*x, "H");
    }
    crate_ = a_->net().Instantiate("Crate", core::Vector3(), core::Quaternion());
    ASSERT_TRUE(crate_);
    crateId_ = crate_->GetComponent<net::NetworkView>()->ViewID();
    ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, crateId_) != nullptr; }));
  }

  std::unique_ptr<RawClient> raw_;
  engine::GameObject* crate_ = nullptr;
  int32_t crateId_ = 0;
};

TEST_F(HostileClientTest, RequestsBeyondTheSendersRightsAreRefusedWithThePlayerAndTheReason) {
  const int32_t own = 1 * net::kViewIdsPerActor + 7;    // in the hostile client's range
  const int32_t theirs = 2 * net::kViewIdsPerActor + 9;  // in a's range
  auto instantiation = [](int32_t id) {
    return net::msg::Instantiate{{"Crate", {}, {}, 0, false, {id}, {0}, Variant()}};
  };
  struct Case {
    const char* what;
    net::Bytes message;
    const char* logged;  // after "actor 1 in \"H\"): "
  };
  const Case cases[] = {
      {"give away a view another player controls", net::Encode(net::msg::TransferOwnership{crateId_, 1}),
       "transfer of view {crate} to actor 1 refused: not its controller (actor 2 is)"},
      {"give away a view to a player not in the room", net::Encode(net::msg::TransferOwnership{1, 9}),
       "transfer of view 1 to actor 9 refused: no such player in the room"},
      {"give away a view that does not exist", net::Encode(net::msg::TransferOwnership{own, 2}),
       "transfer of view {own} to actor 2 refused: no such view"},
      {"the master destroys another player's object", net::Encode(net::msg::Destroy{crateId_}),
       "destruction of object {crate} refused: not its controller"},
      {"stream as a view another player controls",
       net::Encode(net::msg::Stream{{{crateId_, {Variant(1), Variant(true), Variant("x"), Variant(VariantDict{})}}}}),
       "stream of view {crate} refused: not its controller"},
      {"call a view that does not exist", net::Encode(net::msg::Rpc{own, "Paint", net::RpcTarget::All, 0, {}}),
       "remote call \"Paint\" refused: no view {own} in the room"},
      {"instantiate with a view id of another player's range", net::Encode(instantiation(theirs)),
       "instantiation of \"Crate\" refused: view id {theirs} is not the sender's"},
      {"instantiate with a scene view id", net::Encode(instantiation(1)),
       "instantiation of \"Crate\" refused: view id 1 is not the sender's"},
      {"instantiate with the first id of its own range", net::Encode(instantiation(1 * net::kViewIdsPerActor)),
       "instantiation of \"Crate\" refused: view id 100000 is not the sender's"},
  };
  auto* crateOnB = CopyOf(*b_, crateId_);
  auto* probe = ProbeOf(crateOnB);
  ASSERT_TRUE(probe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    raw_->SendBytes(c.message);
    Frames(3);
    std::string logged = fmt::format(fmt::runtime(c.logged), fmt::arg("crate", crateId_), fmt::arg("own", own),
                                     fmt::arg("theirs", theirs));
    EXPECT_TRUE(log_->Contains("(actor 1 in \"H\"): " + logged, core::LogLevel::Warning)) << "expected: " << logged;
    EXPECT_FALSE(raw_->Closed()) << "a refusal is not a protocol error";
    // Nothing changed for the honest clients.
    for (Client* x : {a_, b_}) {
      engine::GameObject* copy = CopyOf(*x, crateId_);
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->GetComponent<net::NetworkView>()->OwnerActor(), 2);
      EXPECT_EQ(CopyOf(*x, theirs), nullptr);
      EXPECT_EQ(x->net().FindView(1)->OwnerActor(), net::kRoomActor);
    }
    EXPECT_EQ(probe->counter, ProbeOf(crate_)->counter) << "b's copy shows only what its owner streams";
    EXPECT_EQ(probe->label, ProbeOf(crate_)->label);
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_EQ(network_->server().ObjectCountOf("H"), 1u);
  }
  EXPECT_FALSE(b_->recorder.Saw("player- 2"));
}

TEST_F(HostileClientTest, APlayerSetsOnlyItsOwnPropertiesAndTheMasterDestroysRoomObjectsAndItsOwn) {
  raw_->Send(net::msg::SetPlayerProperties{VariantDict{{"PlayerSkin", Variant("Stolen")}}});
  Frames(3);
  for (Client* x : {a_, b_}) {
    EXPECT_EQ(x->net().FindPlayer(2)->customProperties.Find("PlayerSkin"), nullptr);
    EXPECT_EQ(x->net().FindPlayer(3)->customProperties.Find("PlayerSkin"), nullptr);
    ASSERT_TRUE(x->net().FindPlayer(1));
    EXPECT_NE(x->net().FindPlayer(1)->customProperties.Find("PlayerSkin"), nullptr) << "its own, seen by everyone";
  }
  // What the master may destroy: its room objects and its own objects.
  const int32_t roomObject = 1 * net::kViewIdsPerActor + 1, ownObject = 1 * net::kViewIdsPerActor + 2;
  raw_->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, true, {roomObject}, {0}, Variant()}});
  raw_->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {ownObject}, {0}, Variant()}});
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, roomObject) && CopyOf(*b_, ownObject); }));
  raw_->Send(net::msg::Destroy{roomObject});
  raw_->Send(net::msg::Destroy{ownObject});
  ASSERT_TRUE(RunUntil([&] { return !CopyOf(*b_, roomObject) && !CopyOf(*b_, ownObject); }));
  EXPECT_NE(CopyOf(*b_, crateId_), nullptr);
}

// A stream that passed is refused as soon as its sender no longer controls
// the view, whatever took the control away: the server does not look each
// view up again while control in the room stays as it was, and must notice
// every change.
TEST_F(HostileClientTest, AStreamThatPassedIsRefusedOnceTheSenderNoLongerControlsTheView) {
  const int32_t own = 1 * net::kViewIdsPerActor + 2, roomObject = 1 * net::kViewIdsPerActor + 3;
  raw_->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, false, {own}, {0}, Variant()}});
  raw_->Send(net::msg::Instantiate{{"Crate", {}, {}, 0, true, {roomObject}, {0}, Variant()}});
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, own) && CopyOf(*b_, roomObject); }));
  auto stream = [&](int32_t counter) {
    std::vector<net::msg::StreamEntry> entries;
    for (int32_t id : {own, roomObject})
      entries.push_back({id, {Variant(counter), Variant(true), Variant("x"), Variant(VariantDict{})}});
    raw_->Send(net::msg::Stream{entries});
  };
  struct Case {
    const char* what;
    std::function<void()> takeControl;
    int32_t view;  // the view whose control goes
  };
  const Case cases[] = {
      {"its own view given to another player", [&] { raw_->Send(net::msg::TransferOwnership{own, 2}); }, own},
      {"the master's role given to another player", [&] { raw_->Send(net::msg::SetMaster{2}); }, roomObject},
  };
  int32_t counter = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_->Clear();
    stream(++counter);
    ASSERT_TRUE(RunUntil([&] { return ProbeOf(CopyOf(*b_, c.view))->counter == counter; }));
    stream(++counter);  // the same views again, passed without a lookup
    ASSERT_TRUE(RunUntil([&] { return ProbeOf(CopyOf(*b_, c.view))->counter == counter; }));
    c.takeControl();
    Frames(3);
    stream(++counter);
    Frames(3);
    EXPECT_NE(ProbeOf(CopyOf(*b_, c.view))->counter, counter);
    EXPECT_TRUE(log_->Contains(fmt::format("stream of view {} refused: not its controller", c.view),
                               core::LogLevel::Warning));
    EXPECT_FALSE(raw_->Closed());
  }
}

// The server never sees a scene view's ownership option: a client that claims
// "Takeover" for one only asks its controller, whose copy knows the option.
TEST_F(HostileClientTest, AClaimedTakeoverOfASceneViewOnlyAsksItsController) {
  RawClient rogue(*network_);
  rogue.Greet("rogue");
  rogue.Send(net::msg::JoinRoom{"H"});
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("player+ 4"); }));
  rogue.Send(net::msg::RequestOwnership{1, net::OwnershipOption::Takeover});
  Frames(3);
  for (Client* x : {a_, b_}) EXPECT_EQ(x->net().FindView(1)->OwnerActor(), net::kRoomActor);
  net::msg::OwnershipRequested asked;
  ASSERT_TRUE(raw_->Last(asked)) << "the master controls the scene view";
  EXPECT_EQ(asked.viewId, 1);
  EXPECT_EQ(asked.requester, 4);
}

}  // namespace
}  // namespace nettest
