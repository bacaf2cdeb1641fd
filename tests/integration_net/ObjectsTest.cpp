// Network instantiation, room objects, destruction, late joiners and the
// clean-up after a leaving player.
#include "integration_net/NetFixture.h"

namespace nettest {
namespace {

using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::VariantList;
using core::Vector3;

// The tests lean on traits of the templates in the test data: "Crate" carries a view and a Probe,
// "Car" has a second view on its child "Wheel", and "Plain" has no view. Changing those assets
// changes what is tested here.
class ObjectsTest : public NetFixture {};

TEST_F(ObjectsTest, InstantiationReachesEveryClientWithItsDataOwnerAndPose) {
  ThreeInARoom();
  VariantList data{VariantDict{{"Mode", Variant(2)}, {"Time", Variant(1.5f)}, {"Text", Variant("hi")}}};
  engine::GameObject* crate = b_->net().Instantiate("Crate", Vector3(1, 2, 3), Quaternion::Euler(0, 90, 0), 0, data);
  ASSERT_NE(crate, nullptr);
  auto* view = crate->GetComponent<net::NetworkView>();
  // Each actor numbers its views from its own block. With a block of 1000, b as actor 2 would get
  // 2 * 1000 + 1 = 2001 for its first view.
  EXPECT_EQ(view->ViewID(), 2 * net::kViewIdsPerActor + 1);
  EXPECT_TRUE(view->IsMine());
  EXPECT_EQ(view->OwnerActor(), 2);

  for (Client* x : {a_, c_}) {
    // The creator has its object as soon as Instantiate returns; the other clients get theirs some
    // frames later.
    ASSERT_TRUE(RunUntil([&] { return CopyOf(*x, view->ViewID()) != nullptr; }));
    engine::GameObject* copy = CopyOf(*x, view->ViewID());
    auto* v = copy->GetComponent<net::NetworkView>();
    EXPECT_EQ(copy->name(), "Crate(Clone)");
    EXPECT_FALSE(v->IsMine());
    EXPECT_EQ(v->OwnerActor(), 2);
    EXPECT_EQ(v->Controller()->nickname, "b");
    EXPECT_EQ(v->TemplateName(), "Crate");
    // An exact zero is fair here because 1, 2 and 3 have exact float values, so sending them must
    // not change them.
    EXPECT_EQ(Vector3::Distance(copy->transform().position(), Vector3(1, 2, 3)), 0.0f);
    ASSERT_NE(v->InstantiationData(), nullptr);
    EXPECT_EQ(*v->InstantiationData(), data);  // exact types: Mode stays an int, Time a float
    const auto& dict = (*v->InstantiationData())[0].Get<VariantDict>();
    EXPECT_TRUE(dict.Find("Mode")->Is<int32_t>());
    EXPECT_TRUE(dict.Find("Time")->Is<float>());
  }

  // Objects without instantiation data carry none.
  engine::GameObject* plain = a_->net().Instantiate("FixedCrate", Vector3(), Quaternion());
  int32_t plainId = plain->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*c_, plainId) != nullptr; }));
  // The accessor gives a null pointer, not a pointer to an empty list, so callers must check
  // before they dereference it.
  EXPECT_EQ(CopyOf(*c_, plainId)->GetComponent<net::NetworkView>()->InstantiationData(), nullptr);
}

TEST_F(ObjectsTest, EveryViewOfAHierarchyGetsItsOwnIdOnEveryClient) {
  ThreeInARoom();
  engine::GameObject* car = c_->net().Instantiate("Car", Vector3(), Quaternion());
  auto views = car->GetComponentsInChildren<net::NetworkView>();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_NE(views[0]->ViewID(), views[1]->ViewID());
  // Looks for the child's view, not the root's, to show that ids below the root also match on
  // another client. This relies on views[1] being the one on "Wheel".
  ASSERT_TRUE(RunUntil([&] { return a_->net().FindView(views[1]->ViewID()) != nullptr; }));
  EXPECT_EQ(a_->net().FindView(views[1]->ViewID())->gameObject().name(), "Wheel");
}

