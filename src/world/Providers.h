// The calls that go up the game's layers. A feature (levels, tools, vehicles)
// sits below the session, the chat and the interface, yet asks them for a
// spawn, a spawn point, a chat notice or an interface state. The world layer
// declares each ask as a small interface; the component that answers it
// registers itself as the engine's provider of that interface, and a feature
// reaches it through Provider<I>(engine) without including its header.
//
//   class ChatManager : ..., public world::Notices { ... };
//   void ChatManager::Awake() { world::Provide<world::Notices>(*this, *this); }
//   if (auto* notices = world::Provider<world::Notices>(engine)) notices->PostMaxPropsMessage();
//
// A provider is held by handle: once its component is destroyed, Provider
// gives null until another registers.
//
// Contents: Provide and Provider | Spawner | Notices | InterfaceState | Chat and PlayerList | WeaponBar | Inventory | LocalPlayer
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"

namespace world {

// --- Provide and Provider ----------------------------------------------------------

// The engine's provider of interface I.
template <class I>
struct ProviderSlot {
  platform::engine::Ref<platform::engine::Component> owner;
  I* provider = nullptr;
};

// Makes `provider` (a part of `owner`, usually `owner` itself) the engine's I.
template <class I>
void Provide(platform::engine::Component& owner, I& provider) {
  auto& slot = owner.engine().Service<ProviderSlot<I>>();
  slot.owner.Reset(&owner);
  slot.provider = &provider;
}

// The engine's I, or null when none registered or its component is gone.
template <class I>
I* Provider(platform::engine::Engine& engine) {
  auto* slot = engine.FindService<ProviderSlot<I>>();
  return slot && slot->owner ? slot->provider : nullptr;
}

// --- Spawner -------------------------------------------------------------------------

// The session's spawning: a feature spawns through it, so that every spawn
// follows the room's rule (SpawnRule.h) and is counted once.
class Spawner {
 public:
  using Vector3 = platform::core::Vector3;
  using Quaternion = platform::core::Quaternion;
  using VariantList = platform::core::VariantList;

  virtual ~Spawner() = default;
  // Spawns here (this client's own object in a private room, a room object on
  // the master client); null when the name is no template, the prop limit
  // refuses, or this client may not create room objects.
  virtual platform::engine::GameObject* SpawnObjectMaster(const std::string& name, Vector3 position,
                                                          Quaternion rotation, std::optional<VariantList> data) = 0;
  // Spawns wherever the room's rule says: here, or by asking the master client.
  virtual void SpawnObject(const std::string& name, Vector3 position, Quaternion rotation, bool isKinematic,
                           std::optional<VariantList> data) = 0;
  // Spawns in front of the local player's view (the spawn menu's buttons).
  virtual void SpawnObject(const std::string& name, bool kinematic) = 0;
  // A spawn point chosen at random, or null when the scene has none.
  virtual platform::engine::Transform* GetSpawnPoint() = 0;
  // Removes the prop with view id `id` where the room lets this client (on
  // the prop's controller, or by asking it).
  virtual void RemoveObject(int32_t id) = 0;
};

// --- Notices -------------------------------------------------------------------------

// The chat's notices to the local player.
class Notices {
 public:
  virtual ~Notices() = default;
  // Shows a line to this client only.
  virtual void PostNotice(const std::string& message) = 0;
  virtual void PostIsPrivateMessage() = 0;
  virtual void PostMaxPropsMessage() = 0;
  // Damage between players is off in this room ("No pvp" in red).
  virtual void PostNoPvPMessage() { PostNotice("<color=red>No pvp</color>"); }
};

// --- InterfaceState ---------------------------------------------------------------------

// The in-game interface's state, by the name of its panel ("Player", "Car",
// "FreeLook", "Ragdoll").
class InterfaceState {
 public:
  virtual ~InterfaceState() = default;
  // False (nothing changes) for a name that is no interface state.
  virtual bool SetInterfaceState(std::string_view name) = 0;
};

// --- Chat and PlayerList ---------------------------------------------------------------

// The room's chat, for the interface's typing field.
class Chat {
 public:
  virtual ~Chat() = default;
  // The local player's typed line.
  virtual void SendPlayerMessage(const std::string& message) = 0;
};

// The pause screen's player list.
class PlayerList {
 public:
  virtual ~PlayerList() = default;
  virtual void UpdatePlayerList() = 0;
};

// --- WeaponBar ---------------------------------------------------------------------------

// The weapon selection bar: the spawn menu and the tool gun give weapons to it.
class WeaponBar {
 public:
  virtual ~WeaponBar() = default;
  // Adds the weapon named `name` to the bar (once) and, with `select`, takes it in hand.
  virtual void AddWeapon(const std::string& name, bool select) = 0;
};

// --- Inventory ---------------------------------------------------------------------------

// The signed-in account's inventory, for what only owners may use (store props).
class Inventory {
 public:
  virtual ~Inventory() = default;
  virtual bool InInventory(const std::string& itemId) = 0;
};

// --- LocalPlayer ---------------------------------------------------------------------------

// The local player, for the interface and the settings that sit below it.
class LocalPlayer {
 public:
  virtual ~LocalPlayer() = default;
  virtual bool IsDead() = 0;
  virtual void HideHands(bool hide) = 0;
  // False (nothing changes) for a name that is no physics-gun mode.
  virtual bool SetPhysicsGunMode(std::string_view mode) = 0;
};

}  // namespace world
