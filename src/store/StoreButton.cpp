/*
 * Turns an operation name and an argument string, both set in scene data, into a call on the
 * Store. One table maps names to operations; Awake checks the name against it and subscribes Run
 * to the button's click, and Run looks the name up again when it is called. The Store is fetched
 * at click time, so the button may wake before a store exists.
 */
#include "store/StoreButton.h"

#include <functional>
#include <map>

#include "lobby/LobbyManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"
#include "store/Store.h"

SANDBOX_COMPONENT(StoreButton) {
  t.Field("action", &StoreButton::action);
  t.Field("argument", &StoreButton::argument);
}

namespace {

using Operation = std::function<void(Store&, const std::string& argument)>;

// Opens the lobby's store panel on one of its pages.
void Open(Store& store, bool storePage) {
  // The page is switched even when there is no lobby to show the panel.
  if (LobbyManager* lobby = LobbyManager::Instance(store.engine())) lobby->ShowPanel("Store");
  store.ShowStorePage(storePage);
}

const std::map<std::string, Operation>& Operations() {
  // Built on the first call and shared by all buttons afterwards; names must match exactly, case
  // included.
  static const std::map<std::string, Operation> operations = {
      {"ActiveStoreCategory", [](Store& s, const std::string& tab) { s.ActiveStoreCategory(tab); }},
      {"ActiveInventoryCategory", [](Store& s, const std::string& tab) { s.ActiveInventoryCategory(tab); }},
      {"ConfirmPurchaseButton", [](Store& s, const std::string& value) { s.ConfirmPurchaseButton(value == "true"); }},
      {"ShowRewardVideo", [](Store& s, const std::string& type) { s.ShowRewardVideo(type == "0" ? 0 : 1); }},
      {"BuyChest", [](Store& s, const std::string&) { s.BuyChest(); }},
      {"OpenStore", [](Store& s, const std::string&) { Open(s, true); }},
      {"OpenInventory", [](Store& s, const std::string&) { Open(s, false); }},
  };
  return operations;
}

}  // namespace

bool StoreButton::Known(const std::string& name) { return Operations().count(name) > 0; }

void StoreButton::Awake() {
  if (!Known(action)) {
    engine().log().Error("StoreButton on \"{}\": no store operation named \"{}\"", gameObject().name(), action);
    return;
  }
  if (auto* button = GetComponent<platform::ui::Button>()) button->onClick.Add(this, &StoreButton::Run);
  else engine().log().Error("StoreButton on \"{}\": there is no button to wire", gameObject().name());
}

void StoreButton::Run() {
  Store* store = Store::Instance(engine());
  if (!store) {
    engine().log().Warning("StoreButton \"{}\": there is no store", action);
    return;
  }
  auto operation = Operations().find(action);
  // Run is public, so it can be reached with a name that Awake rejected; such a name does nothing
  // here.
  if (operation != Operations().end()) operation->second(*store, argument);
}
