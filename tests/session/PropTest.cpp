// Props on every client: names, the registry, the kinematic rule of
// ownership, the held flag and its outline, properties and transparency,
// removal and the prop count.
#include <algorithm>

#include "platform/engine/Reflect.h"
#include "foundation/GameExtensions.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Effects.h"
#include "platform/scene/Renderer.h"
#include "session/SessionFixture.h"

namespace sessiontest {

// A prop that remembers every removal the registry announced.
class RecordingProp : public Prop {
 public:
  std::vector<int32_t> removed;
  // Each instance keeps its own list in order of arrival, so a test can tell which props were
  // still listening at each removal.
  void OnPropRemove(int32_t id) override { removed.push_back(id); }
};
SANDBOX_COMPONENT_BASE(RecordingProp, Prop) {}

namespace {

using platform::net::NetworkView;
using platform::scene::Outline;
using platform::scene::Renderer;

// A car-like prop: a body renderer and four wheel renderers, and one renderer
// under a particle system.
const char* kCarTemplate = R"({
  "name": "TestCar",
  "components": [
    {"type": "NetworkView", "ownership": "Takeover", "observed": ["Prop", "TransformSync"]},
    {"type": "Rigidbody", "mass": 100},
    {"type": "BoxCollider", "size": [2, 1, 4]},
    {"type": "TransformSync"},
    {"type": "Prop"}
  ],
  "children": [
    {"name": "Body", "components": [{"type": "MeshFilter", "mesh": "Cube"}, {"type": "MeshRenderer"}]},
    {"name": "Wheel FL", "components": [{"type": "MeshFilter", "mesh": "Cylinder"}, {"type": "MeshRenderer"}]},
    {"name": "Wheel_RR", "components": [{"type": "MeshFilter", "mesh": "Cylinder"}, {"type": "MeshRenderer"}]},
    {"name": "spare wheel", "components": [{"type": "MeshFilter", "mesh": "Cylinder"}, {"type": "MeshRenderer"}]},
    {"name": "Wheel", "components": [{"type": "MeshFilter", "mesh": "Cylinder"}, {"type": "MeshRenderer"}]},
    {"name": "Exhaust", "components": [{"type": "ParticleSystem"}]}
  ]
})";

// The Rigidbody is left without isKinematic on purpose: a frozen body can then come only from the
// prop's alwaysKinematic setting.
const char* kPostTemplate = R"({
  "name": "Post",
  "components": [
    {"type": "NetworkView", "ownership": "Takeover", "observed": ["Prop", "TransformSync"]},
    {"type": "Rigidbody"},
    {"type": "BoxCollider"},
    {"type": "TransformSync"},
    {"type": "Prop", "alwaysKinematic": true}
  ]
})";

// The observed entry has to name RecordingProp, the type actually attached, not its base. The
// kinematic body keeps the recorders where they were spawned.
const char* kRecordingTemplate = R"({
  "name": "Recorder",
  "components": [
    {"type": "NetworkView", "ownership": "Takeover", "observed": ["RecordingProp"]},
    {"type": "Rigidbody", "isKinematic": true},
    {"type": "BoxCollider"},
    {"type": "RecordingProp"}
  ]
})";

