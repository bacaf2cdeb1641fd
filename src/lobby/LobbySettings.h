// The lobby's settings of the application, one set per engine
// (engine.Service<lobby::LobbySettings>()), given by the program at start-up.
#pragma once

#include <functional>
#include <string>

namespace lobby {

struct LobbySettings {
  // The lobby gives up a connection, a room creation or a join that has
  // shown "Connecting" this long (seconds of real time) and says so.
  double connectTimeoutSeconds = 20;
  // The three links of the main menu.
  std::string appStorePage;
  std::string privacyPolicy;
  std::string chatServerInvitation;
  // Run before each connection to the master server (the program's sign-in
  // to the backend, which yields the networking token); the lobby waits on
  // "Connecting" until `done` is called: with an empty text to go on, or
  // with what went wrong to show the player. Empty: connect at once.
  // The failure kNeedUpdate shows the panel "NeedUpdate" (an outdated client).
  using Done = std::function<void(const std::string& failure)>;
  static constexpr const char* kNeedUpdate = "NeedUpdate";
  std::function<void(Done done)> prepareConnection;
};

}  // namespace lobby
