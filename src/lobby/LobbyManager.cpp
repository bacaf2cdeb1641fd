/*
 * Drives the lobby as a set of named panels whose current name doubles as the connection's state.
 * Connect shows "Connecting", runs the optional preparation and starts the network client; the
 * network callbacks then move on to "Multiplayer", to the joined room's map, or back to "MainMenu"
 * with a notice. Update times the wait and GiveUpConnecting ends it. Three members tie these
 * asynchronous steps together: attempt_ outdates late preparation answers, pendingNotice_ carries
 * a text to OnDisconnected, and openSingle silences one disconnect.
 */
#include "lobby/LobbyManager.h"

#include <fmt/format.h>

#include "backend/ServiceManager.h"
#include "foundation/NetworkProperties.h"
#include "lobby/LobbySettings.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"

using platform::engine::Routine;
using platform::engine::WaitForSeconds;
using platform::net::DisconnectCause;
using platform::net::NetworkClient;
using platform::net::RoomError;

SANDBOX_COMPONENT(LobbyManager) {
  t.Field("skinsHolder", &LobbyManager::skinsHolder);
  t.Field("moneyRewardPanel", &LobbyManager::moneyRewardPanel);
  t.Field("mapLoader", &LobbyManager::mapLoader);
  t.Field("nicknameMaxLength", &LobbyManager::nicknameMaxLength).NonNegative();
  t.Field("nicknameInputField", &LobbyManager::nicknameInputField);
  t.Field("noticePanel", &LobbyManager::noticePanel);
  t.Field("noticeText", &LobbyManager::noticeText);
  t.Field("noticeRetry", &LobbyManager::noticeRetry);
}

namespace {
// Shared by LoadNickname, SetNickname and OnMasterServerConnected, which must agree on where the
// name is stored.
constexpr const char* kNicknameKey = "Nickname";
}

// --- hooks ------------------------------------------------------------------------------

void LobbyManager::Awake() {
  Singleton::Awake();
  LoadNickname();
  // The switcher must be set before the ShowPanel below, which does nothing without one.
  lobbyPanels_.Reset(GetComponent<Panels>());
  roomManager.Reset(GetComponent<RoomManager>());
  if (nicknameInputField) nicknameInputField->onEndEdit.Add([this](const std::string& name) { SetNickname(name); });
  if (noticePanel) noticePanel->SetActive(false);
  ShowPanel("MainMenu");
}

void LobbyManager::Update() {
  // Leaving "Connecting" by whatever route resets the timer, so the next attempt gets the full
  // limit.
  if (CurrentPanel() != "Connecting") {
    connectingFor_ = 0;
    return;
  }
  // Unscaled time keeps the limit in real seconds even when the game's time scale is changed or
  // zero.
  connectingFor_ += engine().time().unscaledDeltaTime;
  if (connectingFor_ >= engine().Service<lobby::LobbySettings>().connectTimeoutSeconds) GiveUpConnecting();
}

// --- operations ---------------------------------------------------------------------------

void LobbyManager::LoadNickname() {
  if (nicknameInputField) nicknameInputField->SetCharacterLimit(nicknameMaxLength);
  auto& prefs = engine().prefs();
  std::string nickname;
  if (prefs.HasKey(kNicknameKey)) {
    nickname = prefs.GetString(kNicknameKey);
  } else {
    nickname = fmt::format("Player{}", engine().random().Range(0, 10000));
    // Stored at once, so the next start finds this name instead of drawing another.
    prefs.SetString(kNicknameKey, nickname);
  }
  if (nicknameInputField) nicknameInputField->SetTextWithoutNotify(nickname);
}

void LobbyManager::SetNickname(const std::string& nickname) {
  engine().prefs().SetString(kNicknameKey, nickname);
  network().SetNickname(nickname);
}

