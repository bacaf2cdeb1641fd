#include "levels/SerializableLevel.h"

#include <fmt/format.h>

#include <cmath>

namespace levels {

namespace {

// A float in the general format of 7 significant digits with the invariant
// culture, as the game's text forms print it: 1.5, 0.1, 1E-05, 1.234568E+08.
std::string GeneralFormat(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
  if (f == 0) return "0";  // negative zero prints as 0 too
  return fmt::format("{:.7G}", f);
}

}  // namespace

std::string SerializableVector3::ToString() const {
  return fmt::format("[{}, {}, {}]", GeneralFormat(x), GeneralFormat(y), GeneralFormat(z));
}

}  // namespace levels
