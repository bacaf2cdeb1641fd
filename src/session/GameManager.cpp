/*
 * Runs the session of one scene: Awake sets up what others need to reach it, then Start publishes
 * the player's choices, creates the player and raises the spawn event. A spawn by name is first
 * resolved to a template, then routed: this client either counts and creates the object or, in
 * SpawnObject, passes the request to the master, whose remote handler takes the same route step.
 * Removal is passed on in the same manner, to the client controlling the prop. The connection
 * hooks share one flag, which keeps suspending and resuming the input in pairs.
 */
#include "session/GameManager.h"

#include <fmt/format.h>

#include "ads/Advertising.h"
#include "backend/AccountInfo.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Layers.h"
#include "foundation/GameExtensions.h"
#include "foundation/NetworkProperties.h"
#include "foundation/PropertiesKeys.h"
#include "levels/LevelLoader.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Material.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"
#include "world/PropCounter.h"
#include "world/SpawnRule.h"
#include "world/TemplateNames.h"
#include "social/ChatManager.h"
#include "social/InactivePlayerLook.h"
#include "ui/SettingsManager.h"
#include "ui/UIController.h"

using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::LayerMask;
using platform::engine::Routine;
using platform::engine::Transform;
using platform::engine::WaitForSeconds;
using platform::net::MessageInfo;
using platform::net::NetworkClient;
using platform::net::NetworkView;
using platform::net::RpcTarget;

// These three come from the authored data; the other public fields are filled while Awake and
// Start run. Both databases are references that may be empty, so each use tests for that before
// loading.
SANDBOX_COMPONENT(GameManager) {
  t.Field("skinDatabase", &GameManager::skinDatabase);
  t.Field("mapDatabase", &GameManager::mapDatabase);
  t.Field("additionalCameras", &GameManager::additionalCameras);
}

namespace {
constexpr float kSpawnRayLength = 50;  // units
constexpr int32_t kSessionViewId = 1;

// A data asset of type T, or null with the reason logged.
template <class T>
T* LoadData(platform::engine::Engine& engine, std::string_view name) {
  std::string error;
  platform::engine::DataAsset* asset = engine.resources().LoadDataAsset(name, error);
  // The cast of a null asset is null as well, so a failed load and an asset of the wrong type
  // share one path; the message tells them apart by looking at the uncast pointer.
  T* typed = dynamic_cast<T*>(asset);
  if (!typed)
    engine.log().Error("GameManager: the data asset \"{}\" did not load: {}", name,
                       asset ? "it is of another type" : error);
  return typed;
}

// Sets the flag on the physics body and on the prop so that the two agree. Either component may be
// absent.
void SetKinematic(GameObject& object, bool kinematic) {
  if (auto* body = object.GetComponent<platform::physics::Rigidbody>()) body->SetKinematic(kinematic);
  if (auto* prop = object.GetComponent<Prop>()) prop->isKinematic = kinematic;
}
}  // namespace

GameManager::GameManager() { OnPlayerSpawned.Add([] {}); }

NetworkView* GameManager::View() const { return networkView(); }

// --- hooks ---------------------------------------------------------------------------

