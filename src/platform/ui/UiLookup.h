// Component lookups for the walks the UI system makes every frame (layout,
// drawing, hits). A dynamic_cast between shared libraries compares type names
// as text, which is far too slow per object per frame; the UI's own final
// component classes are found by their registered type instead (an exact
// match, so the classes must be final). Private to the UI facility's sources.
#pragma once

#include <type_traits>

#include "platform/engine/GameObject.h"
#include "platform/engine/TypeRegistry.h"

namespace platform::ui {

template <class T>
T* FindExact(const engine::GameObject& object) {
  static_assert(std::is_final_v<T>, "exact lookups are only right for final classes");
  static const engine::ComponentType* const type = engine::TypeRegistry::Global().Ensure<T>();
  for (const auto& c : object.components())
    if (c->type() == type) return static_cast<T*>(c.get());
  return nullptr;
}

template <class T, class Fn>
void ForEachExact(const engine::GameObject& object, Fn fn) {
  static_assert(std::is_final_v<T>, "exact lookups are only right for final classes");
  static const engine::ComponentType* const type = engine::TypeRegistry::Global().Ensure<T>();
  for (const auto& c : object.components())
    if (c->type() == type) fn(*static_cast<T*>(c.get()));
}

}  // namespace platform::ui
