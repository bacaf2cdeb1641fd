// LobbyButton: wires a button of the lobby scene to an operation of the
// lobby's controllers, named in the scene ("Connect", "CreateRoom", ...), so
// the scene file says what each button does. An unknown name is a load-time
// error line, not a silent button.
#pragma once

#include <string>

#include "platform/engine/Component.h"

class LobbyButton : public platform::engine::Component {
 public:
  std::string action;    // the operation's name
  std::string argument;  // for the operations that take one

  void Awake() override;
  // Runs the operation now (what a click does).
  void Run();

  // Whether `name` is an operation a button can run.
  static bool Known(const std::string& name);
};