TEST_F(ObjectsTest, RoomObjectsAreMadeOnlyByTheMasterAndControlledByIt) {
  ThreeInARoom();
  // The refusal shows at once as a null result, with no frames run in between.
  EXPECT_EQ(b_->net().InstantiateRoomObject("Crate", Vector3(), Quaternion()), nullptr);
  engine::GameObject* prop = a_->net().InstantiateRoomObject("Crate", Vector3(), Quaternion());
  ASSERT_NE(prop, nullptr);
  auto* view = prop->GetComponent<net::NetworkView>();
  EXPECT_TRUE(view->IsRoomObject());
  // Owner and controller differ for room objects: the owner is the room itself, while the master,
  // actor 1, controls the object and so sees IsMine as true.
  EXPECT_EQ(view->OwnerActor(), net::kRoomActor);
  EXPECT_TRUE(view->IsMine());
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, view->ViewID()) != nullptr; }));
  EXPECT_EQ(CopyOf(*b_, view->ViewID())->GetComponent<net::NetworkView>()->ControllerActor(), 1);
  // One object, not two: b's refused attempt left nothing on the server.
  EXPECT_EQ(network_->server().ObjectCountOf("R"), 1u);
}

TEST_F(ObjectsTest, NetworkDestructionRemovesTheObjectEverywhereAndOnlyItsControllerMayDoIt) {
  ThreeInARoom();
  engine::GameObject* crate = b_->net().Instantiate("Crate", Vector3(), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  // Both copies must exist first, or the later check that they are gone would also pass for an
  // object that never arrived.
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*a_, id) && CopyOf(*c_, id); }));

  EXPECT_FALSE(c_->net().Destroy(*CopyOf(*c_, id)));
  ASSERT_TRUE(b_->net().Destroy(*crate));
  ASSERT_TRUE(RunUntil([&] { return !CopyOf(*a_, id) && !CopyOf(*b_, id) && !CopyOf(*c_, id); }));
  EXPECT_EQ(network_->server().ObjectCountOf("R"), 0u);

  // A destroyed object is not handed to late joiners.
  Client& late = AddClient("late");
  Connect(late);
  JoinRoom(late, "R");
  // That something does not arrive cannot be waited for with RunUntil, so a few frames are given
  // for it to show up.
  Frames(3);
  EXPECT_EQ(CopyOf(late, id), nullptr);
}

