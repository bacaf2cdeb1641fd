// StoreButton: wires a button of the store screen to an operation of the
// store, named in the scene ("ActiveStoreCategory" with the tab's name,
// "ConfirmPurchaseButton" with "true" or "false", ...), as LobbyButton does
// for the lobby's controllers. An unknown name is a load-time error line.
#pragma once

#include <string>

#include "platform/engine/Component.h"

class StoreButton : public platform::engine::Component {
 public:
  std::string action;    // the operation's name
  std::string argument;  // for the operations that take one

  void Awake() override;
  // Runs the operation now (what a click does).
  void Run();

  static bool Known(const std::string& name);
};
