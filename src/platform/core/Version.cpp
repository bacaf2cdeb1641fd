/*
 * Keeps the build's SANDBOX_VERSION in one string, made on first call.
 */
#include "platform/core/Version.h"

namespace platform::core {

const std::string& ApplicationVersion() {
  static const std::string version = SANDBOX_VERSION;
  return version;
}

}  // namespace platform::core
