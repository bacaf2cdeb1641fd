// Remote calls and their targets, state streams, the transform synchroniser
// and paused dispatch.
#include "integration_net/NetFixture.h"

namespace nettest {
namespace {

using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::Vector3;

class CallsAndStreamsTest : public NetFixture {
 protected:
  // The session object (scene view 1) of a client.
  static Probe& Session(Client& c) { return *c.net().FindView(1)->gameObject().GetComponent<Probe>(); }
  std::vector<std::string> CallsOf(Client& c) { return Session(c).calls; }
};

TEST_F(CallsAndStreamsTest, EachCallTargetReachesExactlyTheRightClientsAndTheReceiverLearnsTheSender) {
  ThreeInARoom();
  using Send = std::function<void()>;
  struct Row {
    const char* what;
    Send send;
    std::vector<std::string> atA, atB, atC;
  };
  std::vector<Row> rows = {
      {"all from b", [&] { b_->net().FindView(1)->Rpc("Paint", net::RpcTarget::All, "red", 1); },
       {"Paint red 1 from 2"}, {"Paint red 1 from 2"}, {"Paint red 1 from 2"}},
      {"others from b", [&] { b_->net().FindView(1)->Rpc("Paint", net::RpcTarget::Others, "green", 2); },
       {"Paint green 2 from 2"}, {}, {"Paint green 2 from 2"}},
      {"master from c", [&] { c_->net().FindView(1)->Rpc("Ping", net::RpcTarget::Master); },
       {"Ping from 3"}, {}, {}},
      {"master from the master", [&] { a_->net().FindView(1)->Rpc("Ping", net::RpcTarget::Master); },
       {"Ping from 1"}, {}, {}},
      {"one player from a", [&] { a_->net().FindView(1)->RpcTo("Paint", 3, "blue", 4); },
       {}, {}, {"Paint blue 4 from 1"}},
      {"oneself", [&] { b_->net().FindView(1)->RpcTo("Ping", 2); },
       {}, {"Ping from 2"}, {}},
      {"all buffered from c", [&] { c_->net().FindView(1)->Rpc("Ping", net::RpcTarget::AllBuffered); },
       {"Ping from 3"}, {"Ping from 3"}, {"Ping from 3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (Client* x : {a_, b_, c_}) Session(*x).calls.clear();
    row.send();
    Frames(4);
    EXPECT_EQ(CallsOf(*a_), row.atA);
    EXPECT_EQ(CallsOf(*b_), row.atB);
    EXPECT_EQ(CallsOf(*c_), row.atC);
  }
}

TEST_F(CallsAndStreamsTest, CallsWithArgumentsOfTheWrongTypesAreNotMade) {
  ThreeInARoom();
  // "Paint" takes (text, int): a float where the int belongs is refused, not converted.
  b_->net().FindView(1)->Rpc("Paint", net::RpcTarget::Others, "red", 1.0f);
  b_->net().FindView(1)->Rpc("Paint", net::RpcTarget::Others, "red");
  b_->net().FindView(1)->Rpc("Unknown", net::RpcTarget::Others);
  Frames(4);
  EXPECT_TRUE(CallsOf(*a_).empty());
  EXPECT_TRUE(log_->Contains("argument 2 is float"));
  EXPECT_TRUE(log_->Contains("expected 2 arguments, got 1"));
  EXPECT_TRUE(log_->Contains("no handler for remote call \"Unknown\""));
}

TEST_F(CallsAndStreamsTest, AStateStreamIsReadInTheOrderWrittenAndAnUnchangedOneIsNotResent) {
  ThreeInARoom();
  engine::GameObject* crate = a_->net().Instantiate("FixedCrate", Vector3(), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  Probe* writer = ProbeOf(crate);
  writer->counter = 5;
  writer->flag = true;
  writer->label = "held";
  writer->extra = VariantDict{{"Transparent", Variant(true)}, {"Speed", Variant(2.5f)}};
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, id) && ProbeOf(CopyOf(*b_, id))->reads > 0; }));
  Probe* reader = ProbeOf(CopyOf(*b_, id));
  EXPECT_EQ(reader->counter, 5);
  EXPECT_TRUE(reader->flag);
  EXPECT_EQ(reader->label, "held");
  EXPECT_EQ(reader->extra, writer->extra);
  EXPECT_EQ(reader->readFailures, 0);
  EXPECT_EQ(writer->writes > 0, true);

