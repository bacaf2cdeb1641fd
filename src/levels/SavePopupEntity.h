// SavePopupEntity: one entry of the save list: the level's name, the file's
// date, a pick and a delete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Event.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

class SavePopupEntity : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Text> elementName;
  platform::engine::Ref<platform::ui::Text> creationTime;
  platform::engine::Ref<platform::ui::Button> pickButton;    // OnClick
  platform::engine::Ref<platform::ui::Button> removeButton;  // OnClickRemove
  std::string levelPath;  // the file name with its extension
  std::string levelName;
  // Set when the file could not be read as a level: the entry says so and a
  // pick is refused.
  bool unreadable = false;
  platform::core::Event<const std::string&> OnSelect;
  platform::core::Event<const std::string&> OnRemove;

  // `dateTime` is the file's creation time in seconds since 1970 (universal).
  void Init(const std::string& name, const std::string& path, int64_t dateTime,
            std::function<void(const std::string&)> onSelect, std::function<void(const std::string&)> onRemove);
  void OnClick();
  void OnClickRemove();

  // "2026-12-26 05:04:09" of a time in seconds since 1970, in universal time.
  static std::string DateText(int64_t dateTime);

  void Awake() override;
};
