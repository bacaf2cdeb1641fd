/*
 * Drives room and player properties, and the takeover of networked objects, through clients that
 * are stepped frame by frame. The property tests write through one client's engine and read back
 * through the same engine or another one, waiting with RunUntil because a connected client's write
 * becomes visible only after the server has applied it. Offline clients cover the reads that must
 * fall back to a default. The takeover tests run GameExtensions::ChangeOwner as a routine on a
 * Host component and count its two callbacks in an Outcome.
 */
#include <gtest/gtest.h>

#include "NetFixture.h"
#include "foundation/GameExtensions.h"
#include "foundation/NetworkProperties.h"
#include "foundation/PropertiesKeys.h"

using namespace platform::engine;
using platform::core::LogLevel;
using platform::core::Variant;
using platform::core::VariantDict;

namespace {

using PropertiesTest = NetTest;

TEST_F(PropertiesTest, OfflineEveryReadGivesItsDefaultAndRoomWritesAreDropped) {
  Client& solo = Offline("solo");
  Engine& e = *solo.engine;
  ASSERT_TRUE(solo.net->InRoom());
  EXPECT_TRUE(NetworkProperties::GetRoomCustomProperty(e, PropertiesKeys::PvP, true));
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(e, PropertiesKeys::MaxProps, 1000), 1000);
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(e, PropertiesKeys::PropCount, 0), 0);
  // The caller passes no default here: offline the map name falls back to "Track", and the private
  // mode check below to true.
  EXPECT_EQ(NetworkProperties::GetCurrentMapName(e), "Track");
  EXPECT_TRUE(GameExtensions::IsPrivateMode(e));

  NetworkProperties::SetRoomCustomProperty(e, PropertiesKeys::PropCount, int32_t(7));
  NetworkProperties::SetRoomCustomProperty(e, PropertiesKeys::Map, "Desert");
  // Two frames give a queued write time to arrive, so the checks below show a dropped write and
  // not merely a late one.
  Tick();
  Tick();
  // Looks into the room's own dictionary, because the helper would give the default offline even
  // if the value had been stored.
  EXPECT_FALSE(solo.net->CurrentRoom()->customProperties.Contains(PropertiesKeys::PropCount));
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(e, PropertiesKeys::PropCount, 0), 0);
  EXPECT_EQ(NetworkProperties::GetCurrentMapName(e), "Track");

  // Player writes still reach the local player; reads stay at their defaults.
  NetworkProperties::SetCustomProperty(e, solo.net->LocalPlayer(), PropertiesKeys::IsCreator, true);
  Tick();
  Tick();
  const auto* stored = solo.net->LocalPlayer().customProperties.Find(PropertiesKeys::IsCreator);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, Variant(true));
  // The value true was just found on the player, yet the offline read gives the default false, and
  // CreatorOnServer follows suit.
  EXPECT_FALSE(NetworkProperties::GetCustomProperty(e, solo.net->LocalPlayer(), PropertiesKeys::IsCreator, false));
  EXPECT_FALSE(GameExtensions::CreatorOnServer(e));
}

