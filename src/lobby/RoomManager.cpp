/*
 * Turns the lobby's forms and room lines into requests to the network client. CreateRoom and
 * JoinRoom, reached directly or through CheckPassword, end on the "Connecting" panel, while
 * PlayerSingle goes offline and has LobbyManager load the map. A save picked in OnSaveFileSelect
 * reaches a created or single-player game through saveFileSelected, mapFromSave and the file
 * store's levelFromLobby. UpdateRoomList keeps cachedRoomList and roomListElements, both keyed by
 * room name, in step with the service's updates.
 */
#include "lobby/RoomManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <new>

#include "ads/Advertising.h"
#include "levels/SaveLoadManager.h"
#include "levels/SavePopupManager.h"
#include "lobby/LobbyManager.h"
#include "platform/engine/Engine.h"
#include "platform/files/FileStore.h"
#include "platform/net/NetworkClient.h"
#include "platform/ui/Button.h"
#include "ui/LocalizationText.h"

using platform::core::Variant;
using platform::core::VariantDict;
using platform::engine::GameObject;
using platform::net::NetworkClient;
using platform::net::RoomInfo;

SANDBOX_COMPONENT(RoomManager) {
  t.Field("roomListTemplate", &RoomManager::roomListTemplate);
  t.Field("roomListRoot", &RoomManager::roomListRoot);
  t.Field("roomListRoomsPlayersCount", &RoomManager::roomListRoomsPlayersCount);
  t.Field("roomNameInputField", &RoomManager::roomNameInputField);
  t.Field("passwordInputField", &RoomManager::passwordInputField);
  t.Field("maxPlayersDropdown", &RoomManager::maxPlayersDropdown);
  t.Field("mapList", &RoomManager::mapList);
  t.Field("gameModeDropdown", &RoomManager::gameModeDropdown);
  t.Field("maxPropsInputField", &RoomManager::maxPropsInputField);
  t.Field("PvpToggle", &RoomManager::PvpToggle);
  t.Field("passwordPanel", &RoomManager::passwordPanel);
  t.Field("passwordPanelInputField", &RoomManager::passwordPanelInputField);
  t.Field("savePanel", &RoomManager::savePanel);
  t.Field("saveRoot", &RoomManager::saveRoot);
  t.Field("saveSelectText", &RoomManager::saveSelectText);
  t.Field("saveSelectTextSingle", &RoomManager::saveSelectTextSingle);
  t.Field("mapListSingle", &RoomManager::mapListSingle);
  t.Field("upPanel", &RoomManager::upPanel);
  t.Field("multiplayerPanels", &RoomManager::multiplayerPanels);
}

namespace {
bool IsFull(const RoomInfo& info) { return info.playerCount == info.maxPlayers; }

std::string FieldText(const platform::engine::Ref<platform::ui::InputField>& field) {
  return field ? field->text : std::string();
}

// Every game start asks for an interstitial first; the game starts without waiting for it.
void RequestInterstitial(platform::engine::Engine& engine) {
  if (Advertising* ads = Advertising::Instance(engine)) ads->ShowInterstitial();
}
}  // namespace

