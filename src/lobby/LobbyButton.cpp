/*
 * Maps operation names from the scene to calls on the lobby's controllers. Awake checks the name
 * against the table and hooks Run to the button on the same object; a click then finds the
 * LobbyManager, looks the name up again and calls the entry with the button's argument. Entries
 * for rooms go on through the lobby's roomManager.
 */
#include "lobby/LobbyButton.h"

#include <functional>
#include <map>

#include "lobby/LobbyManager.h"
#include "lobby/Quit.h"
#include "lobby/RoomManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"

SANDBOX_COMPONENT(LobbyButton) {
  t.Field("action", &LobbyButton::action);
  t.Field("argument", &LobbyButton::argument);
}

namespace {
using Operation = std::function<void(LobbyManager&, const std::string& argument)>;

// Null when the lobby has no room controller; the entries that use it then do nothing.
RoomManager* Rooms(LobbyManager& lobby) { return lobby.roomManager.get(); }

// One table serves both Known and Run, so a name accepted in Awake is one Run can find. It is
// built on the first call and kept. Names match by exact case: "connect" is not "Connect". For
// "ShowSaveList" the argument "single" passes true and other text passes false.
const std::map<std::string, Operation>& Operations() {
  static const std::map<std::string, Operation> operations = {
      {"Connect", [](LobbyManager& l, const std::string&) { l.Connect(); }},
      {"Disconnect", [](LobbyManager& l, const std::string&) { l.Disconnect(); }},
      {"OpenSingle", [](LobbyManager& l, const std::string&) { l.OpenSingle(); }},
      {"ShowRoomList", [](LobbyManager& l, const std::string&) { l.ShowRoomList(); }},
      {"OpenAppStorePage", [](LobbyManager& l, const std::string&) { l.OpenAppStorePage(); }},
      {"OpenPrivacyPolicy", [](LobbyManager& l, const std::string&) { l.OpenPrivacyPolicy(); }},
      {"OpenDiscordServer", [](LobbyManager& l, const std::string&) { l.OpenDiscordServer(); }},
      {"OpenMoneyRewardPanel", [](LobbyManager& l, const std::string&) { l.OpenMoneyRewardPanel(); }},
      {"CloseMoneyRewardPanel", [](LobbyManager& l, const std::string&) { l.CloseMoneyRewardPanel(); }},
      {"LinkToGameService", [](LobbyManager& l, const std::string&) { l.LinkToGameService(); }},
      {"CloseNotice", [](LobbyManager& l, const std::string&) { l.CloseNotice(); }},
      {"RetryConnect", [](LobbyManager& l, const std::string&) { l.RetryConnect(); }},
      {"ShowPanel", [](LobbyManager& l, const std::string& panel) { l.ShowPanel(panel); }},
      {"CreateRoom", [](LobbyManager& l, const std::string&) { if (auto* r = Rooms(l)) r->CreateRoom(); }},
      {"PlayerSingle", [](LobbyManager& l, const std::string&) { if (auto* r = Rooms(l)) r->PlayerSingle(); }},
      {"CheckPassword", [](LobbyManager& l, const std::string&) { if (auto* r = Rooms(l)) r->CheckPassword(); }},
      {"ShowSaveList",
       [](LobbyManager& l, const std::string& form) { if (auto* r = Rooms(l)) r->ShowSaveList(form == "single"); }},
      {"CloseSaveList", [](LobbyManager& l, const std::string&) { if (auto* r = Rooms(l)) r->CloseSaveList(); }},
      {"MultiplayerPanel",
       [](LobbyManager& l, const std::string& panel) {
         if (auto* r = Rooms(l); r && r->multiplayerPanels) r->multiplayerPanels->ActivePanel(panel);
       }},
      {"Quit",
       [](LobbyManager& l, const std::string&) {
         // A Quit component in the scene takes precedence; without one the application is ended
         // directly.
         if (auto* quit = l.engine().FindObjectOfType<Quit>()) quit->Do();
         else l.engine().application().Quit();
       }},
  };
  return operations;
}
}  // namespace

bool LobbyButton::Known(const std::string& name) { return Operations().count(name) > 0; }

void LobbyButton::Awake() {
  if (!Known(action)) {
    engine().log().Error("LobbyButton on \"{}\": no lobby operation named \"{}\"", gameObject().name(), action);
    // The button is left unwired, so a click runs nothing from here.
    return;
  }
  if (auto* button = GetComponent<platform::ui::Button>()) button->onClick.Add(this, &LobbyButton::Run);
  else engine().log().Error("LobbyButton on \"{}\": there is no button to wire", gameObject().name());
}

void LobbyButton::Run() {
  // Looked up at the click, not in Awake, so the button does not depend on which object wakes
  // first.
  LobbyManager* lobby = LobbyManager::Instance(engine());
  if (!lobby) {
    engine().log().Warning("LobbyButton \"{}\": there is no lobby controller", action);
    return;
  }
  // action is a public field and may have changed since Awake, so the result is checked again.
  auto operation = Operations().find(action);
  if (operation != Operations().end()) operation->second(*lobby, argument);
}
