// Spawning: the local player at a spawn point, templates in front of the
// player's view, and where a prop is made (here, as a room object on the
// master client, or by asking the master client) within the prop limit.
#include <cmath>
#include <set>

#include "platform/engine/Layers.h"
#include "foundation/NetworkProperties.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/SkinnedMeshRenderer.h"
#include "player/PlayerCustomization.h"
#include "session/SessionFixture.h"
#include "world/TemplateNames.h"

namespace sessiontest {
namespace {

using platform::net::NetworkView;
using platform::physics::Physics;
using platform::physics::RaycastHit;

class SpawnTest : public SessionTest {
 protected:
  // The copy of the last prop `c` registered.
  static Prop* Newest(Client& c) {
    // Gives the last entry in the registry's iteration order, which is the newest prop as long as
    // later props get later keys. Null when the registry is empty.
    Prop* last = nullptr;
    for (const auto& [id, prop] : c.registry()->props()) last = prop.get();
    return last;
  }
};

TEST_F(SpawnTest, LocalPlayerIsSpawnedAtOneOfTheScenesSpawnPoints) {
  Client& solo = Offline("solo");
  GameManager* game = solo.game();
  ASSERT_NE(game, nullptr);
  ASSERT_TRUE(game->Player);
  ASSERT_TRUE(game->PlayerManager);
  EXPECT_EQ(game->Player->name(), "NetPlayer(Clone)");
  EXPECT_TRUE(game->PlayerManager->worldCamera);
  // Tied to the scene: the number of spawn points placed in "Track".
  EXPECT_EQ(game->spawnPoints.size(), 4u);
  // Spawned there this frame, then let fall: x and z stay those of a spawn point.
  Vector3 at = game->Player->transform().position();
  bool atSpawnPoint = false;
  // The choice among the points is not fixed, so matching one of them within 5 cm in x and z is
  // enough.
  for (const auto& point : game->spawnPoints) {
    Vector3 p = point->transform().position();
    if (std::abs(p.x - at.x) < 0.05f && std::abs(p.z - at.z) < 0.05f) atSpawnPoint = true;
  }
  EXPECT_TRUE(atSpawnPoint) << at.ToString();
  // A layer of its own keeps the player out of rays limited to the Default layer, such as the one
  // cast in the ground test below.
  EXPECT_EQ(game->Player->layer(), platform::engine::Layers::LocalPlayer);
}

TEST_F(SpawnTest, TheLocalPlayerStartsInFirstPersonWithItsOwnBodyHidden) {
  Client& solo = Offline("solo");
  GameManager* game = solo.game();
  ASSERT_TRUE(game && game->Player && game->PlayerManager);
  auto meshes = game->Player->GetComponentsInChildren<platform::scene::SkinnedMeshRenderer>(true);
  // With an empty list both loops below would pass without checking anything.
  ASSERT_FALSE(meshes.empty());
  for (auto* mesh : meshes) EXPECT_FALSE(mesh->enabled()) << mesh->gameObject().name();
  // The same renderers are switched back on, which shows that the body was only hidden and not
  // removed.
  game->Player->GetComponent<PlayerCustomization>()->SetSkinVisible(true);
  for (auto* mesh : meshes) EXPECT_TRUE(mesh->enabled()) << mesh->gameObject().name();
}

TEST_F(SpawnTest, WithoutSpawnPointsThePlayerStartsAtAWholeXBetweenMinusThreeAndTwo) {
  // The start position is random, so one start proves little; each run starts a new client and
  // takes one more sample.
  for (int run = 0; run < 8; ++run) {
    Client& c = AddClient("solo" + std::to_string(run));
    c.net().SetOfflineMode(true);
    StartGame(c, /*keepSpawnPoints=*/false);
    Frames(1);
    ASSERT_TRUE(c.game()->Player);
    // Confirms that the fallback is really in use and that the position does not come from a spawn
    // point.
    EXPECT_TRUE(c.game()->spawnPoints.empty());
    // Read before it fell far: one frame of gravity moves it less than 1 cm.
    Vector3 at = c.game()->Player->transform().position();
    // The tolerance is there for the short fall during the one frame; x and z are untouched by
    // gravity and can be compared exactly.
    EXPECT_NEAR(at.y, 4, 0.05f);
    EXPECT_EQ(at.z, 0);
    EXPECT_EQ(at.x, std::round(at.x));
    EXPECT_GE(at.x, -3);
    EXPECT_LE(at.x, 2);
    EXPECT_TRUE(c.game()->Player->transform().rotation() == Quaternion::identity());
  }
  std::set<int> xs;
  // Asks for the position directly, without starting more games. With six equally likely values,
  // 600 draws miss one of them with a chance far below one in a billion. The values are whole, so
  // the cast to int loses nothing.
  for (int i = 0; i < 600; ++i) xs.insert(static_cast<int>(clients_.front()->game()->DefaultSpawnPosition().x));
  // Comparing the whole set shows both that each value turns up and that 3 never does.
  EXPECT_EQ(xs, (std::set<int>{-3, -2, -1, 0, 1, 2}));
}

TEST_F(SpawnTest, LookingAtTheGroundSpawnsAtTheHitWithThePlayersRotationAndAtTheSkyFiftyAhead) {
  Client& solo = Offline("solo");
  Frames(60);  // the player lands
  GameManager* game = solo.game();
  platform::engine::Transform& camera = *game->PlayerManager->worldCamera;

  // A pitch of 35 degrees looks down, so the ray meets the ground well within its range.
  camera.SetRotation(game->Player->transform().rotation() * Quaternion::Euler({35, 0, 0}));
  RaycastHit hit;
  // Repeats the ray the spawn is expected to use: from the camera, 50 long, Default layer only. No
  // frame runs between this and SpawnObject, so both start from the same camera position.
  ASSERT_TRUE(Physics::Raycast(*solo.engine, camera.position(), camera.forward(), hit, 50,
                               platform::engine::LayerMask::Of(platform::engine::Layers::Default)));
  game->SpawnObject("Crate", false);
  Prop* onGround = Newest(solo);
  ASSERT_NE(onGround, nullptr);
  EXPECT_LT(Vector3::Distance(onGround->transform().position(), hit.point), 1e-4f);
  // On a hit the prop turns with the player, not with the camera, so the camera's downward pitch
  // does not tilt it.
  EXPECT_TRUE(onGround->transform().rotation() == game->Player->transform().rotation());

  // Looking up 60 degrees, the ray meets nothing, and the prop goes 50 along the view: about 43.3
  // above the camera, since 50 times the sine of 60 degrees is 43.3. There it gets no rotation.
  camera.SetRotation(Quaternion::Euler({-60, 0, 0}));
  Vector3 expected = camera.position() + camera.forward() * 50.f;
  game->SpawnObject("Ball", false);
  Prop* inTheSky = Newest(solo);
  // Had the ball not been registered, Newest would return the crate again and the checks below
  // would look at the wrong prop.
  ASSERT_NE(inTheSky, onGround);
  EXPECT_LT(Vector3::Distance(inTheSky->transform().position(), expected), 1e-3f);
  EXPECT_TRUE(inTheSky->transform().rotation() == Quaternion::identity());
}

TEST_F(SpawnTest, OfflineThePropLimitNeverRefuses) {
  Client& solo = Offline("solo");
  // Placed at x 0, 2, 4, 6 and 8, far enough apart not to push each other.
  for (int i = 0; i < 5; ++i) solo.game()->SpawnObject("Crate", Vector3(i * 2.f, 1, 5), Quaternion::identity(), true, {});
  Frames(2);
  EXPECT_EQ(solo.registry()->props().size(), 5u);
  // The count is a room property, and offline a read gives the default. It stays 0 although five
  // props exist, which is why the limit is not reached.
  EXPECT_EQ(PropCount(solo), 0);
  // Returns the default passed in, as there is no room to hold a value.
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty<int32_t>(*solo.engine, "MaxProps", 1000), 1000);
  EXPECT_FALSE(solo.game()->CheckMaxPropCount());
  EXPECT_FALSE(solo.ChatSaw("<color=red>Max props</color>"));
}

TEST_F(SpawnTest, SpawnNamesAreBareTemplateNamesOrPathsAndAnUnknownNameSpawnsNothingSilently) {
  Client& solo = Offline("solo");
  const std::string crate = "SpawnMenuRuntime/[1]Props/[1]Building blocks/Resources/Crate";
  EXPECT_EQ(GameManager::ResolveTemplateName(*solo.engine, "Crate"), crate);
  // A full path resolves to itself, so resolving a name twice does no harm.
  EXPECT_EQ(GameManager::ResolveTemplateName(*solo.engine, crate), crate);
  // "rate" is the end of "Crate" but not a whole path segment; a match has to begin right after a
  // slash.
  EXPECT_EQ(GameManager::ResolveTemplateName(*solo.engine, "rate"), "");
  // Both sizes are taken before the calls, so that any line added by them shows, whatever it says.
  size_t linesBefore = log_->Lines().size();
  size_t chatBefore = solo.chat()->lines().size();
  solo.game()->SpawnObject("NoSuchProp", Vector3(0, 1, 5), Quaternion::identity(), false, {});
  // The caller learns of an unknown name from the null result alone, so that result has to be
  // checked.
  EXPECT_EQ(solo.game()->SpawnObjectMaster("NoSuchProp", Vector3(0, 1, 5), Quaternion::identity(), {}), nullptr);
  Frames(1);
  EXPECT_TRUE(solo.registry()->props().empty());
  EXPECT_EQ(solo.chat()->lines().size(), chatBefore);
  EXPECT_EQ(log_->Lines().size(), linesBefore);
}

// Names are resolved once per engine; a name not found yet is looked for
// again, so a template added later is found, and a bare name two templates end
// in stays refused with the reason logged.
TEST_F(SpawnTest, TemplateNamesAreCachedYetFindTemplatesAddedLaterAndRefuseAmbiguousNames) {
  Client& solo = Offline("solo");
  auto& names = world::TemplateNames::Of(*solo.engine);
  // Kept as a reference on purpose: the same address on the second call shows that the stored
  // entry is returned and not a new string.
  const std::string& first = names.Resolve("Crate");
  EXPECT_EQ(first, "SpawnMenuRuntime/[1]Props/[1]Building blocks/Resources/Crate");
  EXPECT_EQ(&names.Resolve("Crate"), &first);
  // This miss must not be remembered as final, or the same name would still be empty after the
  // template is added below.
  EXPECT_EQ(names.Resolve("Lantern"), "");
  const std::string prop = R"({"name": "Lantern", "components": [{"type": "Prop"}]})";
  std::string error;
  ASSERT_TRUE(solo.engine->resources().AddTemplate("Test/Lantern", prop, error)) << error;
  EXPECT_EQ(names.Resolve("Lantern"), "Test/Lantern");
  // The two templates reuse the text whose "name" is Lantern. Lookup goes by the template's path,
  // so they are found as "Post", and "Lantern" does not become ambiguous.
  ASSERT_TRUE(solo.engine->resources().AddTemplate("Test/A/Post", prop, error)) << error;
  ASSERT_TRUE(solo.engine->resources().AddTemplate("Test/B/Post", prop, error)) << error;
  EXPECT_EQ(names.Resolve("Post"), "");
  EXPECT_TRUE(log_->Contains("template name \"Post\" is ambiguous"));
  // A longer ending tells the two apart: only one of the paths ends in "A/Post".
  EXPECT_EQ(names.Resolve("A/Post"), "Test/A/Post");
}

TEST_F(SpawnTest, InAPublicRoomPropsAreRoomObjectsOfTheMasterAndAnotherClientsSpawnIsCountedOnce) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  PublicRoom({&master, &guest});

