// RoomManager: the lobby's room controller, beside LobbyManager on the lobby's
// object. It creates a room from the multiplayer form, keeps the room list in
// step with the networking service's updates, joins rooms (asking for the
// password first when there is one), shows the players and rooms counters,
// starts single-player mode and lets the player pick a saved level whose map
// and contents the next game uses.
//
// Contents: fields | creating and joining | the room list | saves | hooks
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lobby/MapList.h"
#include "lobby/RoomListEntity.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "platform/net/Types.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "ui/Panels.h"

class RoomManager : public platform::engine::Component {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ------------------------------------------------------------------------
  // True once single-player was started from this lobby; never reset within it.
  bool Single() const { return single_; }
  platform::engine::AssetRef<platform::engine::GameObject> roomListTemplate;
  Ref<platform::engine::Transform> roomListRoot;
  Ref<platform::ui::Text> roomListRoomsPlayersCount;
  Ref<platform::ui::InputField> roomNameInputField;
  Ref<platform::ui::InputField> passwordInputField;
  Ref<platform::ui::Dropdown> maxPlayersDropdown;
  Ref<MapList> mapList;
  Ref<platform::ui::Dropdown> gameModeDropdown;
  Ref<platform::ui::InputField> maxPropsInputField;
  Ref<platform::ui::Toggle> PvpToggle;
  Ref<platform::engine::GameObject> passwordPanel;
  Ref<platform::ui::InputField> passwordPanelInputField;
  Ref<platform::engine::GameObject> savePanel;
  Ref<platform::engine::Transform> saveRoot;
  Ref<platform::ui::Text> saveSelectText;
  Ref<platform::ui::Text> saveSelectTextSingle;
  Ref<MapList> mapListSingle;
  Ref<platform::engine::GameObject> upPanel;
  Ref<Panels> multiplayerPanels;

  std::map<std::string, platform::net::RoomInfo> cachedRoomList;
  std::map<std::string, Ref<RoomListEntity>> roomListElements;
  platform::net::RoomInfo checkingRoom;
  std::string mapFromSave;
  bool saveFileSelected = false;
  bool singleSaveShow = false;

  // The lobby-listed room properties, in the order the room is created with.
  static constexpr std::string_view kListedKeys[] = {"Password", "Map", "GameMode", "PvP"};
  static constexpr int32_t kMaxPropsLimit = 980;
  static constexpr int kMinPlayers = 2;
  static constexpr int kMaxPlayers = 16;

  // --- creating and joining ------------------------------------------------------------
  void CreateRoom();
  void PlayerSingle();
  void OnRoomClicked(const platform::net::RoomInfo& info);
  void JoinRoom(const platform::net::RoomInfo& info);
  void CheckPassword();

  // --- the room list ---------------------------------------------------------------------
  void UpdateRoomList(const std::vector<platform::net::RoomInfo>& roomList);
  void UpdateRoomListText();

  // --- saves -----------------------------------------------------------------------------
  void ShowSaveList(bool single);
  void OnSaveFileSelect(const std::string& name);
  void CloseSaveList();

  // Text parsed as a 32-bit integer the way the form's fields are read:
  // surrounding blanks and a sign allowed, nothing else; nullopt otherwise.
  static std::optional<int32_t> ParseInt32(std::string_view text);

 private:
  void ShowLobbyPanel(std::string_view name);
  bool single_ = false;
};