// Every client runs its own engine and holds its own copy of each prop under a common view id. The
// static helpers therefore take the copy of one client, and a rule meant for everybody has to be
// checked on each client in turn.
class PropTest : public SessionTest {
 protected:
  // A client that also knows the test templates.
  Client& AddPropClient(const std::string& name) {
    Client& c = AddClient(name);
    AddTestTemplates(c);
    return c;
  }
  // A separate void function because ASSERT macros return without a value, which AddPropClient,
  // returning a reference, could not do.
  void AddTestTemplates(Client& c) {
    std::string error;
    ASSERT_TRUE(c.engine->resources().AddTemplate("Test/TestCar", kCarTemplate, error)) << error;
    ASSERT_TRUE(c.engine->resources().AddTemplate("Test/Recorder", kRecordingTemplate, error)) << error;
    ASSERT_TRUE(c.engine->resources().AddTemplate("Test/Post", kPostTemplate, error)) << error;
  }
  // Reads the physics body, not the prop's isKinematic flag. The two differ on a client that
  // doesn't control the prop: its body is kinematic even when the flag is false.
  static bool Kinematic(Prop* p) { return p->rigidbody->isKinematic(); }
  // Demands an enabled outline on every renderer, and answers false for a prop with no renderers
  // so that an empty list cannot pass as outlined.
  static bool Outlined(Prop* p) {
    if (p->renderers.empty()) return false;
    for (const auto& r : p->renderers) {
      Outline* o = r->GetComponent<Outline>();
      if (!o || !o->enabled()) return false;
    }
    return true;
  }
  // Not the opposite of Outlined: with one of five renderers outlined this is true and Outlined is
  // false. Tests that expect no outline at all need this one.
  static bool AnyOutline(Prop* p) {
    for (const auto& r : p->renderers)
      if (Outline* o = r->GetComponent<Outline>(); o && o->enabled()) return true;
    return false;
  }
  // Matches the object's full name, case included, and returns null when there is none.
  static Renderer* RendererNamed(Prop* p, const std::string& name) {
    for (const auto& r : p->renderers)
      if (r->gameObject().name() == name) return r.get();
    return nullptr;
  }
};

TEST_F(PropTest, EveryClientNamesTheCopyAfterItsTemplateWithoutTheCloneSuffix) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  PublicRoom({&master, &guest});
  for (const char* name : {"Crate", "Barrel", "Ball", "Plank", "Cone", "Wheel"}) {
    int32_t id = SpawnEverywhere(guest, name, Vector3(0, 1, 8));
    ASSERT_NE(id, 0) << name;
    for (Client* c : {&master, &guest}) EXPECT_EQ(c->prop(id)->gameObject().name(), name) << c->name;
  }
}

TEST_F(PropTest, RegistryAddsEachPropUnderItsViewIdAndAnnouncesARemovalToEveryPropFirst) {
  Client& solo = AddPropClient("solo");
  solo.net().SetOfflineMode(true);
  StartGame(solo);
  Frames(2);
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(SpawnEverywhere(solo, "Recorder", Vector3(i * 2.f, 1, 5)));
  NetworkObjectManager* registry = solo.registry();
  ASSERT_EQ(registry->props().size(), 3u);
  std::vector<int32_t> order;
  for (const auto& [id, prop] : registry->props()) order.push_back(id);
  // The registry must iterate in the order of spawning, which the vector of ids recorded.
  EXPECT_EQ(order, ids);
  for (int32_t id : ids) EXPECT_EQ(registry->GetProp(id)->ViewId(), id);
  std::vector<RecordingProp*> recorders;
  // A cast gives null if the registry holds a plain Prop, so the later reads also depend on the
  // template having created the derived type.
  for (int32_t id : ids) recorders.push_back(dynamic_cast<RecordingProp*>(registry->GetProp(id)));

  std::vector<int32_t> announced;
  auto listener = registry->OnPropRemove.Add([&](int32_t id) {
    announced.push_back(id);
    // Runs inside the announcement, which is what proves the order: the prop can still be looked
    // up while listeners are told, and is gone only afterwards.
    EXPECT_NE(solo.registry()->GetProp(id), nullptr) << "announced after it left";
  });
  solo.game()->RemoveObject(ids[1]);
  Frames(1);
  EXPECT_EQ(announced, std::vector<int32_t>{ids[1]});
  EXPECT_EQ(registry->GetProp(ids[1]), nullptr);
  EXPECT_EQ(registry->props().size(), 2u);
  // Only the entries 0 and 2 are read. The pointer in recorders[1] belongs to the removed prop and
  // must not be used any more.
  EXPECT_EQ(recorders[0]->removed, std::vector<int32_t>{ids[1]});
  EXPECT_EQ(recorders[2]->removed, std::vector<int32_t>{ids[1]});

  // The removed prop heard its own removal before it stopped listening.
  solo.game()->RemoveObject(ids[0]);
  Frames(1);
  // The last recorder outlives both removals, so its list shows the two ids in the order they were
  // removed.
  EXPECT_EQ(recorders[2]->removed, (std::vector<int32_t>{ids[1], ids[0]}));
  // The listener writes to a local vector by reference, so it has to be taken off before that
  // vector goes out of scope.
  registry->OnPropRemove.Remove(listener);
}