  int32_t byMaster = SpawnEverywhere(master, "Crate", Vector3(0, 0.5f, 5));
  ASSERT_NE(byMaster, 0);
  // The guest's prop is made by the master on request, so it takes the same form as the master's
  // own.
  int32_t byGuest = SpawnEverywhere(guest, "Barrel", Vector3(3, 0.5f, 5));
  ASSERT_NE(byGuest, 0);
  // Checks each prop on each client, four combinations in all. The creator is the master even for
  // the prop the guest asked for.
  for (int32_t id : {byMaster, byGuest}) {
    for (Client* c : {&master, &guest}) {
      NetworkView* view = c->prop(id)->networkView();
      EXPECT_TRUE(view->IsRoomObject()) << c->name;
      EXPECT_EQ(view->CreatorActor(), master.actor()) << c->name;
      EXPECT_EQ(view->ControllerActor(), master.actor()) << c->name;
    }
  }
  // The count reaches each client on its own, so wait for both. The frames after it would reveal a
  // late second count for the guest's prop, which the wait alone would miss.
  ASSERT_TRUE(RunUntil([&] { return PropCount(master) == 2 && PropCount(guest) == 2; }));
  Frames(10);
  EXPECT_EQ(PropCount(master), 2);
  EXPECT_EQ(PropCount(guest), 2);
}