void GameManager::Awake() {
  Singleton::Awake();
  auto& resources = engine().resources();
  // The leading :: is needed: inside the class the field GameData hides the type of the same name.
  // The same goes for WeaponDatabase and PlayerManager.
  GameData = LoadData<::GameData>(engine(), "GameData");
  WeaponDatabase = LoadData<::WeaponDatabase>(engine(), "WeaponDatabase");
  skyboxBase.Reset(GetComponent<SkyboxBase>());
  // Touches never produce simulated mouse input in this engine: nothing to switch off.

  NetworkView* view = View();
  if (view) {
    view->SetViewID(kSessionViewId);
    view->RegisterRpc("SpawnObject", this, &GameManager::SpawnObjectRpc);
    view->RegisterRpc("RemoveObject", this, &GameManager::RemoveObjectRpc);
  } else {
    engine().log().Error("GameManager: no network view; remote spawns and removals will not reach it");
  }
  // Comes after the handlers are registered, so that a "SpawnObject" held back during the pause
  // cannot be delivered before there is a handler to take it.
  network().SetDispatchPaused(false);
  // One object is offered under three interfaces, so a feature can look up the one it needs
  // without depending on this class.
  world::Provide<world::Spawner>(*this, *this);
  world::Provide<player::AdditionalCameras>(*this, *this);
  world::Provide<player::LocalAppearance>(*this, *this);
  // Every fifth death of the local player shows an interstitial.
  PlayerManager::SetInterstitialHook(engine(), [&engine = engine()] {
    if (Advertising* ads = Advertising::Instance(engine)) ads->ShowInterstitial();
  });
  // The listener keeps a handle rather than the raw pointer, because the chat may be destroyed
  // before the event is raised; the test inside then skips it.
  if (ChatManager* chat = GetComponent<ChatManager>())
    OnPlayerSpawned.Add([chat = platform::engine::Ref<ChatManager>(chat)] {
      if (chat) chat->PostWelcomeMessage();
    });

  // Gathered here because SpawnPlayer, called from Start, draws from this list.
  spawnPoints.clear();
  for (GameObject* point : engine().FindGameObjectsWithTag("SpawnPoint")) spawnPoints.emplace_back(point);

  auto& prefs = engine().prefs();
  // A stored choice is used as it stands, and the skin database is loaded just when there is none.
  // With neither a preference nor a database, PlayerSkin stays empty.
  if (prefs.HasKey("Skin")) {
    PlayerSkin = prefs.GetString("Skin");
  } else if (auto* skins = skinDatabase.empty() ? nullptr : resources.Load<SkinDatabase>(skinDatabase.name)) {
    PlayerSkin = skins->FirstSkinName(engine());
  }
  PhysicGunColor = prefs.HasKey("PhysicGunColor") ? prefs.GetString("PhysicGunColor") : "Blue";
}

void GameManager::Start() {
  auto& net = network();
  const platform::net::Player& me = net.LocalPlayer();
  // Starts the session unmarked. SettleRoomCreator, near the end of Start, may set the mark again,
  // so this has to stay before it.
  NetworkProperties::SetCustomProperty(engine(), me, PropertiesKeys::IsCreator, false);
  // Published before SpawnPlayer, so the choice is already among the properties when the player
  // object is created.
  NetworkProperties::SetCustomProperty(engine(), me, PropertiesKeys::PlayerSkin, PlayerSkin);
  NetworkProperties::SetCustomProperty(
      engine(), me, PropertiesKeys::PhysicGunColor,
      engine().prefs().HasKey("PhysicGunColor") ? engine().prefs().GetString("PhysicGunColor") : "Blue");

  if (auto* maps = mapDatabase.empty() ? nullptr : engine().resources().Load<MapDatabase>(mapDatabase.name)) {
    if (const MapData* map = maps->GetCurrentMapData(engine())) {
      engine().log().Info("map: {}", map->name);
      // The sky changes just when the map asks for it and this object carries a SkyboxBase.
      // Otherwise the scene keeps the sky it has.
      if (map->UseSkyboxBaseManager && skyboxBase) {
        skyboxBase->Init();
        skyboxBase->SetSkybox(platform::scene::LoadMaterial(engine(), map->Skybox));
      }
    } else {
      engine().log().Warning("map \"{}\" is not in the map list", engine().activeSceneName());
    }
  }

  SpawnPlayer();
  engine().Instantiate("GameCanvas", Vector3::zero(), Quaternion::identity());
  // Listeners must be added before the Invoke below: the event is raised once and a later listener
  // would miss it. The canvas is created first, so listeners can count on the interface being
  // there.
  if (auto* settings = SettingsManager::Instance(engine())) OnPlayerSpawned.Add(settings, &SettingsManager::OnPlayerSpawned);
  OnPlayerSpawned.Invoke();
  if (auto* loader = engine().FindObjectOfType<LevelLoader>()) loader->LoadLevelFromLobby();
  SettleRoomCreator();
  // Tested once, at the start: an account that connects later does not set off the grant here.
  if (Backend::AccountInfo::IsConnected(engine())) StartRoutine(GameMoneyGrant());
}