TEST_F(PropTest, RegistryFindsTheFirstPropAtADistanceFromTheOrigin) {
  Client& solo = Offline("solo");
  int32_t a = SpawnEverywhere(solo, "Crate", Vector3(3, 4, 0), true);
  int32_t b = SpawnEverywhere(solo, "Crate", Vector3(0, 0, 5), true);
  Frames(2);
  // The value is the squared distance from the origin: 3*3 + 4*4 = 25 for the first crate and 5*5
  // = 25 for the second. Both are spawned kinematic, so neither falls and changes it.
  EXPECT_EQ(solo.prop(a)->UniqueId(), 25.f);
  EXPECT_EQ(solo.prop(b)->UniqueId(), 25.f);
  // The argument's type selects the lookup: a float searches by this value, an integer by view id.
  // With two props at 25 the one added first is returned.
  EXPECT_EQ(solo.registry()->GetProp(25.f), solo.prop(a));
  EXPECT_EQ(solo.registry()->GetProp(26.f), nullptr);
  EXPECT_EQ(solo.registry()->GetProp(12345), nullptr);
}

TEST_F(PropTest, BodiesAreKinematicOnNonOwnersAndFollowTheFlagOnTheOwnerAlsoAfterATransfer) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  PublicRoom({&master, &guest});
  int32_t dynamic = SpawnEverywhere(guest, "Crate", Vector3(0, 0.5f, 6), false);
  int32_t frozen = SpawnEverywhere(guest, "Crate", Vector3(3, 0.5f, 6), true);
  Frames(3);
  // The guest asked for the crates, yet in a public room the master client controls them, so only
  // the master's copy of the dynamic one is free to move.
  EXPECT_FALSE(Kinematic(master.prop(dynamic)));
  EXPECT_TRUE(Kinematic(master.prop(frozen)));
  EXPECT_TRUE(Kinematic(guest.prop(dynamic)));
  EXPECT_TRUE(Kinematic(guest.prop(frozen)));
  // The owner's flag reaches the others through the stream.
  ASSERT_TRUE(RunUntil([&] { return guest.prop(frozen)->isKinematic; }));
  EXPECT_FALSE(guest.prop(dynamic)->isKinematic);

  // The guest takes the dynamic crate over: it simulates it now, the master does not.
  guest.prop(dynamic)->networkView()->RequestOwnership();
  // Waits for both ends to see the transfer, since each client sets its own copy's body from what
  // it knows about the controller.
  ASSERT_TRUE(RunUntil([&] { return master.prop(dynamic)->networkView()->ControllerActor() == guest.actor() &&
                                    guest.prop(dynamic)->networkView()->IsMine(); }));
  Frames(1);
  EXPECT_FALSE(Kinematic(guest.prop(dynamic)));
  EXPECT_TRUE(Kinematic(master.prop(dynamic)));
  guest.prop(frozen)->networkView()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return guest.prop(frozen)->networkView()->IsMine(); }));
  Frames(1);
  // The new owner keeps the crate frozen because the flag had already reached it through the
  // stream; ownership alone would have freed the body.
  EXPECT_TRUE(Kinematic(guest.prop(frozen)));
}

