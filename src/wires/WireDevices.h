// What the wire devices share: reading their settings from the instantiation
// data, and the text of their information lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Variant.h"
#include "foundation/GameExtensions.h"

namespace wires {

// The setting `key` of the instantiation data: `fallback` when missing, T's
// zero when it holds another type.
template <class T>
T Setting(const std::optional<platform::core::VariantDict>& data, std::string_view key,
          const platform::core::Variant& fallback = {}) {
  return GameExtensions::TryGetValue<T>(data ? &*data : nullptr, key, fallback);
}

// "True" / "False".
inline const char* BoolText(bool value) { return value ? "True" : "False"; }
// The shortest general form of a float: 1, 2.5.
std::string FloatText(float value);

}  // namespace wires