TEST_F(PropertiesTest, PropertyWrittenByOneClientIsReadByAnotherOnceTheServerAppliedIt) {
  Client& a = Connect("a");
  Client& b = Connect("b");
  // PropCount is left out on purpose, so that a key missing from a connected room is seen to give
  // the default too.
  CreateRoom(a, "Room", VariantDict{{"Map", "Desert"}, {"GameMode", "Sandbox"}, {"PvP", false}, {"MaxProps", int32_t(300)}});
  JoinRoom(b, "Room");

  EXPECT_EQ(NetworkProperties::GetCurrentMapName(*b.engine), "Desert");
  // Each default differs from the stored value (true against false, 1000 against 300), so a silent
  // fallback would fail here.
  EXPECT_FALSE(NetworkProperties::GetRoomCustomProperty(*b.engine, PropertiesKeys::PvP, true));
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(*b.engine, PropertiesKeys::MaxProps, 1000), 300);
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(*b.engine, PropertiesKeys::PropCount, 0), 0);

  // The writer's own copy changes only when the server has applied the update.
  NetworkProperties::SetRoomCustomProperty(*a.engine, PropertiesKeys::PropCount, int32_t(3));
  // No frame has run since the write, so the read still gives the default 0.
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(*a.engine, PropertiesKeys::PropCount, 0), 0);
  EXPECT_TRUE(RunUntil([&] {
    return NetworkProperties::GetRoomCustomProperty(*b.engine, PropertiesKeys::PropCount, 0) == 3;
  }));
  EXPECT_TRUE(RunUntil([&] {
    return NetworkProperties::GetRoomCustomProperty(*a.engine, PropertiesKeys::PropCount, 0) == 3;
  }));

  // Player properties: each client writes its own, every client reads them.
  NetworkProperties::SetCustomProperty(*b.engine, b.net->LocalPlayer(), PropertiesKeys::PlayerSkin, "Prisoner");
  // The actor number is what identifies b on the other client, which has its own player object for
  // it.
  int32_t bActor = b.net->LocalActor();
  // Looks the player up anew at each poll, so no pointer is held from one frame to the next.
  auto skinOfBOnA = [&] {
    const auto* player = a.net->FindPlayer(bActor);
    return player ? NetworkProperties::GetCustomProperty(*a.engine, *player, PropertiesKeys::PlayerSkin, "")
                  : std::string();
  };
  EXPECT_TRUE(RunUntil([&] { return skinOfBOnA() == "Prisoner"; }));
  const auto* aOnB = b.net->FindPlayer(a.net->LocalActor());
  ASSERT_TRUE(aOnB);
  EXPECT_EQ(NetworkProperties::GetCustomProperty(*b.engine, *aOnB, PropertiesKeys::PhysicGunColor, "Blue"), "Blue");

  // Another player's properties are not this client's to set.
  NetworkProperties::SetCustomProperty(*b.engine, *aOnB, PropertiesKeys::PhysicGunColor, "Red");
  EXPECT_TRUE(log_->Contains("a client sets only its own", LogLevel::Error));
  // Waiting for something not to happen needs a fixed number of frames: had the refused "Red" been
  // sent after all, it would have time to show up on a's side.
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(NetworkProperties::GetCustomProperty(*a.engine, a.net->LocalPlayer(), PropertiesKeys::PhysicGunColor, "Blue"),
            "Blue");
}

TEST_F(PropertiesTest, WronglyTypedValueIsReportedAndGivesTheDefault) {
  Client& a = Connect("a");
  // The room accepts both values as they are; the mismatch is found on reading, when the stored
  // type is compared with the type asked for.
  CreateRoom(a, "Typed", VariantDict{{"MaxProps", "lots"}, {"PvP", int32_t(1)}});
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(*a.engine, PropertiesKeys::MaxProps, 1000), 1000);
  EXPECT_TRUE(log_->Contains("Room property \"MaxProps\" holds", LogLevel::Error));
  // An integer 1 converted to a boolean would also give true, so it is the log line that tells a
  // refusal from a conversion.
  EXPECT_TRUE(NetworkProperties::GetRoomCustomProperty(*a.engine, PropertiesKeys::PvP, true));
  EXPECT_TRUE(log_->Contains("Room property \"PvP\" holds", LogLevel::Error));
}

