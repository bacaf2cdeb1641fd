// RoomListEntity: one line of the lobby's room list (the template
// "UI/RoomListEntity"): the room's name, players, map and game mode, a lock
// for a password and a mark for a room without player-versus-player damage.
#pragma once

#include <functional>

#include "platform/core/Event.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/net/Types.h"
#include "platform/ui/Text.h"

class RoomListEntity : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Text> roomNameText;
  platform::engine::Ref<platform::ui::Text> roomPlayerText;
  platform::engine::Ref<platform::ui::Text> mapNameText;
  platform::engine::Ref<platform::engine::GameObject> passwordIcon;
  platform::engine::Ref<platform::engine::GameObject> pvpIcon;
  platform::engine::Ref<platform::ui::Text> gameModeText;
  platform::core::Event<> Action;  // the click handler

  RoomListEntity();

  // Fills the line from `info`; the click handler is added only when the
  // line is new (`update` false). Icons are switched on here, never off.
  void Init(const platform::net::RoomInfo& info, std::function<void()> onClick, bool update);
  void OnClick();

  void Awake() override;
};