void LobbyManager::Connect() {
  auto& net = network();
  if (net.InLobby()) {
    ShowPanel("Multiplayer");
    return;
  }
  // A passing name for the connection; OnMasterServerConnected replaces it with the stored
  // nickname.
  net.SetNickname(fmt::format("Player{}", engine().random().Range(0, 1000)));
  // The service matches only clients of the same version.
  net.settings().appVersion = engine().application().version();
  // A text left from an earlier timeout must not explain a disconnect of this attempt.
  pendingNotice_.clear();
  // Shown before prepare is called, because the answer is dropped unless this panel is current,
  // and the answer may come during the call itself.
  ShowPanel("Connecting");
  // The number ties an answer to its attempt: if this one is 1 and a timeout raises attempt_ to 2,
  // the late answer carrying 1 is ignored.
  const uint64_t attempt = ++attempt_;
  auto& prepare = engine().Service<lobby::LobbySettings>().prepareConnection;
  if (!prepare) {
    ConnectToMaster();
    return;
  }
  // The answer may come after the lobby is gone, so the callback holds a Ref it can test rather
  // than a bare pointer.
  Ref<LobbyManager> self(this);
  prepare([self, attempt](const std::string& failure) {
    if (!self || self->attempt_ != attempt || self->CurrentPanel() != "Connecting") return;
    // This one answer is a marker, not a text for the player; other non-empty answers are shown as
    // they are, with the retry button.
    if (failure == lobby::LobbySettings::kNeedUpdate) {
      self->ShowNeedUpdate();
      return;
    }
    if (!failure.empty()) {
      self->ShowPanel("MainMenu");
      self->ShowNotice(failure, true);
      return;
    }
    self->ConnectToMaster();
  });
}

void LobbyManager::ConnectToMaster() {
  // A false result means the start itself failed. After a true one, the outcome arrives through
  // OnMasterServerConnected or OnDisconnected.
  if (!network().ConnectToMaster()) {
    ShowPanel("MainMenu");
    ShowNotice("The networking service could not be started; see the log");
  }
}

void LobbyManager::ShowRoomList() {
  auto& net = network();
  // The rooms themselves arrive later, through OnRoomListChanged.
  if (!net.InLobby()) net.JoinLobby();
}

void LobbyManager::ShowNeedUpdate() {
  ShowPanel("NeedUpdate");
  // Removing the switcher after its last change pins the player to "NeedUpdate": later ShowPanel
  // calls do nothing, and CurrentPanel is empty, so the connection timer stays at zero. The Ref is
  // cleared by hand because destruction waits for the end of the frame.
  if (lobbyPanels_) engine().Destroy(lobbyPanels_.get());
  lobbyPanels_.Reset(nullptr);
}

void LobbyManager::OpenAppStorePage() {
  engine().application().OpenURL(engine().Service<lobby::LobbySettings>().appStorePage);
}
void LobbyManager::OpenPrivacyPolicy() {
  engine().application().OpenURL(engine().Service<lobby::LobbySettings>().privacyPolicy);
}
void LobbyManager::OpenDiscordServer() {
  engine().application().OpenURL(engine().Service<lobby::LobbySettings>().chatServerInvitation);
}

// Loops without an end of its own, so it must be started once; counting_ sees to that. The room
// controller is tested on each pass.
Routine LobbyManager::UpdateRoomListText(float timer) {
  for (;;) {
    if (roomManager) roomManager->UpdateRoomListText();
    co_await WaitForSeconds{timer};
  }
}

// A missing loader is a setup error and only logged; an unknown map is also told to the player.
// Callers must handle false in both cases.
bool LobbyManager::LoadMap(const std::string& name) {
  if (!mapLoader) {
    engine().log().Error("LobbyManager: no map loader to load \"{}\"", name);
    return false;
  }
  if (mapLoader->LoadMap(name)) return true;
  ShowNotice(fmt::format("This game has no map \"{}\"; update the game", name));
  return false;
}

void LobbyManager::Disconnect() {
  // Away from "Multiplayer" this only changes the panel and leaves the network client alone.
  if (CurrentPanel() != "Multiplayer") {
    ShowPanel("MainMenu");
    return;
  }
  // With the flag set, OnDisconnected would return before it shows "MainMenu".
  openSingle = false;
  network().Disconnect();
}

void LobbyManager::OpenSingle() {
  if (network().InLobby()) network().Disconnect();
  openSingle = true;
  ShowPanel("SinglePlayer");
}