// The first master client of a room stores its device identifier as the room's
// creator key; a later client with the same identifier (the creator back after
// leaving) is marked creator again when nobody in the room is.
void GameManager::SettleRoomCreator() {
  auto& net = network();
  const std::string& device = engine().application().deviceUniqueIdentifier();
  std::string key = NetworkProperties::GetRoomCustomProperty(engine(), PropertiesKeys::RoomCreatorKey, "");
  if (net.IsMasterClient()) {
    // A key already stored is kept, so the claim of the first master stands when a later one
    // arrives.
    if (!key.empty()) return;
    NetworkProperties::SetRoomCustomProperty(engine(), PropertiesKeys::RoomCreatorKey, device);
    NetworkProperties::SetCustomProperty(engine(), net.LocalPlayer(), PropertiesKeys::IsCreator, true);
  } else if (device == key && !GameExtensions::CreatorOnServer(engine())) {
    NetworkProperties::SetCustomProperty(engine(), net.LocalPlayer(), PropertiesKeys::IsCreator, true);
  }
}

Routine GameManager::GameMoneyGrant() {
  for (;;) {
    // The wait comes before the request, so a session of 650 seconds asks twice, at 300 and at
    // 600, and one shorter than 300 seconds asks for nothing.
    co_await WaitForSeconds{kGameMoneyInterval};
    // The reply may arrive after this object is gone. The callback therefore captures the engine
    // instead of the manager, and looks the chat up afresh when it runs.
    platform::engine::Engine& e = engine();
    Backend::AccountInfo::AddVirtualCurrencyRequest(e, "GM", kGameMoneyAmount, [&e](bool accepted) {
      // A refused grant is not tried again; the next request comes with the next interval.
      if (!accepted) return;
      if (ChatManager* chat = ChatManager::Instance(e))
        chat->PostChatMassage(fmt::format("<color=Red>Game Money +{0}</color>", kGameMoneyAmount), "", false);
    });
  }
}

// Handing the master client role on when the master's application goes to the
// background keeps the room's props simulated while it is away.
void GameManager::OnApplicationPause(bool paused) {
  auto& net = network();
  // Acts on the way into the background only. Coming back does not reclaim the role.
  if (!paused || !net.IsMasterClient()) return;
  std::vector<int32_t> others;
  for (const platform::net::Player* p : net.PlayerList())
    if (p->actorNumber != net.LocalActor()) others.push_back(p->actorNumber);
  // Alone in the room there is nobody to hand over to, and the draw below needs at least one
  // entry.
  if (others.empty()) return;
  // The upper bound is exclusive, so with three others the index is 0, 1 or 2.
  net.SetMasterClient(others[engine().random().Range(0, static_cast<int>(others.size()))]);
}

void GameManager::OnRoomLeft() {
  // The room may be left because reconnecting was given up, with the input still suspended.
  // Without this the lobby would open with no input.
  SuspendInput(false);
  engine().LoadScene("Lobby");
}

// The suspension is held by the engine's input, which outlives this object, so it must be lifted
// if the scene goes away during a reconnect.
void GameManager::OnDestroy() { SuspendInput(false); }

void GameManager::SuspendInput(bool suspend) {
  // Makes repeated calls harmless: a second OnReconnecting does not suspend twice, and leaving a
  // room normally does not send a Resume that no Suspend of this object preceded.
  if (suspend == inputSuspended_) return;
  inputSuspended_ = suspend;
  if (suspend) engine().input().Suspend();
  else engine().input().Resume();
  if (auto* ui = UIController::Instance(engine())) ui->ShowReconnecting(suspend);
}

namespace {
void PostNotice(platform::engine::Engine& engine, const std::string& line) {
  // With no provider of notices the line is dropped, so the hooks can call this at any time.
  if (auto* notices = world::Provider<world::Notices>(engine)) notices->PostNotice(line);
}
}  // namespace