// The master client role moving on (a hand-off on pause, or the master
// leaving) moves the control of every room-owned prop with it; a prop another
// player has taken over keeps its owner and its body as it was.
TEST_F(PropTest, RoomPropsAreSimulatedByTheNewMasterClientAfterTheRoleMoves) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  Client& holder = AddPropClient("holder");
  PublicRoom({&master, &guest, &holder});
  int32_t dynamic = SpawnEverywhere(master, "Crate", Vector3(0, 0.5f, 6), false);
  int32_t frozen = SpawnEverywhere(master, "Crate", Vector3(3, 0.5f, 6), true);
  int32_t taken = SpawnEverywhere(master, "Crate", Vector3(6, 0.5f, 6), false);
  // The guest must know the frozen flag before the role moves: as the new controller it goes by
  // its own copy.
  ASSERT_TRUE(RunUntil([&] { return guest.prop(frozen)->isKinematic; }));
  // The holder takes one over and freezes it where it is (as the physics gun does).
  holder.prop(taken)->networkView()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return holder.prop(taken)->networkView()->IsMine(); }));
  Frames(1);
  holder.prop(taken)->rigidbody->SetKinematic(true);
  Frames(3);

  ASSERT_TRUE(master.net().SetMasterClient(guest.actor()));
  // All three clients have to agree on the new master before the bodies are compared, or a late
  // client would still show the old state.
  ASSERT_TRUE(RunUntil([&] { return guest.net().IsMasterClient() && !master.net().IsMasterClient() &&
                                    holder.net().MasterClient()->actorNumber == guest.actor(); }));
  Frames(1);
  EXPECT_TRUE(guest.prop(dynamic)->networkView()->IsMine());
  EXPECT_FALSE(Kinematic(guest.prop(dynamic))) << "nobody simulates the room's props";
  EXPECT_TRUE(Kinematic(master.prop(dynamic))) << "the old master still simulates a prop it no longer controls";
  EXPECT_TRUE(Kinematic(guest.prop(frozen)));
  EXPECT_TRUE(Kinematic(holder.prop(taken))) << "a frozen prop of another owner came loose";
  // The reasons differ by client: master and guest don't control this prop, while the holder does
  // and froze it itself.
  for (Client* c : {&master, &guest, &holder}) EXPECT_TRUE(Kinematic(c->prop(taken))) << c->name;

  // The same when the master leaves.
  Remove(guest);
  ASSERT_TRUE(RunUntil([&] { return master.net().IsMasterClient() || holder.net().IsMasterClient(); }));
  // Which of the two remaining clients inherits the role is left open, so the checks are written
  // for whichever one got it.
  Client& next = master.net().IsMasterClient() ? master : holder;
  Client& other = &next == &master ? holder : master;
  Frames(1);
  EXPECT_FALSE(Kinematic(next.prop(dynamic))) << next.name;
  EXPECT_TRUE(Kinematic(other.prop(dynamic))) << other.name;
  EXPECT_TRUE(Kinematic(next.prop(frozen))) << next.name;
}

TEST_F(PropTest, AnAlwaysKinematicPropStaysKinematicForItsOwnerWhateverTheSpawnAsked) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  PublicRoom({&master, &guest});
  int32_t id = SpawnEverywhere(guest, "Post", Vector3(0, 0.5f, 6), /*kinematic=*/false);
  ASSERT_NE(id, 0);
  Frames(3);
  // The flag itself must be true although the spawn asked for false, so it is the flag that
  // travels to the other clients and not just the body's state.
  EXPECT_TRUE(master.prop(id)->isKinematic);
  EXPECT_TRUE(Kinematic(master.prop(id)));
  guest.prop(id)->networkView()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return guest.prop(id)->networkView()->IsMine(); }));
  Frames(1);
  // Taking control normally frees a body whose flag is false, so this is the moment where the
  // setting could be lost.
  EXPECT_TRUE(Kinematic(guest.prop(id)));
}

TEST_F(PropTest, TheHeldFlagIsStreamedAndOutlinedEverywhereAndClearedByTheOwnerWhenTheHolderLeaves) {
  Client& master = AddPropClient("master");
  Client& holder = AddClient("holder");
  Client& watcher = AddClient("watcher");
  PublicRoom({&master, &holder, &watcher});
  int32_t id = SpawnEverywhere(master, "Crate", Vector3(0, 0.5f, 6));
  ASSERT_NE(id, 0);
  EXPECT_TRUE(holder.prop(id)->CanGet());

  holder.prop(id)->networkView()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return holder.prop(id)->networkView()->IsMine(); }));
  holder.prop(id)->SetTake(true);
  // The holder's outline appears within the call, before any network step; the other clients get
  // theirs once the flag arrives.
  EXPECT_TRUE(Outlined(holder.prop(id)));
  ASSERT_TRUE(RunUntil([&] { return master.prop(id)->taken.Get() && watcher.prop(id)->taken.Get(); }));
  for (Client* c : {&master, &holder, &watcher}) EXPECT_TRUE(Outlined(c->prop(id))) << c->name;
  // A prop in someone's hands may be neither picked up nor destroyed by others, and each client
  // decides that from its own copy of the flag.
  EXPECT_FALSE(master.prop(id)->CanGet());
  EXPECT_FALSE(watcher.prop(id)->CanDestroy());

  Remove(holder);
  // The client that set the flag is gone, so whoever controls the prop now has to clear it and
  // stream the change to the remaining clients.
  ASSERT_TRUE(RunUntil([&] { return !master.prop(id)->taken.Get() && !watcher.prop(id)->taken.Get(); }));
  EXPECT_FALSE(AnyOutline(master.prop(id)));
  EXPECT_FALSE(AnyOutline(watcher.prop(id)));
  EXPECT_TRUE(watcher.prop(id)->CanGet());
  // The room object fell back to the master client, which simulates it again.
  EXPECT_TRUE(master.prop(id)->networkView()->IsMine());
  EXPECT_FALSE(Kinematic(master.prop(id)));
}