void LobbyManager::OpenMoneyRewardPanel() {
  const bool onMainMenu = CurrentPanel() == "MainMenu";
  if (moneyRewardPanel) moneyRewardPanel->SetActive(true);
  // The skins are touched only when "MainMenu" is the current panel, here and in
  // CloseMoneyRewardPanel.
  if (onMainMenu && skinsHolder) skinsHolder->SetActive(false);
}

void LobbyManager::CloseMoneyRewardPanel() {
  const bool onMainMenu = CurrentPanel() == "MainMenu";
  if (moneyRewardPanel) moneyRewardPanel->SetActive(false);
  if (onMainMenu && skinsHolder) skinsHolder->SetActive(true);
}

void LobbyManager::LinkToGameService() {
  auto* services = Backend::ServiceManager::Instance(engine());
  if (!services) {
    ShowNotice("There is no backend account to link");
    return;
  }
  Ref<LobbyManager> self(this);
  // The success flag is ignored because the notice is shown for either result.
  services->LoginToGameService([self](bool, const std::string& notice) {
    if (self) self->ShowNotice(notice);
  });
}

// --- panels and notices -----------------------------------------------------------------------

void LobbyManager::ShowPanel(std::string_view name) {
  if (lobbyPanels_) lobbyPanels_->ActivePanel(name);
}

std::string_view LobbyManager::CurrentPanel() const {
  // The empty name equals none of the panel names compared in this class, so a lobby without a
  // switcher counts as being on no panel.
  return lobbyPanels_ ? lobbyPanels_->currentPanelName() : std::string_view();
}

void LobbyManager::ShowNotice(const std::string& text, bool retry) {
  engine().log().Info("lobby notice: {}", text);
  if (noticeText) noticeText->SetText(text);
  // Set on each notice, so a retry button from an earlier one does not stay visible.
  if (noticeRetry) noticeRetry->SetActive(retry);
  if (noticePanel) noticePanel->SetActive(true);
}

void LobbyManager::RetryConnect() {
  CloseNotice();
  Connect();
}

void LobbyManager::CloseNotice() {
  if (noticePanel) noticePanel->SetActive(false);
}

std::string LobbyManager::Notice() const {
  // CloseNotice hides the panel but leaves its text, so the panel's active state decides whether
  // there is a notice.
  return noticePanel && noticePanel->activeSelf() && noticeText ? noticeText->text : std::string();
}

void LobbyManager::GiveUpConnecting() {
  connectingFor_ = 0;
  auto& net = network();
  // The timer was just reset, so a slow map load is looked at again after another full limit.
  if (net.InRoom()) return;  // the map is on its way
  const auto limit = engine().Service<lobby::LobbySettings>().connectTimeoutSeconds;
  std::string notice = fmt::format("No answer from the server within {:g} seconds; try again later", limit);
  engine().log().Warning("LobbyManager: gave up waiting on \"Connecting\" after {:g} s", limit);
  ++attempt_;  // a preparation still under way is forgotten
  // With no connection to end, as when the preparation is still running, there is no disconnect to
  // wait for, so the notice is shown here.
  if (net.state() == platform::net::ClientState::Disconnected) {
    ShowPanel("MainMenu");
    ShowNotice(notice);
    return;
  }
  // Stored before Disconnect so that OnDisconnected finds it; a disconnect by the client itself
  // has no text in DisconnectNotice. openSingle is cleared too, or that callback would return
  // before showing it.
  pendingNotice_ = std::move(notice);
  openSingle = false;
  net.Disconnect();
}

std::string LobbyManager::DisconnectNotice(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None:
    // An empty text means there is nothing to tell; OnDisconnected then shows no notice.
    case DisconnectCause::ClientDisconnect: return {};
    case DisconnectCause::ConnectFailed: return "The server could not be reached";
    case DisconnectCause::ConnectionLost: return "The connection to the server was lost";
    case DisconnectCause::VersionMismatch: return "This version of the game does not match the server's; update the game";
    case DisconnectCause::AuthenticationFailed: return "The server refused the sign-in";
    case DisconnectCause::ServerFull: return "The server is full; try again later";
    case DisconnectCause::ClosedByMaster: return "The room's host closed the connection";
    case DisconnectCause::ProtocolError: return "The server closed the connection after a message it could not take";
    case DisconnectCause::ServerShutdown: return "The server shut down";
    case DisconnectCause::Replaced: return "The same player connected again from elsewhere";
  }
  return "The connection ended";
}