// Only props are spawned for another client: a request naming the player or
// the session's own template makes nothing.
TEST_F(SpawnTest, TheMasterSpawnsNothingButPropsForARemoteRequest) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  PublicRoom({&master, &guest});
  auto players = [](Client& c) { return c.engine->FindObjectsOfType<PlayerManager>().size(); };
  auto managers = [](Client& c) { return c.engine->FindObjectsOfType<GameManager>().size(); };
  ASSERT_EQ(players(master), 2u);
  // Calls the remote method directly and so passes by the guest's own SpawnObject; what is tested
  // is the check on the master's side.
  for (const char* name : {"NetPlayer", "GameManager", "GameCanvas"})
    guest.game()->networkView()->Rpc("SpawnObject", platform::net::RpcTarget::Master, std::string(name),
                                     Vector3(0, 1, 5), Quaternion::identity(), false,
                                     std::optional<platform::core::VariantList>());
  Frames(10);
  for (Client* c : {&master, &guest}) {
    EXPECT_EQ(players(*c), 2u) << c->name;
    EXPECT_EQ(managers(*c), 1u) << c->name;
    // A refused request must not use up a place under the prop limit either.
    EXPECT_EQ(PropCount(*c), 0) << c->name;
  }
  // A prop still comes.
  guest.game()->networkView()->Rpc("SpawnObject", platform::net::RpcTarget::Master, std::string("Crate"),
                                   Vector3(0, 1, 5), Quaternion::identity(), false,
                                   std::optional<platform::core::VariantList>());
  // The crate request has the same form as the refused ones, so those were turned down for their
  // names and not because the call failed to arrive.
  EXPECT_TRUE(RunUntil([&] { return guest.registry()->props().size() == 1; }));
}

