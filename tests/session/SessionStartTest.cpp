// What a game scene does when it starts and while it lives: the published
// player properties, the room creator, the level chosen in the lobby, the
// game-money grant, the master client hand-off, the extra cameras and the
// way back to the lobby.
#include <atomic>

#include "backend/AccountInfo.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendService.h"
#include "platform/engine/Reflect.h"
#include "foundation/GameExtensions.h"
#include "foundation/NetworkProperties.h"
#include "levels/SaveLoadManager.h"
#include "platform/physics/Rigidbody.h"
#include "platform/engine/Input.h"
#include "session/SessionFixture.h"
#include "ui/UIController.h"

// A camera that remembers what it was told to follow.
class TestCamera : public CameraBehaviour {
 public:
  // Kept only to be compared by address in the test; this class never follows it and does not own
  // it.
  platform::engine::Transform* target = nullptr;
  // Empty both before the first SetTarget and after a SetTarget with a null config, so read it
  // together with the target.
  std::optional<CameraConfig> config;
  // Takes a copy of the config, because the caller may pass the address of a local variable; the
  // recorded value then stays readable whatever happens to the original.
  void SetTarget(platform::engine::Transform* t, const CameraConfig* c) override {
    target = t;
    config = c ? std::optional<CameraConfig>(*c) : std::nullopt;
  }
};
SANDBOX_COMPONENT_BASE(TestCamera, CameraBehaviour) {}