void GameManager::OnReconnecting() {
  SuspendInput(true);
  PostNotice(engine(), "Reconnecting…");
}

void GameManager::OnReconnected() {
  SuspendInput(false);
  PostNotice(engine(), "Reconnected");
}
void GameManager::OnPlayerInactive(const platform::net::Player& player) {
  InactivePlayerLook::Show(engine(), player.actorNumber, true);
  PostNotice(engine(), player.nickname + " lost the connection");
}
void GameManager::OnPlayerReturned(const platform::net::Player& player) {
  InactivePlayerLook::Show(engine(), player.actorNumber, false);
  PostNotice(engine(), player.nickname + " is back");
}

// --- player --------------------------------------------------------------------------

Transform* GameManager::GetSpawnPoint() {
  // Points destroyed since Awake are dropped first, so the draw covers live ones only. A list
  // emptied this way gives null, just like a scene without points, and SpawnPlayer falls back on
  // the default position.
  std::erase_if(spawnPoints, [](const auto& point) { return !point; });
  if (spawnPoints.empty()) return nullptr;
  return &spawnPoints[engine().random().Range(0, static_cast<int>(spawnPoints.size()))]->transform();
}

Vector3 GameManager::DefaultSpawnPosition() {
  int k = engine().random().Range(-3, 3);
  return Vector3::up() * 4.f + Vector3::right() * static_cast<float>(k);
}

void GameManager::SpawnPlayer() {
  Transform* point = GetSpawnPoint();
  Vector3 position = point ? point->position() : DefaultSpawnPosition();
  Quaternion rotation = point ? point->rotation() : Quaternion::identity();
  GameObject* player = network().Instantiate("NetPlayer", position, rotation, 0);
  Player.Reset(player);
  // A failed spawn leaves both handles null. The two-argument SpawnObject then finds no camera and
  // stops with a warning.
  PlayerManager.Reset(player ? player->GetComponent<::PlayerManager>() : nullptr);
  if (!player) engine().log().Error("GameManager: the local player could not be spawned");
}

// --- spawning and removing -------------------------------------------------------------

std::string GameManager::ResolveTemplateName(platform::engine::Engine& engine, std::string_view name) {
  return world::ResolveTemplateName(engine, name);
}

void GameManager::SpawnObject(const std::string& name, bool kinematic) {
  Transform* camera = PlayerManager ? PlayerManager->worldCamera.get() : nullptr;
  if (!camera) {
    engine().log().Warning("SpawnObject(\"{}\"): there is no local player camera to spawn in front of", name);
    return;
  }
  Vector3 origin = camera->position();
  Vector3 forward = camera->forward();
  platform::physics::RaycastHit hit;
  // Only the Default layer is tested, so the ray passes through objects on other layers. With the
  // camera at (0, 2, 0) looking along (0, 0, 1) and nothing hit, the object goes to (0, 2, 50).
  bool hitSomething = platform::physics::Physics::Raycast(engine(), origin, forward, hit, kSpawnRayLength,
                                                          LayerMask::Of(platform::engine::Layers::Default));
  if (hitSomething) SpawnObject(name, hit.point, Player->transform().rotation(), kinematic, std::nullopt);
  else SpawnObject(name, origin + forward * kSpawnRayLength, Quaternion::identity(), kinematic, std::nullopt);
}

void GameManager::SpawnObject(const std::string& name, Vector3 position, Quaternion rotation, bool isKinematic,
                              std::optional<VariantList> data) {
  const std::string& templateName = world::TemplateNames::Of(engine()).Resolve(name);
  // Leaving before the route is chosen means that an unknown name neither takes a place in the
  // prop count nor reaches the master.
  if (templateName.empty()) return;
  SpawnResolved(name, templateName, position, rotation, isKinematic, std::move(data));
}

