/*
 * Fills the pause screen's player list and carries a kick from a row's button to the kicked
 * client. The button runs the callback that UpdatePlayerList gave the row, which leads to the
 * manager's Kick; that sends "KickPlayer" to the target and starts a timer to close its
 * connection. The target checks the sender with MayKick, the same rule that decides which rows
 * have a button, so both clients must see the same creator and master.
 */
#include "social/PlayerListManager.h"

#include <fmt/format.h>

#include "foundation/GameExtensions.h"
#include "foundation/NetworkProperties.h"
#include "foundation/PropertiesKeys.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/ui/Button.h"
#include "ui/UIController.h"

using platform::engine::Engine;
using platform::engine::GameObject;
using platform::engine::Routine;
using platform::net::NetworkClient;
using platform::net::Player;

SANDBOX_COMPONENT(PlayerListEntity) {
  t.Field("playerName", &PlayerListEntity::playerName);
  t.Field("kickButton", &PlayerListEntity::kickButton);
  t.Field("crownIcon", &PlayerListEntity::crownIcon);
}

SANDBOX_COMPONENT(PlayerListManager) {}

namespace {
bool IsCreator(Engine& engine, const Player& player) {
  // A player without the property counts as no creator.
  return NetworkProperties::GetCustomProperty(engine, player, PropertiesKeys::IsCreator, false);
}

bool IsMaster(Engine& engine, int32_t actor) {
  const Player* master = engine.Service<NetworkClient>().MasterClient();
  return master && master->actorNumber == actor;
}

// The room's creator may kick; in a room without a creator, the master client.
bool MayKick(Engine& engine, const Player& player) {
  if (IsCreator(engine, player)) return true;
  return IsMaster(engine, player.actorNumber) && !GameExtensions::CreatorOnServer(engine);
}
}  // namespace

// --- PlayerListEntity -------------------------------------------------------------------------

void PlayerListEntity::Awake() {
  // The button looks up OnClickKick only when it is clicked, so Init may set the callback after
  // this hook has run.
  if (kickButton)
    if (auto* button = kickButton->GetComponent<platform::ui::Button>()) button->onClick.Add([this] { Kick(); });
}

void PlayerListEntity::Init(const Player& player, std::function<void(const Player&)> OnClickKick) {
  Engine& e = engine();
  this->player = player;
  if (playerName) playerName->SetText(player.nickname);
  NetworkClient& net = e.Service<NetworkClient>();
  const bool rowIsCreator = IsCreator(e, player);
  // With the creator as local actor 1, the row of actor 1 gets no button and the row of actor 2
  // gets one.
  const bool kickable = MayKick(e, net.LocalPlayer()) && player.actorNumber != net.LocalActor() && !rowIsCreator;
  // A row that may not kick is given no callback and keeps the one it had, at first the empty
  // default, so Kick has something to call.
  if (kickable && OnClickKick) this->OnClickKick = std::move(OnClickKick);
  if (kickButton) kickButton->SetActive(kickable);
  if (crownIcon)
    crownIcon->SetActive(rowIsCreator ||
                         (IsMaster(e, player.actorNumber) && !GameExtensions::CreatorOnServer(e)));
}

void PlayerListEntity::Kick() {
  OnClickKick(player);
  gameObject().SetActive(false);
}

// --- PlayerListManager ------------------------------------------------------------------------

void PlayerListManager::Awake() {
  Singleton::Awake();
  world::Provide<world::PlayerList>(*this, *this);
  playerListEntityTemplate = engine().resources().LoadTemplate("PlayerListEntity");
  if (!playerListEntityTemplate) engine().log().Error("PlayerListManager: the template \"PlayerListEntity\" did not load");
  // The name must match the one Kick sends.
  if (auto* view = networkView()) view->RegisterRpc("KickPlayer", this, &PlayerListManager::KickPlayer);
}

bool PlayerListManager::IsOpen() const {
  UIController* ui = UIController::Instance(engine());
  return ui && ui->playerList && ui->playerList->activeInHierarchy();
}

