// GameManager: the session of one game scene, on the scene's manager object
// (the "GameManager" template, which also carries the chat and the sky).
//
// When created it resumes the dispatch of network messages (paused while the
// map loaded); when it starts it publishes the local player's properties,
// spawns the local player, creates the in-game interface, loads the level
// chosen in the lobby, settles the room creator and starts the game-money
// grant. It is the one entry through which every client spawns and removes
// props, within the room's prop limit.
//
// Its network view has the fixed id 1 on every client, so that "SpawnObject",
// "RemoveObject" and "PostChatMassage" reach the same object everywhere.
//
// Template names: a spawnable template is found by its bare name ("Crate") as
// well as by its path under the assets folder ("Props/Crate") (world/TemplateNames.h).
// Where a spawn is made follows the world's rule (world/SpawnRule.h); the
// count is the world's PropCounter. Features below the session reach its
// spawning as the engine's world::Spawner.
//
// Contents: fields | spawning and removing | cameras | hooks
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Routine.h"
#include "foundation/NetworkedSingleton.h"
#include "platform/net/StateStream.h"
#include "lobby/MapDatabase.h"
#include "player/AdditionalCameras.h"
#include "player/CameraBehaviour.h"
#include "player/LocalAppearance.h"
#include "player/PlayerManager.h"
#include "player/SkinDatabase.h"
#include "session/GameData.h"
#include "sky/SkyboxBase.h"
#include "weapons/WeaponDatabase.h"
#include "world/Providers.h"

class GameManager : public NetworkedSingleton<GameManager>,
                    public world::Spawner,
                    public player::AdditionalCameras,
                    public player::LocalAppearance {
 public:
  using Vector3 = platform::core::Vector3;
  using Quaternion = platform::core::Quaternion;
  using VariantList = platform::core::VariantList;

  GameManager();

  // --- fields ----------------------------------------------------------------------
  // The local player's networked player object and its root component (set by SpawnPlayer).
  platform::engine::Ref<platform::engine::GameObject> Player;
  platform::engine::Ref<::PlayerManager> PlayerManager;
  ::WeaponDatabase* WeaponDatabase = nullptr;  // the resource "WeaponDatabase"
  ::GameData* GameData = nullptr;              // the resource "GameData"
  // The local player's choice, from the preferences "Skin" and "PhysicGunColor"
  // (else the first skin and "Blue"); published as its player properties.
  std::string PlayerSkin;
  std::string PhysicGunColor;
  std::string ChosenSkin() const override { return PlayerSkin; }
  std::string ChosenPhysicGunColor() const override { return PhysicGunColor; }
  // Raised once, right after the local player is spawned and the in-game
  // interface exists. Starts with one listener that does nothing.
  platform::core::Event<> OnPlayerSpawned;
  platform::engine::AssetRef<SkinDatabase> skinDatabase;
  platform::engine::AssetRef<MapDatabase> mapDatabase;
  // Cameras other than the player's, each on an object named after its UiState.
  std::vector<platform::engine::Ref<CameraBehaviour>> additionalCameras;
  platform::engine::Ref<SkyboxBase> skyboxBase;
  std::vector<platform::engine::Ref<platform::engine::GameObject>> spawnPoints;

  // --- spawning and removing --------------------------------------------------------
  // Spawns a template in front of the local player's view: at the point the
  // view's ray hits within 50 units (with the player's rotation), else 50 units
  // ahead (with no rotation).
  void SpawnObject(const std::string& name, bool kinematic) override;
  // Spawns a template at a pose with instantiation data: owned by this client
  // in a private room, as a room object on the master client of a public room,
  // otherwise by asking the master client.
  void SpawnObject(const std::string& name, Vector3 position, Quaternion rotation, bool isKinematic,
                   std::optional<VariantList> data) override;
  // Spawns a template here (owned by this client in a private room, as a room
  // object otherwise); null when there is no such template, the prop limit
  // refuses, or this client may not create room objects.
  platform::engine::GameObject* SpawnObjectMaster(const std::string& name, Vector3 position, Quaternion rotation,
                                                  std::optional<VariantList> data) override;
  // Removes the prop with view id `id`, on its controller.
  void RemoveObject(int32_t id) override;
  // True when the prop limit refuses a spawn ("Max props" is then in the chat);
  // otherwise counts the prop in "PropCount".
  bool CheckMaxPropCount();

  void SpawnPlayer();
  // A spawn point chosen at random, or null when the scene has none.
  platform::engine::Transform* GetSpawnPoint() override;
  // (k, 4, 0) with a whole k drawn from -3..2.
  Vector3 DefaultSpawnPosition();

  // The template a spawn name stands for: the name itself when it is a
  // template's path, else the one template whose path ends in "/<name>";
  // empty when there is none (world::ResolveTemplateName).
  static std::string ResolveTemplateName(platform::engine::Engine& engine, std::string_view name);

  // --- cameras -----------------------------------------------------------------------
  void ActivateAdditionalCamera(std::string_view cameraName, bool activate, platform::engine::Transform* target,
                                const CameraConfig* cameraConfig, std::string_view uiState) override;
  void DisableAdditionalCameras();

  // --- hooks -------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnApplicationPause(bool paused) override;
  void OnRoomLeft() override;
  // A lost connection in a room: the scene stays while the client tries again
  // (the lobby follows OnRoomLeft once it gives up), with the input suspended
  // and "Reconnecting…" over the game; the players are told. Another player
  // away is drawn greyed and still until it returns.
  void OnReconnecting() override;
  void OnReconnected() override;
  void OnDestroy() override;
  void OnPlayerInactive(const platform::net::Player& player) override;
  void OnPlayerReturned(const platform::net::Player& player) override;

  // Seconds between two game-money grants, and the amount of "GM" granted.
  static constexpr float kGameMoneyInterval = 300;
  static constexpr int32_t kGameMoneyAmount = 500;

 private:
  // The limit test alone, for a spawn that another client will count.
  bool PropLimitReached() const;
  // SpawnObject for a name already resolved to `templateName`.
  void SpawnResolved(const std::string& name, const std::string& templateName, Vector3 position,
                     Quaternion rotation, bool isKinematic, std::optional<VariantList> data);
  void SettleRoomCreator();
  platform::engine::Routine GameMoneyGrant();
  platform::net::NetworkView* View() const;
  void PostMaxProps();
  // The input suspended while reconnecting (once), or resumed.
  void SuspendInput(bool suspend);
  bool inputSuspended_ = false;

  // Remote calls.
  void SpawnObjectRpc(std::string name, Vector3 position, Quaternion rotation, bool isKinematic,
                      std::optional<VariantList> data, const platform::net::MessageInfo& info);
  void RemoveObjectRpc(int32_t id, const platform::net::MessageInfo& info);
};