void GameManager::SpawnResolved(const std::string& name, const std::string& templateName, Vector3 position,
                                Quaternion rotation, bool isKinematic, std::optional<VariantList> data) {
  auto& net = network();
  // The route is worked out for each spawn, since the master role can pass to another client
  // during the session.
  switch (world::RouteSpawn(engine())) {
    case world::SpawnRoute::Own:
      // Passing this check also counts the prop, so it belongs right before the creation and must
      // run once per prop.
      if (CheckMaxPropCount()) return;
      if (GameObject* object = net.Instantiate(templateName, position, rotation, 0, std::move(data)))
        SetKinematic(*object, isKinematic);
      return;
    case world::SpawnRoute::RoomObject: {
      if (CheckMaxPropCount()) return;
      GameObject* object = net.InstantiateRoomObject(templateName, position, rotation, 0, std::move(data));
      Prop* prop = object ? object->GetComponent<Prop>() : nullptr;
      // The body takes the flag when the prop starts.
      if (prop && !prop->alwaysKinematic) prop->isKinematic = isKinematic;
      return;
    }
    case world::SpawnRoute::AskMaster:
      // The master client counts the prop when it creates it; counting here as
      // well would raise "PropCount" twice for one prop. The request carries
      // the name as it was asked for; the master resolves it on arrival.
      if (PropLimitReached()) {
        // Refusing here saves a request and tells the player at once. The master still makes its
        // own check on arrival, as the count may have changed by then.
        PostMaxProps();
        return;
      }
      // Without a view there is no way to ask, and the request is dropped; Awake has logged that
      // case.
      if (NetworkView* view = View())
        view->Rpc("SpawnObject", RpcTarget::Master, name, position, rotation, isKinematic, std::move(data));
      return;
  }
}

// Unlike SpawnObject, this hands the new object to the caller, so it cannot pass the request on to
// another client. It also leaves the kinematic flag to the caller.
GameObject* GameManager::SpawnObjectMaster(const std::string& name, Vector3 position, Quaternion rotation,
                                           std::optional<VariantList> data) {
  const std::string& templateName = world::TemplateNames::Of(engine()).Resolve(name);
  if (templateName.empty()) return nullptr;
  auto& net = network();
  world::SpawnRoute route = world::RouteSpawn(engine());
  // Only the master client creates room objects: checking first keeps the
  // count unchanged for a prop that is not made.
  if (route == world::SpawnRoute::AskMaster) {
    engine().log().Warning("SpawnObjectMaster(\"{}\"): only the master client creates room objects", name);
    return nullptr;
  }
  if (CheckMaxPropCount()) return nullptr;
  if (route == world::SpawnRoute::Own) return net.Instantiate(templateName, position, rotation, 0, std::move(data));
  return net.InstantiateRoomObject(templateName, position, rotation, 0, std::move(data));
}

bool GameManager::PropLimitReached() const { return world::PropCounter::Of(engine()).LimitReached(); }

// The answer is the reverse of CountSpawn's: true means refused, so callers stop on true. When it
// returns false the count has already been raised.
bool GameManager::CheckMaxPropCount() {
  if (world::PropCounter::Of(engine()).CountSpawn()) return false;
  PostMaxProps();
  return true;
}

void GameManager::PostMaxProps() {
  if (ChatManager* chat = ChatManager::Instance(engine())) chat->PostMaxPropsMessage();
}

void GameManager::RemoveObject(int32_t id) {
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine());
  Prop* prop = registry ? registry->GetProp(id) : nullptr;
  // An id that is unknown or already removed ends here, so asking twice for the same prop does no
  // harm.
  if (!prop) return;
  if (prop->CanDestroy()) {
    NetworkView* propView = prop->networkView();
    if (!propView) return;
    // Only the controlling client destroys the prop. If actor 2 asks for a prop that actor 5
    // controls, the request goes to actor 5 alone, where the remote handler runs this method again
    // and, if CanDestroy agrees there too, the prop is destroyed.
    if (propView->IsMine()) {
      network().Destroy(propView->gameObject());
    } else if (NetworkView* view = View()) {
      view->RpcTo("RemoveObject", propView->ControllerActor(), id);
    }
    return;
  }
  // The chat explains the refusal in private mode only; elsewhere a prop that cannot be destroyed
  // is left without a message.
  if (GameExtensions::IsPrivateMode(engine()))
    if (ChatManager* chat = ChatManager::Instance(engine())) chat->PostIsPrivateMessage();
}