// Trims blanks and one leading plus by hand, because from_chars accepts a minus but neither of
// those. So " +42 " gives 42, while "", "+-5", "4 2" and "2147483648" (one above the range) give
// nullopt.
std::optional<int32_t> RoomManager::ParseInt32(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // Without this check "+-5" would lose its plus and be read as -5.
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text, or "12abc" would pass as 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Does nothing when the scene has no LobbyManager.
void RoomManager::ShowLobbyPanel(std::string_view name) {
  if (LobbyManager* lobby = LobbyManager::Instance(engine())) lobby->ShowPanel(name);
}

// --- creating and joining ------------------------------------------------------------------

void RoomManager::CreateRoom() {
  RequestInterstitial(engine());
  auto& net = engine().Service<NetworkClient>();
  std::string name = FieldText(roomNameInputField);
  if (name.empty()) name = fmt::format("Room {}", engine().random().Range(1000, 10000));

  VariantDict properties;
  std::string password = FieldText(passwordInputField);
  if (!password.empty()) {
    std::optional<int32_t> number = ParseInt32(password);
    if (!number) {
      engine().log().Warning("CreateRoom: the password \"{}\" is not a number; no room is created", password);
      return;
    }
    // Stored as a number, the type CheckPassword looks for, so "0042" and "42" are the same
    // password.
    properties.Set("Password", *number);
  }

  auto& files = SaveLoadManager::Files(engine());
  std::string map;
  // A chosen save decides the map, and its level stays in levelFromLobby for the game to use.
  // Otherwise the level is cleared, so that old contents do not follow a map picked from the list.
  if (saveFileSelected) {
    map = mapFromSave;
  } else {
    map = mapList ? mapList->Map() : std::string();
    files.levelFromLobby.reset();
  }

  // An empty field is refused too, as ParseInt32 gives no value for it.
  std::optional<int32_t> maxProps = ParseInt32(FieldText(maxPropsInputField));
  if (!maxProps) {
    engine().log().Warning("CreateRoom: the prop limit \"{}\" is not a number; no room is created",
                           FieldText(maxPropsInputField));
    return;
  }
  properties.Set("Map", map);
  properties.Set("GameMode", gameModeDropdown ? gameModeDropdown->selectedText() : std::string());
  // A limit out of range is corrected, not refused: 5000 becomes 980 and -3 becomes 0.
  properties.Set("MaxProps", std::clamp(*maxProps, 0, kMaxPropsLimit));
  properties.Set("PvP", PvpToggle ? PvpToggle->isOn : true);

  // The option reads as an unsigned byte; one that does not gives the lowest limit.
  int players = 0;
  if (std::optional<int32_t> option = ParseInt32(maxPlayersDropdown ? maxPlayersDropdown->selectedText() : ""))
    if (*option >= 0 && *option <= 255) players = *option;
  // "20" gives 16 and "1" gives 2; "300" fails the byte check, stays 0 and also gives 2.
  players = std::clamp(players, kMinPlayers, kMaxPlayers);

  platform::net::RoomOptions options;
  options.maxPlayers = static_cast<uint8_t>(players);
  options.customProperties = std::move(properties);
  // The room list can only show or test what is named here: the lines read "Map", "GameMode" and
  // "PvP", and the password check needs "Password". "MaxProps" is set on the room but not listed.
  options.propertiesListedInLobby.assign(std::begin(kListedKeys), std::end(kListedKeys));
  net.CreateRoom(name, std::move(options));
  ShowLobbyPanel("Connecting");
}

void RoomManager::PlayerSingle() {
  RequestInterstitial(engine());
  single_ = true;
  std::string map;
  if (saveFileSelected) {
    map = mapFromSave;
  } else {
    map = mapListSingle ? mapListSingle->Map() : std::string();
    SaveLoadManager::Files(engine()).levelFromLobby.reset();
  }
  // Offline mode is on before the map load is requested, so the load already runs in it.
  engine().Service<NetworkClient>().SetOfflineMode(true);
  if (LobbyManager* lobby = LobbyManager::Instance(engine())) lobby->LoadMap(map);
}

void RoomManager::OnRoomClicked(const RoomInfo& info) {
  // A full room is dropped before the password is asked for.
  if (IsFull(info)) return;
  if (!info.customProperties.Contains("Password")) {
    JoinRoom(info);
    return;
  }
  // Kept as a copy, because CheckPassword runs later from the panel, when the list may have
  // changed or dropped the room.
  checkingRoom = info;
  if (multiplayerPanels) multiplayerPanels->ActivePanel("PasswordPanel");
}

void RoomManager::JoinRoom(const RoomInfo& info) {
  if (IsFull(info)) return;
  // A joined room never loads the joiner's save.
  SaveLoadManager::Files(engine()).levelFromLobby.reset();
  RequestInterstitial(engine());
  auto& net = engine().Service<NetworkClient>();
  // The lobby is left before the join is requested, and only if the client is in it.
  if (net.InLobby()) net.LeaveLobby();
  net.JoinRoom(info.name);
  ShowLobbyPanel("Connecting");
}

void RoomManager::CheckPassword() {
  std::optional<int32_t> typed = ParseInt32(FieldText(passwordPanelInputField));
  if (!typed) {
    engine().log().Warning("CheckPassword: \"{}\" is not a number", FieldText(passwordPanelInputField));
    return;
  }
  const Variant* stored = checkingRoom.customProperties.Find("Password");
  // Null when the property is absent or not a 32-bit integer; either counts as a wrong password
  // below.
  const int32_t* password = stored ? stored->TryGet<int32_t>() : nullptr;
  if (password && *password == *typed) {
    JoinRoom(checkingRoom);
    return;
  }
  // A wrong number empties the field and returns to the list, so the player must click a room
  // again for another try. Text that is not a number, handled above, leaves the panel open.
  if (passwordPanelInputField) passwordPanelInputField->SetText("");
  if (multiplayerPanels) multiplayerPanels->ActivePanel("ServerList");
}

// --- the room list -----------------------------------------------------------------------

void RoomManager::UpdateRoomList(const std::vector<RoomInfo>& roomList) {
  // The list holds changes, not the full state: a room it does not mention keeps its line. Each
  // entry adds, refreshes or removes one room.
  for (const RoomInfo& info : roomList) {
    // A room that is closed or hidden is treated like a removed one and falls through to the
    // erasing below. If it opens again, it gets a new line.
    if (info.isOpen && info.isVisible && !info.removedFromList) {
      if (auto cached = cachedRoomList.find(info.name); cached != cachedRoomList.end()) {
        cached->second = info;
        if (auto line = roomListElements.find(info.name); line != roomListElements.end() && line->second)
          line->second->Init(info, nullptr, /*update=*/true);
        continue;
      }
      cachedRoomList.emplace(info.name, info);
      GameObject* copy = engine().Instantiate(roomListTemplate.name, platform::core::Vector3::zero(),
                                              platform::core::Quaternion::identity(), roomListRoot.get());
      if (!copy) continue;
      if (roomListRoot) copy->transform().SetParent(roomListRoot.get(), /*worldPositionStays=*/false);
      copy->SetName(info.name);  // a line is found by its room's name
      RoomListEntity* line = copy->GetComponent<RoomListEntity>();
      if (!line) {
        engine().log().Error("RoomManager: the template \"{}\" has no RoomListEntity", roomListTemplate.name);
        engine().Destroy(copy);
        continue;
      }
      // The handler keeps the room as it was listed first; updates refresh the texts only.
      line->Init(info, [this, info] { OnRoomClicked(info); }, /*update=*/false);
      roomListElements[info.name].Reset(line);
      continue;
    }
    // A removal for a room that was not cached has no line to clear.
    auto cached = cachedRoomList.find(info.name);
    if (cached == cachedRoomList.end()) continue;
    cachedRoomList.erase(cached);
    if (auto line = roomListElements.find(info.name); line != roomListElements.end()) {
      // The line's object may already be gone, which leaves an empty reference; the map entry is
      // erased either way.
      if (line->second) engine().Destroy(&line->second->gameObject());
      roomListElements.erase(line);
    }
  }
}

void RoomManager::UpdateRoomListText() {
  if (!roomListRoomsPlayersCount) return;
  auto& net = engine().Service<NetworkClient>();
  // With 12 players and 3 rooms the English text would be "Players: 12" above "Rooms: 3".
  roomListRoomsPlayersCount->SetText(fmt::format("{}: {}\n{}: {}", LocalizationText::GetText(engine(), "Players"),
                                                 net.CountOfPlayers(), LocalizationText::GetText(engine(), "Rooms"),
                                                 net.CountOfRooms()));
}

// --- saves -----------------------------------------------------------------------------------

void RoomManager::ShowSaveList(bool single) {
  ShowLobbyPanel("SaveList");
  // Remembers which menu opened the list; OnSaveFileSelect picks its label by this flag and
  // CloseSaveList the panel to return to.
  singleSaveShow = single;
  SavePopupManager::Instance(engine())->ShowSaveList(savePanel.get(), saveRoot.get(),
                                                     [this](const std::string& name) { OnSaveFileSelect(name); });
}

void RoomManager::OnSaveFileSelect(const std::string& name) {
  auto& files = SaveLoadManager::Files(engine());
  try {
    // If Load throws, the assignment does not happen, so the level, map and flag of an earlier
    // choice stay as they were.
    files.levelFromLobby = files.Load<levels::SerializableLevel>(name, "");
  } catch (const levels::SaveLoadError& e) {
    engine().log().Error("RoomManager: the save \"{}\" cannot be chosen: {}", name, e.what());
    ShowSaveList(singleSaveShow);  // the list again, with the file marked unreadable
    return;
  } catch (const std::bad_alloc&) {
    engine().log().Error("RoomManager: the save \"{}\" cannot be chosen: not enough memory to read it", name);
    ShowSaveList(singleSaveShow);
    return;
  }
  // Set only after a successful load; from here CreateRoom and PlayerSingle take the map from the
  // save instead of their map lists.
  saveFileSelected = true;
  mapFromSave = files.levelFromLobby->map;
  // The flag must be read before CloseSaveList below, which clears it.
  const auto& text = singleSaveShow ? saveSelectTextSingle : saveSelectText;
  if (text) text->SetText("Select save \n File: " + name);
  CloseSaveList();
}

void RoomManager::CloseSaveList() {
  // Closing returns to the menu the list was opened from; the flag is cleared so that a later
  // close does not go to single-player by mistake.
  if (singleSaveShow) {
    singleSaveShow = false;
    ShowLobbyPanel("SinglePlayer");
    return;
  }
  ShowLobbyPanel("Multiplayer");
  // Only the multiplayer return hides this panel, after the switch to "Multiplayer".
  if (upPanel) upPanel->SetActive(false);
}