TEST_F(ObjectsTest, LateJoinerGetsObjectsWithTheirDataThePropertiesAndTheBufferedCalls) {
  Client& a = AddClient("a");
  LoadGame(a);
  Connect(a);
  CreateRoom(a, "R", {});
  VariantList data{VariantDict{{"Prop name", Variant("Crate")}, {"Time", Variant(3)}}};
  engine::GameObject* crate = a.net().InstantiateRoomObject("Crate", Vector3(4, 0, 0), Quaternion(), 0, data);
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  auto* view = crate->GetComponent<net::NetworkView>();
  view->Rpc("Paint", net::RpcTarget::AllBuffered, "red", 3);
  view->Rpc("Paint", net::RpcTarget::All, "blue", 9);  // not buffered: gone for late joiners
  // Not run on a itself, but kept for those who join later. It targets the scene's view 1, which
  // the late joiner has only after loading the scene.
  a.net().FindView(1)->Rpc("Ping", net::RpcTarget::OthersBuffered);
  ASSERT_TRUE(a.net().SetRoomProperties(VariantDict{{"Map", Variant("Desert")}}));
  Frames(3);
  EXPECT_EQ(ProbeOf(crate)->calls, (std::vector<std::string>{"Paint red 3 from 1", "Paint blue 9 from 1"}));
  // Two calls are kept, "Paint red" and the "Ping"; "Paint blue" went to All without buffering.
  EXPECT_EQ(network_->server().BufferedCallCountOf("R"), 2u);

  Client& late = AddClient("late");
  Connect(late);
  // The late joiner pauses dispatch when it has joined and loads its scene
  // (as the map loader does), and still gets everything, in order.
  struct PauseOnJoin : net::NetworkCallbacks {
    NetworkClient* client = nullptr;
    // Pausing inside the callback holds back what follows the join, so the buffered "Ping" is
    // dispatched only once the scene with view 1 is loaded.
    void OnRoomJoined() override { client->SetDispatchPaused(true); }
  } pauser;
  pauser.client = &late.net();
  late.net().AddCallbackTarget(&pauser);
  ASSERT_TRUE(late.net().JoinRoom("R"));
  ASSERT_TRUE(RunUntil([&] { return late.recorder.Saw("joined"); }));
  // The pauser is a local of this test, while the client lives until TearDown, so its pointer is
  // taken out again.
  late.net().RemoveCallbackTarget(&pauser);
  LoadGame(late);
  Frames(3);
  // Three frames have passed and the crate is still absent, so the pause really holds messages
  // back.
  EXPECT_EQ(CopyOf(late, id), nullptr);
  late.net().SetDispatchPaused(false);
  ASSERT_TRUE(RunUntil([&] { return CopyOf(late, id) != nullptr; }));

  engine::GameObject* copy = CopyOf(late, id);
  EXPECT_EQ(*copy->GetComponent<net::NetworkView>()->InstantiationData(), data);
  // The replayed call keeps its first sender, actor 1, and runs once.
  EXPECT_EQ(ProbeOf(copy)->calls, (std::vector<std::string>{"Paint red 3 from 1"}));
  EXPECT_EQ(ProbeOf(&late.net().FindView(1)->gameObject())->calls, (std::vector<std::string>{"Ping from 1"}));
  EXPECT_EQ(*late.net().CurrentRoom()->customProperties.Find("Map"), Variant("Desert"));
  // The current stream state arrives as well, though nothing changed.
  ProbeOf(crate)->counter = 41;
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(copy)->counter == 41; }));
}

TEST_F(ObjectsTest, LeavingPlayersObjectsVanishEverywhereWhileRoomObjectsStayUnderTheNewMaster) {
  ThreeInARoom();
  engine::GameObject* roomProp = a_->net().InstantiateRoomObject("Crate", Vector3(), Quaternion());
  engine::GameObject* own = a_->net().Instantiate("Crate", Vector3(), Quaternion());
  int32_t roomId = roomProp->GetComponent<net::NetworkView>()->ViewID();
  int32_t ownId = own->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*b_, roomId) && CopyOf(*c_, ownId); }));

  a_->net().LeaveRoom();
  ASSERT_TRUE(RunUntil([&] { return b_->recorder.Saw("player- 1") && c_->recorder.Saw("player- 1"); }));
  Frames(1);
  for (Client* x : {b_, c_}) {
    EXPECT_EQ(CopyOf(*x, ownId), nullptr) << x->engine->name();
    ASSERT_NE(CopyOf(*x, roomId), nullptr) << x->engine->name();
    // With actor 1 gone, b as actor 2 is the new master, and control of room objects follows that
    // role on both remaining clients.
    EXPECT_EQ(CopyOf(*x, roomId)->GetComponent<net::NetworkView>()->ControllerActor(), 2);
  }
  EXPECT_TRUE(b_->net().IsMasterClient());
  EXPECT_TRUE(CopyOf(*b_, roomId)->GetComponent<net::NetworkView>()->IsMine());
  EXPECT_TRUE(b_->recorder.Saw("master 2"));
  // The leaver's copies went with its room.
  Frames(1);
  EXPECT_EQ(a_->net().FindView(roomId), nullptr);
  // Of the two objects a made, the server keeps only the room object.
  EXPECT_EQ(network_->server().ObjectCountOf("R"), 1u);
}