// A remote request is honoured only where the room lets any player act on
// props: in a private room each client spawns its own props and alone may
// remove them, so a request from another client is refused.
void GameManager::SpawnObjectRpc(std::string name, Vector3 position, Quaternion rotation, bool isKinematic,
                                 std::optional<VariantList> data, const MessageInfo& info) {
  // A client's own request passes this test, because its sender is the local actor.
  if (info.senderActor != network().LocalActor() && GameExtensions::IsPrivateMode(engine())) {
    engine().log().Warning("\"SpawnObject\" of \"{}\" from actor {} refused: each player spawns its own props in a "
                           "private room", name, info.senderActor);
    return;
  }
  // Another client may ask for props only, not for any template there is (a
  // player, the session itself).
  const std::string& templateName = world::TemplateNames::Of(engine()).Resolve(name);
  if (templateName.empty()) return;
  if (info.senderActor != network().LocalActor()) {
    // The template itself is examined, before any instance exists, so a refused request creates
    // nothing and leaves the prop count as it was.
    GameObject* prototype = engine().resources().LoadTemplate(templateName);
    if (prototype && !prototype->GetComponent<Prop>()) {
      engine().log().Warning("\"SpawnObject\" of \"{}\" from actor {} refused: it is not a prop", name,
                             info.senderActor);
      return;
    }
  }
  // Routes again on the receiving client. If the master role moved on while the request was under
  // way, the route is AskMaster here and the request travels on to the new master under its
  // original name.
  SpawnResolved(name, templateName, position, rotation, isKinematic, std::move(data));
}

void GameManager::RemoveObjectRpc(int32_t id, const MessageInfo& info) {
  if (info.senderActor != network().LocalActor() && GameExtensions::IsPrivateMode(engine())) {
    engine().log().Warning("\"RemoveObject\" of view {} from actor {} refused: only a prop's owner removes it in a "
                           "private room", id, info.senderActor);
    return;
  }
  // The permission and control tests are made again on this client, with its own state of the
  // prop.
  RemoveObject(id);
}

// --- cameras --------------------------------------------------------------------------------

void GameManager::ActivateAdditionalCamera(std::string_view cameraName, bool activate, Transform* target,
                                           const CameraConfig* cameraConfig, std::string_view uiState) {
  CameraBehaviour* camera = nullptr;
  // The first live camera whose object bears the name is taken; destroyed ones are skipped.
  for (const auto& ref : additionalCameras)
    if (ref && ref->gameObject().name() == cameraName) {
      camera = ref.get();
      break;
    }
  // Switching all of them off first keeps at most one additional camera active, whichever was on
  // before.
  DisableAdditionalCameras();
  if (camera) camera->gameObject().SetActive(activate);
  UIController* ui = UIController::Instance(engine());
  if (!activate) {
    // Switching off gives the interface back to the player even when no camera matched the name.
    if (ui) ui->UiState.Set(::UiState::Player);
    return;
  }
  if (!camera) {
    engine().log().Error("ActivateAdditionalCamera: no additional camera named \"{}\"", cameraName);
    return;
  }
  camera->SetTarget(target, cameraConfig);
  ::UiState state;
  // An empty uiState falls back on the camera object's name, which must then be the name of an
  // interface state. Passing one explicitly lets a camera serve a state it is not named after.
  std::string_view stateName = uiState.empty() ? std::string_view(camera->gameObject().name()) : uiState;
  if (!UiStateFromName(stateName, state)) {
    engine().log().Error("ActivateAdditionalCamera: \"{}\" is not an interface state", stateName);
    return;
  }
  if (ui) ui->UiState.Set(state);
}

void GameManager::DisableAdditionalCameras() {
  // Handles to destroyed cameras stay in the list, so each is tested before use.
  for (const auto& camera : additionalCameras)
    if (camera) camera->gameObject().SetActive(false);
}
