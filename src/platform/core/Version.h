// The application's version string: what --version prints, what the game
// sends when it greets the networking service, and what that service's
// version policy matches. Set once, in the build (the project's version).
#pragma once

#include <string>

namespace platform::core {

const std::string& ApplicationVersion();

}  // namespace platform::core
