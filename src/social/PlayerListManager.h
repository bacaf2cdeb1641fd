// The player list of the pause screen: the room's name, its player count, its
// prop count against the prop limit, and one row per player with a crown for
// the room's creator and kick buttons for whoever may kick.
//
// Who may kick: the room's creator (a player marked "IsCreator"), or, in a room
// without a creator, the master client. A "KickPlayer" is accepted only when
// the sender the networking server stamps is that player; any other is
// ignored (and logged). The kicked client shows the kicked window; the master
// client closes its connection two seconds after the kick, and a kicked client
// whose connection is not closed (a creator who is not the master kicked it)
// leaves the room by itself a second later.
//
// PlayerListManager lives on the session manager's object and sends its
// remote call through the same network view (id 1). PlayerListEntity is one
// row (the template "PlayerListEntity").
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/NetworkedSingleton.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/net/StateStream.h"
#include "platform/net/Types.h"
#include "platform/ui/Text.h"
#include "world/Providers.h"

class PlayerListEntity : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Text> playerName;
  platform::engine::Ref<platform::engine::GameObject> kickButton;
  platform::engine::Ref<platform::engine::GameObject> crownIcon;
  std::function<void(const platform::net::Player&)> OnClickKick = [](const platform::net::Player&) {};
  platform::net::Player player;

  // Shows the player's nickname, the kick button when the local client may
  // kick this player, and the crown when this player is the room's creator
  // (or the master client of a room without one).
  void Init(const platform::net::Player& player, std::function<void(const platform::net::Player&)> OnClickKick);
  // The kick button: kicks the row's player and hides the row.
  void Kick();

  void Awake() override;
};

class PlayerListManager : public NetworkedSingleton<PlayerListManager>, public world::PlayerList {
 public:
  static constexpr float kCloseConnectionDelay = 2;  // s after the kick
  static constexpr float kLeaveDelay = 3;            // s after an accepted kick, when still in the room

  platform::engine::GameObject* playerListEntityTemplate = nullptr;  // the resource "PlayerListEntity"
  std::vector<platform::engine::Ref<platform::engine::GameObject>> playerEntityList;

  // The list window is shown.
  bool IsOpen() const;
  void UpdatePlayerList() override;
  void Kick(const platform::net::Player& player);
  // Whether the local client may kick (the creator, or the master client of a
  // room without a creator).
  bool CanKick() const;

  void Awake() override;
  void OnPlayerJoined(const platform::net::Player& player) override;
  void OnPlayerLeft(const platform::net::Player& player) override;

 private:
  void KickPlayer(const platform::net::MessageInfo& info);
  platform::engine::Routine CloseConnectionLater(int32_t actorNumber);
  platform::engine::Routine LeaveLater();
  bool kicked_ = false;
};