TEST_F(PropertiesTest, PrivateModeFollowsTheGameModeText) {
  struct Case {
    const char* room;
    Variant gameMode;  // null: no "GameMode" key
    bool isPrivate;
  };
  // Only the exact text "Private" counts: the lower-case spelling, a missing key and a number all
  // give false while connected.
  const Case cases[] = {{"private", "Private", true}, {"public", "Sandbox", false}, {"lower", "private", false},
                        {"absent", Variant(), false},  {"number", int32_t(1), false}};
  Client& c = Connect("player");
  for (const Case& tc : cases) {
    VariantDict properties;
    if (!tc.gameMode.IsNull()) properties.Set(PropertiesKeys::GameMode, tc.gameMode);
    CreateRoom(c, tc.room, properties);
    EXPECT_EQ(GameExtensions::IsPrivateMode(*c.engine), tc.isPrivate) << tc.room;
    // One client serves all the cases, so it must be out of the room and back at the master before
    // it can create the next one.
    ASSERT_TRUE(c.net->LeaveRoom());
    ASSERT_TRUE(RunUntil([&] { return !c.net->InRoom() && c.net->state() == platform::net::ClientState::ConnectedToMaster; }));
  }
  EXPECT_TRUE(log_->Contains("Room property \"GameMode\" holds", LogLevel::Error));
  // With no "GameMode" to read, offline play counts as private, unlike the connected "absent" case
  // above.
  Client& solo = Offline("solo");
  EXPECT_TRUE(GameExtensions::IsPrivateMode(*solo.engine));
}

TEST_F(PropertiesTest, CreatorOnServerLooksAtEveryPlayer) {
  Client& a = Connect("a");
  Client& b = Connect("b");
  CreateRoom(a, "Room");
  JoinRoom(b, "Room");
  EXPECT_FALSE(GameExtensions::CreatorOnServer(*a.engine));
  // A mark that is present but false must count as no mark; a check for the key alone would answer
  // true here.
  NetworkProperties::SetCustomProperty(*a.engine, a.net->LocalPlayer(), PropertiesKeys::IsCreator, false);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_FALSE(GameExtensions::CreatorOnServer(*b.engine));

  // Only the local player marked.
  NetworkProperties::SetCustomProperty(*a.engine, a.net->LocalPlayer(), PropertiesKeys::IsCreator, true);
  EXPECT_TRUE(RunUntil([&] { return GameExtensions::CreatorOnServer(*a.engine); }));
  // The other client sees the mark on a player that is not its own.
  EXPECT_TRUE(RunUntil([&] { return GameExtensions::CreatorOnServer(*b.engine); }));
}

// --- ownership takeover -------------------------------------------------------------

class Host : public Component {};

// Counts calls instead of setting flags, so that a callback run twice, or both callbacks run, is
// noticed.
struct Outcome {
  int successes = 0;
  int failures = 0;
};

// Both callbacks hold a reference to the outcome, so it must outlive the routine.
Routine StartChangeOwner(GameObject& object, Outcome& outcome) {
  return GameExtensions::ChangeOwner(object, [&] { ++outcome.successes; }, [&] { ++outcome.failures; });
}

// Puts a, who creates the room, and b into one room and gives each engine a Host to run routines
// on. Objects are spawned by a, so a takeover is started on b's copy and on b's host.
class ChangeOwnerTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // The address is kept while a second client is added, so this relies on Connect returning
    // references that stay valid.
    a_ = &Connect("a");
    b_ = &Connect("b");
    CreateRoom(*a_, "Room");
    JoinRoom(*b_, "Room");
    // The host is separate from the object being taken over, so the routine still has a living
    // owner when that object is destroyed.
    hostA_ = &a_->engine->CreateGameObject("host").AddComponent<Host>();
    hostB_ = &b_->engine->CreateGameObject("host").AddComponent<Host>();
  }
  // A's object, as B's copy once it exists there.
  std::pair<GameObject*, GameObject*> Spawn(const char* templateName) {
    GameObject* mine = a_->net->Instantiate(templateName, {}, platform::core::Quaternion::identity());
    EXPECT_TRUE(mine);
    // The view id is shared by both clients and is the link from a's object to b's copy.
    int32_t id = mine->GetComponent<platform::net::NetworkView>()->ViewID();
    EXPECT_TRUE(RunUntil([&] { return b_->net->FindView(id) != nullptr; }));
    auto* theirs = b_->net->FindView(id);
    // The second pointer is null if the copy never arrived; tests that use it assert on it first.
    return {mine, theirs ? &theirs->gameObject() : nullptr};
  }
  Client* a_ = nullptr;
  Client* b_ = nullptr;
  Host* hostA_ = nullptr;
  Host* hostB_ = nullptr;
};