void PlayerListManager::UpdatePlayerList() {
  NetworkClient& net = network();
  if (net.OfflineMode()) return;
  UIController* ui = UIController::Instance(engine());
  const platform::net::Room* room = net.CurrentRoom();
  if (!ui || !room) return;
  if (ui->playerListServerName) ui->playerListServerName->SetText(room->name);
  if (ui->playerListPlayersCount)
    ui->playerListPlayersCount->SetText(fmt::format("{}/{}", room->playerCount(), room->maxPlayers));
  // Until the room has these properties the line reads "Props: 0/1000".
  if (ui->playerListPropsCount)
    ui->playerListPropsCount->SetText(
        fmt::format("Props: {}/{}", NetworkProperties::GetRoomCustomProperty<int32_t>(engine(), PropertiesKeys::PropCount, 0),
                    NetworkProperties::GetRoomCustomProperty<int32_t>(engine(), PropertiesKeys::MaxProps, 1000)));

  // The rows are rebuilt from nothing on every update, so nothing kept on a row outlives a join or
  // a leave.
  for (const auto& row : playerEntityList)
    if (row) engine().Destroy(row.get());
  playerEntityList.clear();
  if (!playerListEntityTemplate || !ui->playerListRoot) return;
  for (const Player* player : net.PlayerList()) {
    GameObject* row = engine().Instantiate(*playerListEntityTemplate, ui->playerListRoot.get());
    if (auto* entity = row->GetComponent<PlayerListEntity>())
      entity->Init(*player, [this](const Player& p) { Kick(p); });
    playerEntityList.emplace_back(row);
  }
}

bool PlayerListManager::CanKick() const { return MayKick(engine(), network().LocalPlayer()); }

void PlayerListManager::Kick(const Player& player) {
  // Asked again at the click, because the creator or master may have changed since the row was
  // built.
  if (!CanKick()) return;
  if (auto* view = networkView()) view->RpcTo("KickPlayer", player.actorNumber);
  StartRoutine(CloseConnectionLater(player.actorNumber));
}

// Takes the number and not the Player, since the row that holds the Player may be destroyed during
// the wait.
Routine PlayerListManager::CloseConnectionLater(int32_t actorNumber) {
  co_await platform::engine::WaitForSeconds{kCloseConnectionDelay};
  NetworkClient& net = network();
  // Only the master client closes connections. The player is looked up again because it may have
  // left during the wait.
  if (net.IsMasterClient() && net.FindPlayer(actorNumber)) net.CloseConnection(actorNumber);
}

// The sender is the one the networking server stamped on the call.
void PlayerListManager::KickPlayer(const platform::net::MessageInfo& info) {
  if (!info.sender || !MayKick(engine(), *info.sender)) {
    engine().log().Warning("\"KickPlayer\" from actor {} ignored: only the room's creator (or, in a room without "
                           "one, the master client) kicks",
                           info.senderActor);
    return;
  }
  // A second kick during the wait must not start another LeaveLater.
  if (kicked_) return;
  kicked_ = true;
  engine().log().Info("kicked by actor {}", info.senderActor);
  if (UIController* ui = UIController::Instance(engine()); ui && ui->kickedPanel) ui->kickedPanel->SetActive(true);
  StartRoutine(LeaveLater());
}

Routine PlayerListManager::LeaveLater() {
  co_await platform::engine::WaitForSeconds{kLeaveDelay};
  // When the master has closed the connection at two seconds, there is no room left at three and
  // nothing more to do.
  if (!network().InRoom()) co_return;
  if (UIController* ui = UIController::Instance(engine())) ui->ExitToLobby();
  else network().Disconnect();
}

void PlayerListManager::OnPlayerJoined(const Player&) {
  // A hidden list is not rebuilt here, so whoever opens it has to call UpdatePlayerList to show
  // the changes.
  if (IsOpen()) UpdatePlayerList();
}

void PlayerListManager::OnPlayerLeft(const Player&) {
  if (IsOpen()) UpdatePlayerList();
}