TEST_F(PropTest, AnEditGoesToTheControllerAndTransparencySparesTheWheels) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  PublicRoom({&master, &guest});
  int32_t id = SpawnEverywhere(guest, "TestCar", Vector3(0, 1, 8));
  ASSERT_NE(id, 0);
  Prop* local = guest.prop(id);
  EXPECT_EQ(local->renderers.size(), 5u);  // the particle system is not one of them
  ASSERT_TRUE(local->CanSetProperties());

  local->OnPropertiesDataChange(VariantDict{{"Transparent", Variant(true)}}, /*sync=*/true);
  // With sync set, the edit goes to the controller first and comes back from there, so the guest's
  // own copy is still unchanged right after the call.
  EXPECT_TRUE(local->propertiesData.empty()) << "applied before the controller did";
  ASSERT_TRUE(RunUntil([&] { return !guest.prop(id)->propertiesData.empty(); }));
  for (Client* c : {&master, &guest}) {
    Prop* p = c->prop(id);
    EXPECT_EQ(GameExtensions::TryGetValue<bool>(p->propertiesData, "Transparent"), true) << c->name;
    // Transparency switches the renderer off; the object and its other components are left in
    // place.
    EXPECT_FALSE(RendererNamed(p, "Body")->enabled()) << c->name;
    EXPECT_FALSE(RendererNamed(p, "Wheel")->enabled()) << c->name << ": \"Wheel\" is not \"wheel\"";
    for (const char* wheel : {"Wheel FL", "Wheel_RR", "spare wheel"})
      EXPECT_TRUE(RendererNamed(p, wheel)->enabled()) << c->name << " " << wheel;
  }

  local->OnPropertiesDataChange(VariantDict{{"Transparent", Variant(false)}}, true);
  ASSERT_TRUE(RunUntil([&] { return RendererNamed(guest.prop(id), "Body")->enabled(); }));
  EXPECT_TRUE(RendererNamed(master.prop(id), "Body")->enabled());
  // The properties are nested under their own key, the same shape that
  // ApplyRuntimeDictionaryValues reads in the next test.
  EXPECT_EQ(master.prop(id)->GetRuntimeData(),
            (VariantDict{{"propertiesData", Variant(VariantDict{{"Transparent", Variant(false)}})}}));
}

TEST_F(PropTest, RuntimeDataCarriesThePropertiesBackIntoAProp) {
  Client& solo = AddPropClient("solo");
  solo.net().SetOfflineMode(true);
  StartGame(solo);
  Frames(2);
  Prop* car = solo.prop(SpawnEverywhere(solo, "TestCar", Vector3(0, 1, 8)));
  ASSERT_NE(car, nullptr);
  EXPECT_TRUE(car->GetInstantiationData().empty());
  // Applied directly to a local prop, so the effect can be checked on the next line without
  // stepping frames.
  car->ApplyRuntimeDictionaryValues(VariantDict{{"propertiesData", Variant(VariantDict{{"Transparent", Variant(true)}})}});
  EXPECT_FALSE(RendererNamed(car, "Body")->enabled());
  // A value of another type is no properties dictionary: nothing changes.
  car->ApplyRuntimeDictionaryValues(VariantDict{{"propertiesData", Variant(3)}});
  // The body stays hidden from the earlier values: a number under this key must neither clear the
  // properties nor be applied.
  EXPECT_FALSE(RendererNamed(car, "Body")->enabled());
  EXPECT_EQ(car->GetInfo(), "Name: TestCar\nOwner: solo");
}