  // Nothing changes for a second: the owner writes ten times, nobody reads.
  int readsBefore = reader->reads;
  int writesBefore = writer->writes;
  Frames(50);
  EXPECT_GE(writer->writes - writesBefore, 9);
  EXPECT_EQ(reader->reads, readsBefore);

  writer->counter = 6;
  ASSERT_TRUE(RunUntil([&] { return reader->counter == 6; }));
  EXPECT_EQ(reader->reads, readsBefore + 1);
  // The owner never reads its own stream; the serialization rate bounds the writes.
  EXPECT_EQ(writer->reads, 0);
}

// With refreshes on (as over UDP), a stream that stopped changing goes again
// at the next two refreshes, in case its last update was lost, and then no
// more: a room of objects at rest sends nothing.
TEST_F(CallsAndStreamsTest, AStreamThatStoppedChangingIsRefreshedTwiceThenNoMoreUntilItChanges) {
  ThreeInARoom();
  a_->net().settings().streamRefreshSeconds = 1;
  a_->net().settings().streamRestingRefreshSeconds = 0;
  engine::GameObject* crate = a_->net().Instantiate("FixedCrate", Vector3(), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  Probe* writer = ProbeOf(crate);
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, id) && ProbeOf(CopyOf(*b_, id))->reads > 0; }));
  Probe* reader = ProbeOf(CopyOf(*b_, id));
  for (int change = 1; change <= 2; ++change) {
    SCOPED_TRACE(change);
    writer->counter = change;
    ASSERT_TRUE(RunUntil([&] { return reader->counter == change; }));
    int reads = reader->reads;
    Frames(6 * 50);
    EXPECT_EQ(reader->reads - reads, 2) << "six seconds unchanged";
  }
}

// At rest a stream still goes once per resting period, so that a last update
// lost (or overtaken by an older one) on a lossy link is made good in the end.
TEST_F(CallsAndStreamsTest, AStreamAtRestStillGoesOncePerRestingPeriod) {
  ThreeInARoom();
  a_->net().settings().streamRefreshSeconds = 1;
  a_->net().settings().streamRestingRefreshSeconds = 5;
  engine::GameObject* crate = a_->net().Instantiate("FixedCrate", Vector3(), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  Probe* writer = ProbeOf(crate);
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, id) && ProbeOf(CopyOf(*b_, id))->reads > 0; }));
  Probe* reader = ProbeOf(CopyOf(*b_, id));
  writer->counter = 1;
  ASSERT_TRUE(RunUntil([&] { return reader->counter == 1; }));
  Frames(4 * 50);  // past the two quick refreshes
  // The copy goes wrong behind the stream's back, as after a lost update.
  reader->counter = 7;
  int reads = reader->reads;
  Frames(20 * 50);
  EXPECT_EQ(reader->counter, 1) << "mended by a resting refresh";
  EXPECT_EQ(reader->reads - reads, 4) << "one refresh per five seconds at rest";
}

TEST_F(CallsAndStreamsTest, OnlyTheControllerWritesAViewsStream) {
  ThreeInARoom();
  engine::GameObject* crate = a_->net().Instantiate("FixedCrate", Vector3(), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, id) && CopyOf(*c_, id) && ProbeOf(CopyOf(*b_, id))->reads > 0; }));
  Probe* atB = ProbeOf(CopyOf(*b_, id));
  Probe* atC = ProbeOf(CopyOf(*c_, id));
  int before = atB->reads;
  atC->counter = 99;  // c's copy changes, but c does not control the view
  Frames(20);
  EXPECT_EQ(atC->writes, 0);
  EXPECT_EQ(atB->reads, before);
  EXPECT_NE(atB->counter, 99);
}