std::string LobbyManager::RoomRefusalNotice(RoomError error, bool creating) {
  switch (error) {
    case RoomError::NameTaken: return "A room of that name exists already";
    case RoomError::RoomFull: return "The room is full";
    case RoomError::RoomClosed: return "The room is closed";
    case RoomError::UnknownRoom: return "The room no longer exists";
    case RoomError::TooManyRooms: return "The server takes no more rooms; try again later";
    case RoomError::None:
    // These have no text of their own and take the general one below, chosen by whether a room was
    // being created or joined.
    case RoomError::InvalidRequest: break;
  }
  return creating ? "The server refused to create the room" : "The server refused the join";
}

void LobbyManager::RoomRefused(const std::string& notice) {
  ShowPanel("Multiplayer");
  // "ServerList" is a panel inside "Multiplayer", kept by the room controller's own switcher.
  if (roomManager && roomManager->multiplayerPanels) roomManager->multiplayerPanels->ActivePanel("ServerList");
  ShowNotice(notice);
  ShowRoomList();  // a join left the lobby; its list comes back
}

// --- callbacks --------------------------------------------------------------------------------

void LobbyManager::OnMasterServerConnected() {
  // In single mode the lobby's panels and room list are left as they are.
  if (roomManager && roomManager->Single()) return;
  ShowPanel("Multiplayer");
  SetNickname(engine().prefs().GetString(kNicknameKey));
  if (!counting_) {
    // Not reset on a disconnect: the routine keeps running, and a second connection must not start
    // another beside it. It refreshes twice a second.
    counting_ = true;
    StartRoutine(UpdateRoomListText(0.5f));
  }
  ShowRoomList();
}

void LobbyManager::OnRoomListChanged(const std::vector<platform::net::RoomInfo>& changedRooms) {
  engine().log().Info("update Room List");
  if (roomManager) roomManager->UpdateRoomList(changedRooms);
}

// A room on a map this game does not have is left again: staying would leave
// the player on "Connecting" in a room nobody can play.
void LobbyManager::OnRoomJoined() {
  // On failure LoadMap has the notice up already, where there is one, so only the room and the
  // panel remain to be undone.
  if (LoadMap(NetworkProperties::GetCurrentMapName(engine()))) return;
  network().LeaveRoom();
  ShowPanel("Multiplayer");
}

void LobbyManager::OnRoomLeft() {
  // A room can also end with the connection; the list is asked for only while the master server is
  // still connected.
  if (network().state() == platform::net::ClientState::ConnectedToMaster) ShowRoomList();
}

void LobbyManager::OnDisconnected(DisconnectCause cause) {
  // The player has moved on to single-player, so neither "MainMenu" nor a notice may cover it. The
  // flag is used up by this one disconnect.
  if (openSingle) {
    openSingle = false;
    return;
  }
  ShowPanel("MainMenu");
  // The stored text wins over the cause, so a timeout reads as no answer from the server rather
  // than as the client's own disconnect.
  std::string notice = pendingNotice_.empty() ? DisconnectNotice(cause) : pendingNotice_;
  pendingNotice_.clear();
  if (notice.empty()) return;
  // The network client's own message goes to the log only; the player sees the notice.
  const std::string& why = network().lastDisconnectMessage();
  engine().log().Info("LobbyManager: disconnected ({}){}", platform::net::DisconnectCauseName(cause),
                      why.empty() ? "" : ": " + why);
  ShowNotice(notice);
}

void LobbyManager::OnRoomCreateFailed(RoomError error, const std::string& message) {
  engine().log().Warning("LobbyManager: the room was not created ({}): {}", platform::net::RoomErrorName(error),
                         message);
  // The raw message stays in the log, while the player gets the text chosen by the error code.
  RoomRefused(RoomRefusalNotice(error, true));
}

void LobbyManager::OnRoomJoinFailed(RoomError error, const std::string& message) {
  engine().log().Warning("LobbyManager: the room was not joined ({}): {}", platform::net::RoomErrorName(error),
                         message);
  RoomRefused(RoomRefusalNotice(error, false));
}