TEST_F(ChangeOwnerTest, AnObjectAlreadyOwnedSucceedsAtOnceWithoutARequest) {
  auto [mine, theirs] = Spawn("FixedBox");
  Outcome outcome;
  hostA_->StartRoutine(StartChangeOwner(*mine, outcome));
  EXPECT_EQ(outcome.successes, 1);  // in the same frame: no wait at all
  EXPECT_EQ(outcome.failures, 0);
  // Runs on for a while to catch a second callback that comes late.
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.failures, 0);
}

TEST_F(ChangeOwnerTest, TakeoverRequestIsGrantedWithinTheSecond) {
  auto [mine, theirs] = Spawn("Box");
  ASSERT_TRUE(theirs);
  Outcome outcome;
  hostB_->StartRoutine(StartChangeOwner(*theirs, outcome));
  EXPECT_EQ(outcome.successes + outcome.failures, 0);  // waits for the service
  int frames = 0;
  // The cap of 100 frames ends the loop if neither callback ever runs; the check below then asks
  // for fewer than 50.
  while (outcome.successes + outcome.failures == 0 && frames < 100) {
    Tick();
    ++frames;
  }
  EXPECT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.failures, 0);
  EXPECT_LT(frames, 50);
  auto* view = theirs->GetComponent<platform::net::NetworkView>();
  EXPECT_TRUE(view->IsMine());
  // The change of owner may reach a later than b, so a's side is polled.
  EXPECT_TRUE(RunUntil([&] { return !mine->GetComponent<platform::net::NetworkView>()->IsMine(); }));
  EXPECT_EQ(mine->GetComponent<platform::net::NetworkView>()->OwnerActor(), b_->net->LocalActor());
}

TEST_F(ChangeOwnerTest, RefusedRequestFailsAfterAboutOneSecond) {
  auto [mine, theirs] = Spawn("FixedBox");
  ASSERT_TRUE(theirs);
  Outcome outcome;
  hostB_->StartRoutine(StartChangeOwner(*theirs, outcome));
  // Waiting is measured on b's engine clock, not on the wall clock, and the loop gives up after
  // three seconds of it.
  double started = b_->engine->time().time;
  while (outcome.successes + outcome.failures == 0 && b_->engine->time().time - started < 3) Tick();
  double waited = b_->engine->time().time - started;
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.successes, 0);
  // The lower bound tolerates rounding in the summed frame times, the upper one a few frames
  // beyond the second.
  EXPECT_GE(waited, 0.99);
  EXPECT_LE(waited, 1.1);
  EXPECT_FALSE(theirs->GetComponent<platform::net::NetworkView>()->IsMine());
  EXPECT_TRUE(mine->GetComponent<platform::net::NetworkView>()->IsMine());
}

TEST_F(ChangeOwnerTest, ObjectWithoutNetworkViewFailsAtOnce) {
  GameObject& plain = b_->engine->CreateGameObject("Lamp");
  Outcome outcome;
  hostB_->StartRoutine(StartChangeOwner(plain, outcome));
  // No frame has run yet: the failure is reported while the routine is being started.
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.successes, 0);
  EXPECT_TRUE(log_->Contains("\"Lamp\" has no network view", LogLevel::Error));
}

TEST_F(ChangeOwnerTest, ObjectDestroyedWhileWaitingFails) {
  auto [mine, theirs] = Spawn("FixedBox");
  ASSERT_TRUE(theirs);
  Outcome outcome;
  // Requests for a "FixedBox" are refused, so no grant can end the wait before a destroys the
  // object.
  hostB_->StartRoutine(StartChangeOwner(*theirs, outcome));
  ASSERT_TRUE(a_->net->Destroy(*mine));
  // From here on b's copy may be gone, so only the outcome is looked at and neither pointer is
  // used again.
  EXPECT_TRUE(RunUntil([&] { return outcome.successes + outcome.failures > 0; }, 100));
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.successes, 0);
}

}  // namespace
