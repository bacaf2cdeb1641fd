// CanvasGroup: opacity and interaction for a whole subtree (chat lines fading
// out, interface parts made invisible, panels that must not take clicks).
// Groups multiply down the hierarchy until one ignores its parents' groups.
#pragma once

#include "platform/engine/Component.h"

namespace platform::engine {
class GameObject;
}

namespace platform::ui {

class CanvasGroup final : public engine::Component {
 public:
  float alpha = 1;            // 0..1, multiplies the opacity of everything below
  bool interactable = true;   // false: selectables below ignore input
  bool blocksRaycasts = true; // false: nothing below is hit by the pointer
  bool ignoreParentGroups = false;
};

// The combined effect of the enabled groups on and above `object`.
float GroupAlpha(const engine::GameObject& object);
bool GroupsAllowInteraction(const engine::GameObject& object);
bool GroupsAllowRaycasts(const engine::GameObject& object);

}  // namespace platform::ui