TEST_F(PropTest, OnlyTheMasterClientLowersThePropCount) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  PublicRoom({&master, &guest});
  int32_t a = SpawnEverywhere(master, "Crate", Vector3(0, 0.5f, 6));
  int32_t b = SpawnEverywhere(master, "Crate", Vector3(3, 0.5f, 6));
  // Waits for the guest's count as well, so that a later 1 on that client is a drop from 2 and not
  // a number still on its way up.
  ASSERT_TRUE(RunUntil([&] { return PropCount(guest) == 2; }));

  // The guest takes one over and destroys it itself.
  guest.prop(a)->networkView()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return guest.prop(a)->networkView()->IsMine(); }));
  guest.game()->RemoveObject(a);
  ASSERT_TRUE(RunUntil([&] { return Everywhere(a, false); }));
  // The prop is already gone everywhere. The extra frames give a second, mistaken decrement time
  // to arrive before the count is read.
  Frames(10);
  EXPECT_EQ(PropCount(master), 1);
  EXPECT_EQ(PropCount(guest), 1);
  EXPECT_NE(master.prop(b), nullptr);
}

// Every client disables its own copy of a removed prop; were each to lower the
// count, one removal would take it down once per client. Three clients remove
// one prop each, in turn, and the count drops by one each time.
TEST_F(PropTest, WithSeveralClientsRemovingPropsEachRemovalLowersTheCountOnce) {
  Client& master = AddPropClient("master");
  Client& left = AddPropClient("left");
  Client& right = AddPropClient("right");
  PublicRoom({&master, &left, &right});
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(SpawnEverywhere(master, "Crate", Vector3(i * 3.f, 0.5f, 6)));
  // The count is compared on all clients at once, since a wrong decrement could show on one of
  // them first.
  auto countIs = [&](int32_t n) {
    return PropCount(master) == n && PropCount(left) == n && PropCount(right) == n;
  };
  ASSERT_TRUE(RunUntil([&] { return countIs(4); }));

  struct Removal {
    Client* by;
    int32_t id;
  };
  // The removals alternate between clients, including the master, because the one that removes a
  // prop and the one that keeps the count may or may not be the same.
  std::vector<Removal> removals{{&left, ids[0]}, {&right, ids[1]}, {&master, ids[2]}, {&left, ids[3]}};
  int32_t expected = 4;
  for (const Removal& r : removals) {
    // The master controls what it spawned in a public room and can go ahead; the others take the
    // prop over first.
    if (!r.by->prop(r.id)->networkView()->IsMine()) {
      r.by->prop(r.id)->networkView()->RequestOwnership();
      ASSERT_TRUE(RunUntil([&] { return r.by->prop(r.id)->networkView()->IsMine(); })) << r.by->name;
    }
    r.by->game()->RemoveObject(r.id);
    ASSERT_TRUE(RunUntil([&] { return Everywhere(r.id, false); })) << r.by->name;
    --expected;
    Frames(10);
    // After the first removal by left, 4 must become 3 on every client. A decrement per client
    // would take it to 1.
    EXPECT_TRUE(countIs(expected)) << "after " << r.by->name << " removed view " << r.id << ": master "
                                   << PropCount(master) << ", left " << PropCount(left) << ", right "
                                   << PropCount(right) << ", expected " << expected;
  }
}

TEST_F(PropTest, ARemovalIsCarriedOutByThePropsController) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  PublicRoom({&master, &guest});
  int32_t id = SpawnEverywhere(master, "Cone", Vector3(0, 0.5f, 6));
  // Makes sure the guest is not the controller, otherwise its call would remove the prop directly
  // and the hand-over would go untested.
  ASSERT_FALSE(guest.prop(id)->networkView()->IsMine());
  guest.game()->RemoveObject(id);
  ASSERT_TRUE(RunUntil([&] { return Everywhere(id, false); }));
  EXPECT_FALSE(guest.ChatSaw("<color=red>Is not your object</color>"));
  EXPECT_TRUE(RunUntil([&] { return PropCount(master) == 0 && PropCount(guest) == 0; }));
  // A removal for a view that is gone is ignored.
  guest.game()->RemoveObject(id);
  master.game()->RemoveObject(id);
  // Nothing is compared here: the test passes if both requests for the vanished id run through
  // without a failure.
  Frames(5);
}