TEST_F(CallsAndStreamsTest, TransformSyncReadersMoveTowardTheStreamedPoseAndRestThere) {
  ThreeInARoom();
  engine::GameObject* crate = a_->net().Instantiate("Crate", Vector3(0, 0, 0), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, id) && ProbeOf(CopyOf(*b_, id))->reads > 0; }));
  engine::GameObject* copy = CopyOf(*b_, id);

  crate->transform().SetPosition(Vector3(2, 0, 0));
  crate->transform().SetRotation(Quaternion::Euler(0, 90, 0));
  auto* sync = copy->GetComponent<net::TransformSync>();
  ASSERT_TRUE(RunUntil([&] { return sync->targetPosition() == Vector3(2, 0, 0); }));
  // Moving, not jumping: the copy is on its way, then arrives within an interval.
  float first = copy->transform().position().x;
  EXPECT_LT(first, 2.0f);
  Frames(6);
  EXPECT_NEAR(copy->transform().position().x, 2.0f, 1e-4f);
  EXPECT_LT(Quaternion::Angle(copy->transform().rotation(), Quaternion::Euler(0, 90, 0)), 0.01f);

  // There, the copy is left alone (setting the same pose would count as a
  // move, for physics among others), until something else moves it.
  uint64_t stamp = copy->transform().changeStamp();
  Frames(20);
  EXPECT_EQ(copy->transform().changeStamp(), stamp);
  copy->transform().SetPosition(Vector3(2.5f, 0, 0));
  Frames(6);
  EXPECT_NEAR(copy->transform().position().x, 2.0f, 1e-4f);
  stamp = copy->transform().changeStamp();
  Frames(5);
  EXPECT_EQ(copy->transform().changeStamp(), stamp);

  // A jump farther than the teleport distance is taken at once.
  crate->transform().SetPosition(Vector3(100, 0, 0));
  ASSERT_TRUE(RunUntil([&] { return sync->targetPosition() == Vector3(100, 0, 0); }));
  EXPECT_EQ(copy->transform().position(), Vector3(100, 0, 0));
}

TEST_F(CallsAndStreamsTest, TransformSyncWritersHoldThePoseSentLastWithinTheSendThresholds) {
  engine::Engine& e = *AddClient("solo").engine;
  auto& sync = e.CreateGameObject("Body").AddComponent<net::TransformSync>();
  sync.sendDistance = 0.001f;
  sync.sendAngle = 0.1f;
  auto written = [&] {
    net::StateStream stream;
    sync.OnSerializeNetwork(stream, net::MessageInfo{});
    return std::pair{stream.written().at(0).Get<Vector3>(), stream.written().at(1).Get<Quaternion>()};
  };
  struct Step {
    const char* what;
    Vector3 position;
    float yaw;
    Vector3 sent;
    float sentYaw;
  };
  const Step steps[] = {
      {"the first pose", {1, 0, 0}, 0, {1, 0, 0}, 0},
      {"a creep below 1 mm", {1, 0, 0.0006f}, 0, {1, 0, 0}, 0},
      {"creeps add up against the pose sent", {1, 0, 0.0012f}, 0, {1, 0, 0.0012f}, 0},
      {"a turn below 0.1 degrees", {1, 0, 0.0012f}, 0.05f, {1, 0, 0.0012f}, 0},
      {"a real turn", {1, 0, 0.0012f}, 5, {1, 0, 0.0012f}, 5},
      {"a step", {2, 0, 0}, 5, {2, 0, 0}, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    sync.transform().SetPosition(s.position);
    sync.transform().SetRotation(Quaternion::Euler(0, s.yaw, 0));
    auto [position, rotation] = written();
    EXPECT_LT(Vector3::Distance(position, s.sent), 1e-6f);
    EXPECT_LT(Quaternion::Angle(rotation, Quaternion::Euler(0, s.sentYaw, 0)), 1e-3f);
  }
}

TEST_F(CallsAndStreamsTest, NothingIsHandledWhileDispatchIsPausedAndNothingIsLost) {
  ThreeInARoom();
  b_->net().SetDispatchPaused(true);
  a_->net().FindView(1)->Rpc("Paint", net::RpcTarget::Others, "one", 1);
  engine::GameObject* crate = a_->net().Instantiate("Crate", Vector3(), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  crate->GetComponent<net::NetworkView>()->Rpc("Paint", net::RpcTarget::Others, "two", 2);
  a_->net().FindView(1)->Rpc("Paint", net::RpcTarget::Others, "three", 3);
  ASSERT_TRUE(a_->net().SetRoomProperties(VariantDict{{"k", Variant(1)}}));
  Frames(10);
  EXPECT_TRUE(CallsOf(*b_).empty());
  EXPECT_EQ(CopyOf(*b_, id), nullptr);
  EXPECT_FALSE(b_->net().CurrentRoom()->customProperties.Contains("k"));
  EXPECT_EQ(CallsOf(*c_).size(), 2u);

  b_->net().SetDispatchPaused(false);
  Frames(1);
  EXPECT_EQ(CallsOf(*b_), (std::vector<std::string>{"Paint one 1 from 1", "Paint three 3 from 1"}));
  ASSERT_NE(CopyOf(*b_, id), nullptr);
  EXPECT_EQ(ProbeOf(CopyOf(*b_, id))->calls, (std::vector<std::string>{"Paint two 2 from 1"}));
  EXPECT_TRUE(b_->net().CurrentRoom()->customProperties.Contains("k"));
}

}  // namespace
}  // namespace nettest
