// LobbyManager: the controller of the scene "Lobby". It keeps the player's
// nickname, connects to the networking service's master server and its lobby,
// switches the lobby's panels, keeps the room counters fresh, opens
// single-player mode and, once a room is joined, has the map loader load the
// room's map.
//
// Beyond the bare flow it tells the player why a connection, a room creation
// or a join failed (a notice over the panel), and gives up on "Connecting"
// after the time limit of lobby::LobbySettings.
//
// Contents: fields | operations | panels and notices | callbacks
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/NetworkedSingleton.h"
#include "lobby/MapLoader.h"
#include "lobby/RoomManager.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "ui/Panels.h"

class LobbyManager : public NetworkedSingleton<LobbyManager> {
 public:
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ------------------------------------------------------------------------
  // The lobby's panel switcher and room controller, from the lobby's own object.
  Panels* lobbyPanels() const { return lobbyPanels_.get(); }
  Ref<RoomManager> roomManager;
  Ref<platform::engine::GameObject> skinsHolder;
  Ref<platform::engine::GameObject> moneyRewardPanel;
  Ref<MapLoader> mapLoader;
  int32_t nicknameMaxLength = 16;
  Ref<platform::ui::InputField> nicknameInputField;
  // True while switching to single-player with a disconnect from the lobby pending.
  bool openSingle = false;
  // The notice over the panels, its text, and its button that tries the
  // connection again (shown only when the connection's sign-in failed).
  Ref<platform::engine::GameObject> noticePanel;
  Ref<platform::ui::Text> noticeText;
  Ref<platform::engine::GameObject> noticeRetry;

  // --- operations ----------------------------------------------------------------------
  void Connect();
  void LoadNickname();
  void SetNickname(const std::string& nickname);
  void ShowRoomList();
  void ShowNeedUpdate();
  void OpenAppStorePage();
  void OpenPrivacyPolicy();
  void OpenDiscordServer();
  platform::engine::Routine UpdateRoomListText(float timer);
  // False, with a notice, when this game has no such map.
  bool LoadMap(const std::string& name);
  void Disconnect();
  void OpenSingle();
  void OpenMoneyRewardPanel();
  void CloseMoneyRewardPanel();
  void LinkToGameService();
  // The notice's retry button: closes the notice and connects again.
  void RetryConnect();

  // --- panels and notices ----------------------------------------------------------------
  void ShowPanel(std::string_view name);
  std::string_view CurrentPanel() const;
  // Shows `text` over the panels until the player closes it (or the next
  // one); with `retry`, the notice offers to connect again.
  void ShowNotice(const std::string& text, bool retry = false);
  void CloseNotice();
  // The notice now shown; empty when none.
  std::string Notice() const;

  // --- hooks and callbacks -----------------------------------------------------------------
  void Awake() override;
  void Update() override;
  void OnMasterServerConnected() override;
  void OnRoomListChanged(const std::vector<platform::net::RoomInfo>& changedRooms) override;
  void OnRoomJoined() override;
  void OnRoomLeft() override;
  void OnDisconnected(platform::net::DisconnectCause cause) override;
  void OnRoomCreateFailed(platform::net::RoomError error, const std::string& message) override;
  void OnRoomJoinFailed(platform::net::RoomError error, const std::string& message) override;

  // What the player is told for a lost or refused connection, or a refused room.
  static std::string DisconnectNotice(platform::net::DisconnectCause cause);
  static std::string RoomRefusalNotice(platform::net::RoomError error, bool creating);

 private:
  void ConnectToMaster();
  void GiveUpConnecting();
  void RoomRefused(const std::string& notice);

  Ref<Panels> lobbyPanels_;
  bool counting_ = false;        // the counters' routine runs
  double connectingFor_ = 0;     // seconds of real time on "Connecting"
  uint64_t attempt_ = 0;         // counts connections, so a late preparation answer is dropped
  std::string pendingNotice_;    // shown by the disconnect this lobby asked for
};
