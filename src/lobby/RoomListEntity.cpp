/*
 * Shows a room's listed data as texts and icons and runs the stored handler when the line is
 * clicked. Init serves both a new line and a refresh, told apart by its update flag.
 */
#include "lobby/RoomListEntity.h"

#include <fmt/format.h>

#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"

SANDBOX_COMPONENT(RoomListEntity) {
  t.Field("roomNameText", &RoomListEntity::roomNameText);
  t.Field("roomPlayerText", &RoomListEntity::roomPlayerText);
  t.Field("mapNameText", &RoomListEntity::mapNameText);
  t.Field("passwordIcon", &RoomListEntity::passwordIcon);
  t.Field("pvpIcon", &RoomListEntity::pvpIcon);
  t.Field("gameModeText", &RoomListEntity::gameModeText);
}

namespace {
// A listed text property, or empty when it is absent or of another type.
std::string TextProperty(const platform::net::RoomInfo& info, std::string_view key) {
  const platform::core::Variant* value = info.customProperties.Find(key);
  // TryGet yields null for a value of another type, so a wrongly typed property shows as empty
  // text.
  const std::string* text = value ? value->TryGet<std::string>() : nullptr;
  return text ? *text : std::string();
}
}  // namespace

RoomListEntity::RoomListEntity() { Action.Add([] {}); }

void RoomListEntity::Awake() {
  if (auto* button = GetComponent<platform::ui::Button>()) button->onClick.Add(this, &RoomListEntity::OnClick);
}

void RoomListEntity::Init(const platform::net::RoomInfo& info, std::function<void()> onClick, bool update) {
  if (roomNameText) roomNameText->SetText(info.name);
  if (mapNameText) mapNameText->SetText(TextProperty(info, "Map"));
  if (gameModeText) gameModeText->SetText(TextProperty(info, "GameMode"));
  if (roomPlayerText) roomPlayerText->SetText(fmt::format("{} / {}", info.playerCount, info.maxPlayers));
  // Action adds handlers rather than replacing them; adding one on each refresh would run the join
  // several times per click.
  if (!update && onClick) Action.Add(std::move(onClick));
  if (info.customProperties.Contains("Password") && passwordIcon) passwordIcon->SetActive(true);
  if (const platform::core::Variant* pvp = info.customProperties.Find("PvP")) {
    const bool* on = pvp->TryGet<bool>();
    // Only an explicit false shows the mark; an absent or non-boolean "PvP" leaves the icon as it
    // is.
    if (on && !*on && pvpIcon) pvpIcon->SetActive(true);
  }
}

void RoomListEntity::OnClick() { Action.Invoke(); }
