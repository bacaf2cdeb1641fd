/*
 * Runs one row of the save list: it shows a file's name and time and turns button clicks into
 * callbacks. Init stores the name and path, fills the labels and registers the handlers.
 * `unreadable` must be set before Init, which picks the label by it; OnClick tests it again.
 */
#include "levels/SavePopupEntity.h"

#include <ctime>

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(SavePopupEntity) {
  t.Field("elementName", &SavePopupEntity::elementName);
  t.Field("creationTime", &SavePopupEntity::creationTime);
  t.Field("pickButton", &SavePopupEntity::pickButton);
  t.Field("removeButton", &SavePopupEntity::removeButton);
}

void SavePopupEntity::Awake() {
  if (pickButton) pickButton->onClick.Add([this] { OnClick(); });
  if (removeButton) removeButton->onClick.Add([this] { OnClickRemove(); });
}

// Takes seconds since the Unix epoch and formats them in UTC: 0 gives "1970-01-01 00:00:00". A
// value gmtime_r cannot convert gives an empty string.
std::string SavePopupEntity::DateText(int64_t dateTime) {
  std::time_t seconds = static_cast<std::time_t>(dateTime);
  std::tm utc{};
  if (!::gmtime_r(&seconds, &utc)) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

void SavePopupEntity::Init(const std::string& name, const std::string& path, int64_t dateTime,
                           std::function<void(const std::string&)> onSelect,
                           std::function<void(const std::string&)> onRemove) {
  levelName = name;
  levelPath = path;
  if (elementName) elementName->SetText(unreadable ? name + "  (unreadable)" : name);
  if (creationTime) creationTime->SetText(DateText(dateTime));
  // Handlers are added, not replaced, so Init is meant to run once for each row.
  OnSelect.Add(std::move(onSelect));
  OnRemove.Add(std::move(onRemove));
}

void SavePopupEntity::OnClick() {
  if (unreadable) {
    engine().log().Warning("SavePopupEntity: \"{}\" cannot be read as a level; only deleting it is offered", levelPath);
    return;
  }
  OnSelect.Invoke(levelName);
}

void SavePopupEntity::OnClickRemove() {
  // The handler gets the file path, whereas picking passes the level name.
  OnRemove.Invoke(levelPath);
  // Hidden and detached first, so the row leaves the list whenever the destruction itself takes
  // place.
  gameObject().SetActive(false);
  transform().SetParent(nullptr, /*worldPositionStays=*/false);
  engine().Destroy(&gameObject());
}