TEST_F(ObjectsTest, AnOwnerWhoLeavesGivesTakenOverRoomObjectsBackToTheRoom) {
  ThreeInARoom();
  engine::GameObject* roomProp = a_->net().InstantiateRoomObject("Crate", Vector3(), Quaternion());
  int32_t id = roomProp->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(*c_, id) != nullptr; }));
  // A request for a "Crate" is granted without its controller acting, so the test only waits until
  // a's view names actor 3 as owner.
  CopyOf(*c_, id)->GetComponent<net::NetworkView>()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return roomProp->GetComponent<net::NetworkView>()->OwnerActor() == 3; }));

  c_->net().Disconnect();
  ASSERT_TRUE(RunUntil([&] { return a_->recorder.Saw("player- 3"); }));
  // Ownership falls back to the room, not to actor 1. The view is a's again only because a is the
  // master.
  EXPECT_EQ(roomProp->GetComponent<net::NetworkView>()->OwnerActor(), net::kRoomActor);
  EXPECT_TRUE(roomProp->GetComponent<net::NetworkView>()->IsMine());
  EXPECT_TRUE(a_->recorder.Saw("transferred " + std::to_string(id) + " from 3 to 0"));
  // The callback order lets a prop free itself: ownership first, then the departure.
  auto& ev = a_->recorder.events;
  auto transferred = std::find(ev.begin(), ev.end(), "transferred " + std::to_string(id) + " from 3 to 0");
  auto left = std::find(ev.begin(), ev.end(), "player- 3");
  // Both lines were found by the checks above, so neither iterator is end() and comparing them
  // compares their order in the recording.
  EXPECT_LT(transferred, left);
}

TEST_F(ObjectsTest, ARoomWithoutCleanUpKeepsALeaversObjects) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  Connect(a);
  Connect(b);
  net::RoomOptions keep;
  // With this off, b's crate outlives b's stay in the room. ThreeInARoom is not used because it
  // creates its room with default options.
  keep.cleanupCacheOnLeave = false;
  CreateRoom(a, "Keep", keep);
  JoinRoom(b, "Keep");
  engine::GameObject* crate = b.net().Instantiate("Crate", Vector3(), Quaternion());
  int32_t id = crate->GetComponent<net::NetworkView>()->ViewID();
  ASSERT_TRUE(RunUntil([&] { return CopyOf(a, id) != nullptr; }));
  b.net().LeaveRoom();
  ASSERT_TRUE(RunUntil([&] { return a.recorder.Saw("player- 2"); }));
  Frames(1);
  ASSERT_NE(CopyOf(a, id), nullptr);
  // The crate's owner has left, so control passes to a, the master.
  EXPECT_TRUE(CopyOf(a, id)->GetComponent<net::NetworkView>()->IsMine());
}

// Covers three refusals, each giving a null result: no room, a template without a view, and an
// unknown template name. The log collects lines for the whole test, but the two texts checked
// differ, so one refusal cannot satisfy the other's check.
TEST_F(ObjectsTest, InstantiatingOutsideARoomOrATemplateWithoutAViewIsRefused) {
  Client& a = AddClient("a");
  Connect(a);
  EXPECT_EQ(a.net().Instantiate("Crate", Vector3(), Quaternion()), nullptr);
  EXPECT_TRUE(log_->Contains("not in a room"));
  CreateRoom(a, "R", {});
  EXPECT_EQ(a.net().Instantiate("Plain", Vector3(), Quaternion()), nullptr);
  EXPECT_TRUE(log_->Contains("has no network view"));
  EXPECT_EQ(a.net().Instantiate("NoSuchTemplate", Vector3(), Quaternion()), nullptr);
}

}  // namespace
}  // namespace nettest
