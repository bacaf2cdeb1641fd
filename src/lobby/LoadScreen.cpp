/*
 * Hands the engine the lobby's scene name; the component keeps no state.
 */
#include "lobby/LoadScreen.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(LoadScreen) {}

void LoadScreen::LoadLobby() { engine().LoadScene("Lobby"); }
