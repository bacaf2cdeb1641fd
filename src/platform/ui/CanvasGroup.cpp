/*
 * Combines the canvas groups that apply to an object by walking from it to the root, one visitor
 * serving all three queries. Opacity multiplies along the walk, while a yes or no query ends at
 * the first group that refuses.
 */
#include "platform/ui/CanvasGroup.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/UiLookup.h"

namespace platform::ui {

SANDBOX_COMPONENT(CanvasGroup) {
  t.Field("alpha", &CanvasGroup::alpha).Range(0, 1);
  t.Field("interactable", &CanvasGroup::interactable);
  t.Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
  t.Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

namespace {
// Calls fn for each enabled group from `object` upwards until one ignores its parents.
template <class Fn>
void ForEachGroup(const engine::GameObject& object, Fn fn) {
  for (const engine::Transform* t = &object.transform(); t; t = t->parent()) {
    // `stop` still lets the other groups on this object count, `done` skips them. A disabled group
    // neither contributes nor stops the walk.
    bool stop = false, done = false;
    ForEachExact<CanvasGroup>(t->gameObject(), [&](CanvasGroup& g) {
      if (done || !g.enabled()) return;
      done = !fn(g);
      stop = stop || g.ignoreParentGroups;
    });
    if (stop || done) return;
  }
}
}  // namespace

float GroupAlpha(const engine::GameObject& object) {
  float alpha = 1;
  ForEachGroup(object, [&](const CanvasGroup& g) {
    // Two nested groups at 0.5 give 0.25.
    alpha *= g.alpha;
    return true;
  });
  return alpha;
}

bool GroupsAllowInteraction(const engine::GameObject& object) {
  bool allowed = true;
  // The assignment is also the return value, so a refusal is stored and ends the walk.
  ForEachGroup(object, [&](const CanvasGroup& g) { return allowed = g.interactable; });
  return allowed;
}

bool GroupsAllowRaycasts(const engine::GameObject& object) {
  bool allowed = true;
  ForEachGroup(object, [&](const CanvasGroup& g) { return allowed = g.blocksRaycasts; });
  return allowed;
}

}  // namespace platform::ui