TEST_F(PropTest, AHeldPropInAPublicRoomIsNotRemovedAndNothingIsSaid) {
  Client& master = AddPropClient("master");
  Client& guest = AddPropClient("guest");
  PublicRoom({&master, &guest});
  int32_t id = SpawnEverywhere(master, "Crate", Vector3(0, 0.5f, 6));
  master.prop(id)->SetTake(true);
  // The guest has to know that the crate is held before it asks, because its own check reads its
  // copy of the flag.
  ASSERT_TRUE(RunUntil([&] { return guest.prop(id)->taken.Get(); }));
  guest.game()->RemoveObject(id);
  master.game()->RemoveObject(id);
  // A removal that went through would need some frames to show, so an immediate check would prove
  // little.
  Frames(10);
  EXPECT_TRUE(Everywhere(id));
  EXPECT_FALSE(guest.ChatSaw("<color=red>Is not your object</color>"));
}

TEST_F(PropTest, InAPrivateRoomAForeignPropCannotBeTakenRemovedOrEdited) {
  Client& host = AddPropClient("host");
  Client& guest = AddPropClient("guest");
  PrivateRoom({&host, &guest});
  int32_t id = SpawnEverywhere(host, "TestCar", Vector3(0, 1, 8));
  ASSERT_NE(id, 0);
  Prop* foreign = guest.prop(id);
  // In a private room the prop belongs to the client that spawned it, so the refusal comes from
  // ownership alone and nobody needs to be holding it.
  EXPECT_FALSE(foreign->CanGet());
  EXPECT_FALSE(foreign->CanDestroy());
  EXPECT_FALSE(foreign->CanSetProperties());
  EXPECT_TRUE(host.prop(id)->CanSetProperties());

  guest.game()->RemoveObject(id);
  // Checked before any frame runs: the guest's own client refuses, and says so, without asking the
  // host.
  EXPECT_TRUE(guest.ChatSaw("<color=red>Is not your object</color>"));
  Frames(10);
  EXPECT_TRUE(Everywhere(id));

  // A client that asks anyway is refused by the owner.
  guest.game()->networkView()->RpcTo("RemoveObject", host.actor(), id);
  // Sent straight to the host, so the guest's local checks play no part and the host's refusal is
  // what is tested.
  foreign->networkView()->RpcTo("OnPropertiesDataChange", host.actor(),
                                VariantDict{{"Transparent", Variant(true)}}, false);
  Frames(10);
  EXPECT_TRUE(Everywhere(id));
  // The host's copy is the one that matters, as an accepted edit would be stored there first.
  EXPECT_TRUE(host.prop(id)->propertiesData.empty());

  // The owner removes its own prop; the count is kept by the master client.
  host.game()->RemoveObject(id);
  ASSERT_TRUE(RunUntil([&] { return Everywhere(id, false); }));
}

// Contrast with the public room, where a prop falls back to the master client when its holder
// leaves. Here the guest's props vanish with it, and the host, being the master, still has to
// lower the count for both.
TEST_F(PropTest, APropsOwnerLeavingAPrivateRoomTakesItsPropsAlongAndTheCountDropsOnTheMaster) {
  Client& host = AddPropClient("host");
  Client& guest = AddPropClient("guest");
  PrivateRoom({&host, &guest});
  int32_t a = SpawnEverywhere(guest, "Crate", Vector3(0, 0.5f, 6));
  int32_t b = SpawnEverywhere(guest, "Ball", Vector3(2, 0.5f, 6));
  // Both spawns must be counted before the guest leaves, or a count of 0 at the end could mean
  // that they were never added.
  ASSERT_TRUE(RunUntil([&] { return PropCount(host) == 2; }));
  Remove(guest);
  ASSERT_TRUE(RunUntil([&] { return host.prop(a) == nullptr && host.prop(b) == nullptr; }));
  // The count is waited for separately because it may settle some frames after the copies have
  // gone.
  EXPECT_TRUE(RunUntil([&] { return PropCount(host) == 0; }));
}

}  // namespace
}  // namespace sessiontest