namespace sessiontest {
namespace {

// Answers from the viewer's own knowledge of the room. It is false when the viewer does not know
// the actor as well as when the property is absent, so an expected false says less than an
// expected true.
bool IsCreator(SessionTest::Client& viewer, int32_t actor) {
  const platform::net::Player* p = viewer.net().FindPlayer(actor);
  return p && NetworkProperties::GetCustomProperty(*viewer.engine, *p, "IsCreator", false);
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class SessionStartTest : public SessionTest {};

TEST_F(SessionStartTest, TheLocalPlayersPropertiesArePublishedWithTheChosenSkinAndColour) {
  Client& master = AddClient("master");
  Client& guest = AddClient("guest");
  // Has to be set before PublicRoom starts the guest's game, since the colour is published from
  // the preference at the start.
  guest.engine->prefs().SetString("PhysicGunColor", "Red");
  PublicRoom({&master, &guest});
  const platform::net::Player* g = master.net().FindPlayer(guest.actor());
  ASSERT_NE(g, nullptr);
  // The property has to travel from the guest to the master, so it is polled. The player is looked
  // up again in every pass instead of reusing g, so nothing depends on the record staying at one
  // address while frames run.
  ASSERT_TRUE(RunUntil([&] {
    return NetworkProperties::GetCustomProperty(*master.engine, *master.net().FindPlayer(guest.actor()),
                                                "PhysicGunColor", "") == "Red";
  }));
  // Fetched afresh, since frames have run since the first lookup.
  g = master.net().FindPlayer(guest.actor());
  // Without a "Skin" preference: the first skin of the list.
  EXPECT_EQ(NetworkProperties::GetCustomProperty(*master.engine, *g, "PlayerSkin", ""), "Prisoner");
  EXPECT_EQ(guest.game()->PlayerSkin, "Prisoner");
  EXPECT_EQ(guest.game()->PhysicGunColor, "Red");
  // The master set no colour and gets the default. This also shows that the guest's "Red" stayed
  // in the guest's own preferences.
  EXPECT_EQ(master.game()->PhysicGunColor, "Blue");
  ASSERT_NE(master.game()->GameData, nullptr);
  EXPECT_NE(master.game()->GameData->FindPhysicGunColor("Blue"), nullptr);
  ASSERT_NE(master.game()->WeaponDatabase, nullptr);
  // Tied to the content of the weapon database: adding or removing a weapon there means changing
  // this number.
  EXPECT_EQ(master.game()->WeaponDatabase->weapons.size(), 8u);
  // Both players see each other's player object.
  EXPECT_EQ(master.engine->FindObjectsOfType<PlayerManager>().size(), 2u);
  // Two on each engine: the client's own player and the copy of the other one.
  EXPECT_EQ(guest.engine->FindObjectsOfType<PlayerManager>().size(), 2u);
}

TEST_F(SessionStartTest, TheFirstMasterIsTheCreatorAndTheSameDeviceStaysUnmarkedWhileItIsMarked) {
  Client& creator = AddClient("creator");
  Client& guest = AddClient("guest");
  PublicRoom({&creator, &guest});
  // Asked through the guest, so the mark must really have been published and not just set in the
  // creator's local record.
  ASSERT_TRUE(RunUntil([&] { return IsCreator(guest, creator.actor()); }));
  // The room remembers the creator by device identifier, not by actor number; that is what lets a
  // later connection be recognised as the same installation.
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(*guest.engine, "RoomCreatorKey", ""),
            creator.engine->application().deviceUniqueIdentifier());
  EXPECT_FALSE(IsCreator(creator, guest.actor()));
  EXPECT_TRUE(GameExtensions::CreatorOnServer(*guest.engine));

  // The same installation joins again while its first copy is still marked: it stays unmarked.
  Client& twin = AddClient("twin", &creator);
  // If the identifiers differed, the twin would stay unmarked simply for being another device, and
  // the check below would prove nothing.
  ASSERT_EQ(twin.engine->application().deviceUniqueIdentifier(), creator.engine->application().deviceUniqueIdentifier());
  Connect(twin);
  JoinRoom(twin, "Room");
  StartGame(twin);
  // Something that must not happen cannot be waited for, so a fixed run of frames gives a wrong
  // mark time to reach the guest.
  Frames(20);
  EXPECT_FALSE(IsCreator(guest, twin.actor()));

}

TEST_F(SessionStartTest, ACreatorThatComesBackToItsRoomIsMarkedAgain) {
  Client& creator = AddClient("creator");
  Client& guest = AddClient("guest");
  PublicRoom({&creator, &guest});
  ASSERT_TRUE(RunUntil([&] { return IsCreator(guest, creator.actor()); }));
  // The identifier is copied out of the client's folder before Remove, so the rest of the test
  // does not depend on what becomes of that folder.
  std::filesystem::path device = root_ / "device-of-creator";
  std::filesystem::copy_file(root_ / "creator" / "device-id", device);
  Remove(creator);
  // The guest now holds the master role, so the returning client is an ordinary joiner and can be
  // marked only because of its device.
  ASSERT_TRUE(guest.net().IsMasterClient());
  // The old mark must be gone first: as the twin in the test above shows, a device stays unmarked
  // while its marked copy is still in the room.
  EXPECT_FALSE(GameExtensions::CreatorOnServer(*guest.engine));

  // The folder and its identifier file must be in place before AddClient, so that the new client
  // starts with the old identity instead of a fresh one.
  std::filesystem::create_directories(root_ / "creator-again");
  std::filesystem::copy_file(device, root_ / "creator-again" / "device-id");
  Client& again = AddClient("creator-again");
  Connect(again);
  JoinRoom(again, "Room");
  StartGame(again);
  ASSERT_TRUE(RunUntil([&] { return IsCreator(guest, again.actor()); }));
  // The key stays the first creator's.
  EXPECT_EQ(NetworkProperties::GetRoomCustomProperty(*guest.engine, "RoomCreatorKey", ""),
            again.engine->application().deviceUniqueIdentifier());
}

TEST_F(SessionStartTest, OfflineThePlayerIsTheCreator) {
  Client& solo = Offline("solo");
  Frames(2);
  // Offline every property read gives its default, so look at the local record itself.
  const Variant* creator = solo.net().LocalPlayer().customProperties.Find("IsCreator");
  // Find gives null for a missing key, so this guards the dereference below.
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(*creator, Variant(true));
}

TEST_F(SessionStartTest, PausingTheMasterHandsTheRoleToAnotherPlayerButNotWhenAlone) {
  Client& master = AddClient("master");
  PublicRoom({&master});
  // With no other player in the room there is nobody to take the role, so the pause must leave it
  // where it is.
  master.engine->SetApplicationPaused(true);
  Frames(10);
  EXPECT_TRUE(master.net().IsMasterClient());
  master.engine->SetApplicationPaused(false);

  Client& guest = AddClient("guest");
  Connect(guest);
  JoinRoom(guest, "Room");
  StartGame(guest);
  Frames(5);
  master.engine->SetApplicationPaused(false);  // resuming hands nothing over
  Frames(5);
  EXPECT_TRUE(master.net().IsMasterClient());
  master.engine->SetApplicationPaused(true);
  // Each client has its own view of who is master, and the two change at different moments. Both
  // are tested in one condition, so a state where both or neither hold the role does not pass.
  EXPECT_TRUE(RunUntil([&] { return guest.net().IsMasterClient() && !master.net().IsMasterClient(); }));
}

TEST_F(SessionStartTest, LeavingTheRoomLoadsTheLobby) {
  Client& master = AddClient("master");
  PublicRoom({&master});
  // Makes sure there is a scene change to observe; otherwise the wait for the lobby could pass
  // without one.
  ASSERT_EQ(master.engine->activeSceneName(), "Track");
  // Leaves through the network layer directly, so the return to the lobby has to come from the
  // game's reaction to having left.
  master.net().LeaveRoom();
  ASSERT_TRUE(RunUntil([&] { return master.engine->activeSceneName() == "Lobby"; }));
  // The game manager went away together with the scene it lived in.
  EXPECT_EQ(master.game(), nullptr);
}

TEST_F(SessionStartTest, TheLevelChosenInTheLobbyIsLoadedWithItsKinematicFlagsAndProperties) {
  // Not made with Offline, because the level has to be handed over before the game starts.
  Client& solo = AddClient("solo");
  levels::SerializableLevel level;
  level.map = "Track";
  levels::SerializableProp crate;
  crate.name = "Crate";
  crate.position = Vector3(1, 3, 7);
  crate.rotation = Quaternion::identity();
  crate.isKinematic = true;
  // Property values sit one level down, under "propertiesData". The effect of "Transparent" is
  // checked below by the crate's first renderer being switched off.
  crate.runtimeData = VariantDict{{"propertiesData", Variant(VariantDict{{"Transparent", Variant(true)}})}};
  // Placed between the two valid props, so the ball loads only if an unknown name is skipped and
  // does not end the loading.
  levels::SerializableProp gone = crate;
  gone.name = "PropThatNoLongerExists";
  levels::SerializableProp ball = crate;
  ball.name = "Ball";
  ball.position = Vector3(-1, 3, 7);
  ball.isKinematic = false;
  // The ball started as a copy of the crate and must lose the crate's properties; this also covers
  // an entry without any runtime data.
  ball.runtimeData.reset();
  level.props = {crate, gone, ball};
  // Has to be stored before StartGame, because the level is picked up while the game starts.
  SaveLoadManager::Files(*solo.engine).levelFromLobby = level;

  solo.net().SetOfflineMode(true);
  StartGame(solo);
  Frames(3);
  // Three entries were saved and one names no existing prop, which leaves two.
  ASSERT_EQ(solo.registry()->props().size(), 2u);
  Prop* loadedCrate = nullptr;
  Prop* loadedBall = nullptr;
  // Whatever is not named "Crate" goes to loadedBall. With exactly two props, both pointers being
  // set means one of each was found.
  for (const auto& [id, prop] : solo.registry()->props())
    (prop->gameObject().name() == "Crate" ? loadedCrate : loadedBall) = prop.get();
  ASSERT_NE(loadedCrate, nullptr);
  ASSERT_NE(loadedBall, nullptr);
  EXPECT_TRUE(loadedCrate->rigidbody->isKinematic());
  // A kinematic body does not fall, so after three frames the crate must still be exactly where it
  // was saved.
  EXPECT_LT(Vector3::Distance(loadedCrate->transform().position(), Vector3(1, 3, 7)), 1e-4f);
  EXPECT_FALSE(loadedCrate->renderers.front()->enabled());
  EXPECT_FALSE(loadedBall->rigidbody->isKinematic());
  EXPECT_LT(loadedBall->transform().position().y, 3.f);  // it falls
}

TEST_F(SessionStartTest, AdditionalCamerasFollowTheirTargetAndSwitchTheInterfaceState) {
  Client& solo = Offline("solo");
  GameManager* game = solo.game();
  std::vector<TestCamera*> cameras;
  game->additionalCameras.clear();  // the recording cameras stand in for the template's
  // The names are the ones passed to ActivateAdditionalCamera below, and their order fixes the
  // indices: cameras[0] is "Car" and cameras[1] is "FreeLook".
  for (const char* name : {"Car", "FreeLook"}) {
    GameObject& object = solo.engine->CreateGameObject(name);
    cameras.push_back(&object.AddComponent<TestCamera>());
    game->additionalCameras.emplace_back(cameras.back());
  }
  UIController* ui = UIController::Instance(*solo.engine);
  ASSERT_NE(ui, nullptr);
  platform::engine::Transform* target = &game->Player->transform();
  CameraConfig config{Vector3(0, 2, -4)};

  // With an empty last argument the interface state follows the camera's name, here Car.
  game->ActivateAdditionalCamera("Car", true, target, &config, "");
  EXPECT_TRUE(cameras[0]->gameObject().activeSelf());
  EXPECT_FALSE(cameras[1]->gameObject().activeSelf());
  EXPECT_EQ(cameras[0]->target, target);
  EXPECT_EQ(cameras[0]->config->offset, Vector3(0, 2, -4));
  EXPECT_EQ(ui->UiState.Get(), UiState::Car);

  // A state given by name wins over the camera's own name: FreeLook is switched on, yet the
  // interface goes to Ragdoll. Switching it on also switches the car camera off, without a
  // separate call.
  game->ActivateAdditionalCamera("FreeLook", true, target, nullptr, "Ragdoll");
  EXPECT_FALSE(cameras[0]->gameObject().activeSelf());
  EXPECT_TRUE(cameras[1]->gameObject().activeSelf());
  EXPECT_FALSE(cameras[1]->config.has_value());
  EXPECT_EQ(ui->UiState.Get(), UiState::Ragdoll);

  // Switching the active camera off leaves both inactive and returns the interface to the normal
  // player state.
  game->ActivateAdditionalCamera("FreeLook", false, nullptr, nullptr, "");
  EXPECT_FALSE(cameras[0]->gameObject().activeSelf());
  EXPECT_FALSE(cameras[1]->gameObject().activeSelf());
  EXPECT_EQ(ui->UiState.Get(), UiState::Player);
}

TEST_F(SessionStartTest, OnPlayerSpawnedIsRaisedOnceAfterThePlayerAndTheInterfaceExist) {
  Client& solo = AddClient("solo");
  solo.net().SetOfflineMode(true);
  // Paused by hand, so the check below can show that creating the game manager is what resumes it.
  solo.net().SetDispatchPaused(true);
  ASSERT_TRUE(solo.engine->LoadScene("Track"));
  // The start is done step by step instead of through StartGame, which leaves room to attach a
  // listener between the manager's creation and the first frame.
  GameObject* manager = solo.engine->Instantiate("GameManager", Vector3::zero(), Quaternion::identity());
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(solo.net().dispatchPaused());
  int raised = 0;
  bool playerAndInterface = false;
  manager->GetComponent<GameManager>()->OnPlayerSpawned.Add([&] {
    ++raised;
    // Evaluated inside the handler, so it records what existed at the moment of the event and not
    // what exists after ten frames.
    playerAndInterface = solo.game()->Player && UIController::Instance(*solo.engine);
  });
  // Runs on well past the start, so that a second raise would be counted too.
  Frames(10);
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(playerAndInterface);
}

// The game money comes every 300 seconds while the account is signed in.
TEST_F(SessionStartTest, GameMoneyIsGrantedEveryFiveMinutesAndTheChatSaysSo) {
  using namespace platform::backend;
  // The service's clock reads this by reference, so it is declared before the service and
  // destroyed after it.
  std::atomic<int64_t> now{1'700'000'000};
  platform::core::Logger backendLog("backend", false);
  DatabaseSettings database;
  database.sqlitePath = (root_ / "backend.db").string();
  // No client has been added yet, so the folder must be made here before the database file is
  // opened in it.
  std::filesystem::create_directories(root_);
  ServiceSettings settings;
  settings.tokenSecret = "test-secret-0123456789abcdef-0123456789";
  settings.clock = [&now] { return now.load(); };
  auto service = BackendService::Open(database, settings, std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json",
                                      backendLog);

  Client& solo = AddClient("solo");
  auto& accountObject = solo.engine->CreateGameObject("Account");
  auto& account = accountObject.AddComponent<Backend::AccountInfo>();
  // The transport passes requests straight to the service object in this process, so no server has
  // to run.
  account.UseClient(std::make_unique<BackendClient>(solo.engine->mainThread(), MakeInProcessTransport(*service)));
  account.client()->SetTitleId("sandbox");
  bool signedIn = false;
  // Only a success sets the flag; a failed login therefore shows up as the wait below running out.
  account.client()->LoginWithCustomId({solo.engine->application().deviceUniqueIdentifier(), true},
                                      [&](const LoginResult&) { signedIn = true; }, [](const Error&) {});
  ASSERT_TRUE(RunUntil([&] { return signedIn; }));
  ASSERT_TRUE(Backend::AccountInfo::IsConnected(*solo.engine));

  solo.net().SetOfflineMode(true);
  StartGame(solo);
  Frames(2);
  // A key held all along: a player at the keyboard is not sent to the lobby as idle.
  solo.engine->input().KeyDown(platform::engine::KeyCode::F12);
  const std::string granted = "<color=Red>Game Money +500</color>";
  // Reads the chat anew on each call and counts whole matching lines, so two grants give 2
  // although their text is the same.
  auto grants = [&] { return std::count(solo.chat()->lines().begin(), solo.chat()->lines().end(), granted); };
  // Long frames; the backend's clock follows the game's.
  const int64_t start = now.load();
  // Steps of 0.25 are exact in a float, so 295 seconds are exactly 1180 ticks. The backend's clock
  // is derived from the engine's total time and not summed up separately, so the two cannot drift
  // apart; the cast drops the fraction of a second.
  auto playFor = [&](float seconds) {
    for (float t = 0; t < seconds; t += 0.25f) {
      solo.engine->Tick(0.25f);
      now = start + static_cast<int64_t>(solo.engine->time().time);
    }
  };
  // Stops about five seconds short of the first grant, to show that nothing is paid early.
  playFor(295);
  EXPECT_EQ(grants(), 0);
  // About 305 seconds in total, past the first 300.
  playFor(10);
  EXPECT_EQ(grants(), 1);
  // About 605 seconds in total, past the second grant at 600 but well short of a third at 900.
  playFor(300);
  EXPECT_EQ(grants(), 2);
  // Held in one variable, so that begin and end belong to the same list.
  auto lines = log_->Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.text == "Money GM added +500"; }));
}

}  // namespace
}  // namespace sessiontest