TEST_F(SpawnTest, InstantiationDataReachesEveryCopyAlsoThroughTheMaster) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  PublicRoom({&master, &guest});
  // One integer, one float and one string, so a type lost on the way would show in the comparison.
  VariantDict settings{{"Mode", Variant(2)}, {"Time", Variant(1.5f)}, {"Text", Variant("hello")}};
  // The data goes out as a list whose first element is the dictionary; the prop then exposes that
  // dictionary itself.
  guest.game()->SpawnObject("Crate", Vector3(0, 0.5f, 5), Quaternion::identity(), false,
                            platform::core::VariantList{Variant(settings)});
  Prop* copy = nullptr;
  // Waits until the guest has its copy and the master has one under the same view id, which makes
  // both pointers below usable. The copy is reset in every pass, so no old pointer is kept.
  ASSERT_TRUE(RunUntil([&] {
    copy = guest.registry()->props().empty() ? nullptr : guest.registry()->props().begin()->second.get();
    return copy && master.prop(copy->ViewId());
  }));
  for (Prop* p : {copy, master.prop(copy->ViewId())}) {
    ASSERT_TRUE(p->instantiationData.has_value());
    EXPECT_EQ(*p->instantiationData, settings);
  }
  // Without data there is none.
  int32_t plain = SpawnEverywhere(master, "Ball", Vector3(3, 0.5f, 5));
  EXPECT_FALSE(guest.prop(plain)->instantiationData.has_value());
}

