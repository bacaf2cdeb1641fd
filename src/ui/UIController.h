// UIController: the root of the in-game interface (the "GameCanvas" template).
//
// It holds the interface state that the session and the cameras set, and the
// scene references of the interface parts that the room's social features
// fill (chat, player list, kick notice), with the pause screen they sit on.
// The panels, bars and the rest of the interface come with the interface's
// own work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Singletons.h"
#include "foundation/Value.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "world/Providers.h"

// The in-game interface state; its values are the names of the interface's panels.
enum class UiState : int32_t { Player, Car, FreeLook, Ragdoll };

// The UiState named `name` ("Player", "Car", "FreeLook", "Ragdoll"); false for any other text.
bool UiStateFromName(std::string_view name, UiState& out);

// It is the engine's world::InterfaceState, so that features below the
// interface (cameras, seats, vehicles) set the state by name.
class UIController : public ComponentSingleton<UIController>, public world::InterfaceState {
 public:
  using GameObjectRef = platform::engine::Ref<platform::engine::GameObject>;
  using TransformRef = platform::engine::Ref<platform::engine::Transform>;
  using TextRef = platform::engine::Ref<platform::ui::Text>;

  Value<::UiState> UiState;

  // Chat areas, filled by the chat: the log window, its scroll view and line
  // container, the overlay's line container and the typing field.
  TransformRef mainChat;
  platform::engine::Ref<platform::ui::ScrollRect> mainChatScrollRect;
  TransformRef mainChatRoot;
  TransformRef temporaryChatRoot;
  platform::engine::Ref<platform::ui::InputField> chatInputField;
  // The player list on the pause screen.
  GameObjectRef playerList;
  TransformRef playerListRoot;
  TextRef playerListServerName;
  TextRef playerListPlayersCount;
  TextRef playerListPropsCount;
  // The pause screen and the normal screen.
  GameObjectRef pausePanel;
  GameObjectRef mainPanel;
  // The notice shown to a kicked player.
  GameObjectRef kickedPanel;
  // The buttons of the pause screen: open it, close it, leave the game.
  platform::engine::Ref<platform::ui::Button> pauseButton;
  platform::engine::Ref<platform::ui::Button> resumeButton;
  platform::engine::Ref<platform::ui::Button> exitButton;

  // Leaves the game: offline the lobby is loaded at once; in a room the
  // client disconnects and the session loads the lobby when the room is left.
  void ExitToLobby();
  // Sends a typed chat line (the typing field's submit).
  void SendMessageChat(const std::string& message);
  // Shows the pause screen (with the player list refreshed) or the normal screen.
  void SetPause(bool value);
  bool paused() const;

  bool SetInterfaceState(std::string_view name) override;
  void Awake() override;
};
