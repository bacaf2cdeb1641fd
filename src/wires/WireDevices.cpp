/*
 * Turns a float into text with fmt's default format, which does not depend on the locale.
 */
#include "wires/WireDevices.h"

#include <fmt/format.h>

namespace wires {

std::string FloatText(float value) { return fmt::format("{}", value); }

}  // namespace wires