TEST_F(SpawnTest, InAPrivateRoomEachClientOwnsWhatItSpawns) {
  Client& host = AddClient("host");
  Client& guest = AddClient("guest");
  PrivateRoom({&host, &guest});

  int32_t mine = SpawnEverywhere(guest, "Ball", Vector3(0, 0.5f, 5));
  ASSERT_NE(mine, 0);
  // Unlike in a public room, the prop belongs to the player who spawned it, and both clients must
  // agree on that.
  for (Client* c : {&host, &guest}) {
    NetworkView* view = c->prop(mine)->networkView();
    EXPECT_FALSE(view->IsRoomObject());
    EXPECT_EQ(view->OwnerActor(), guest.actor());
  }
  // The same prop gives different answers on the two clients: CanGet follows ownership.
  EXPECT_TRUE(guest.prop(mine)->CanGet());
  EXPECT_FALSE(host.prop(mine)->CanGet());
}

TEST_F(SpawnTest, ThePropLimitRefusesOnceTheCountReachesTheMaximumWithTheNoticeWhereItRefused) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  PublicRoom({&master, &guest}, VariantDict{{"MaxProps", Variant(2)}});

  ASSERT_NE(SpawnEverywhere(master, "Crate", Vector3(0, 0.5f, 5)), 0);
  // Fills the second and last place; the limit refuses at a count of 2 out of 2, not above it.
  ASSERT_NE(SpawnEverywhere(guest, "Crate", Vector3(2, 0.5f, 5)), 0);
  // The guest refuses by its own view of the count. If it still saw 1, it would pass the request
  // on, and the notice would not appear in its own chat.
  ASSERT_TRUE(RunUntil([&] { return PropCount(guest) == 2; }));

  master.game()->SpawnObject("Crate", Vector3(4, 0.5f, 5), Quaternion::identity(), false, {});
  guest.game()->SpawnObject("Crate", Vector3(6, 0.5f, 5), Quaternion::identity(), false, {});
  Frames(10);
  EXPECT_EQ(master.registry()->props().size(), 2u);
  EXPECT_EQ(guest.registry()->props().size(), 2u);
  EXPECT_TRUE(master.ChatSaw("<color=red>Max props</color>"));
  EXPECT_TRUE(guest.ChatSaw("<color=red>Max props</color>"));
  // Refused spawns leave the count alone, so it still equals the number of props.
  EXPECT_EQ(PropCount(master), 2);
}

TEST_F(SpawnTest, ABurstOfSpawnsInOneFrameCountsEveryProp) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  PublicRoom({&master, &guest}, VariantDict{{"MaxProps", Variant(3)}});
  // All five calls run before the next frame. Each must see the ones before it: the first three
  // bring the count from 0 to 3, and the last two are refused. A count refreshed only between
  // frames would let all five through.
  for (int i = 0; i < 5; ++i)
    master.game()->SpawnObject("Plank", Vector3(i * 3.f, 0.5f, 5), Quaternion::identity(), true, {});
  Frames(10);
  EXPECT_EQ(master.registry()->props().size(), 3u);
  // Exactly 3: updates made within one frame must add up and not overwrite each other, on the
  // master as well as for the guest.
  EXPECT_EQ(PropCount(master), 3);
  EXPECT_EQ(PropCount(guest), 3);
}

TEST_F(SpawnTest, SpawnObjectMasterCreatesNothingAndCountsNothingOnAClientThatIsNotTheMaster) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  PublicRoom({&master, &guest});
  // Called directly on the guest it does nothing and returns null; it does not forward the request
  // as SpawnObject does.
  EXPECT_EQ(guest.game()->SpawnObjectMaster("Crate", Vector3(0, 0.5f, 5), Quaternion::identity(), {}), nullptr);
  GameObject* made = master.game()->SpawnObjectMaster("Crate", Vector3(0, 0.5f, 5), Quaternion::identity(), {});
  ASSERT_NE(made, nullptr);
  Frames(10);
  // One and not two, so the guest's failed call left no trace in the count.
  EXPECT_EQ(PropCount(master), 1);
  EXPECT_EQ(guest.registry()->props().size(), 1u);
}

}  // namespace
}  // namespace sessiontest
