#include "ui/UIController.h"

#include <array>

#include "platform/engine/Reflect.h"

SANDBOX_ENUM(UiState, "Player", "Car", "FreeLook", "Ragdoll");

SANDBOX_COMPONENT(UIController) {}

bool UiStateFromName(std::string_view name, UiState& out) {
  auto names = platform::engine::EnumNames<UiState>::names();
  for (size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) {
      out = static_cast<UiState>(i);
      return true;
    }
  return false;
}
