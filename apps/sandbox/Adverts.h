// The advertising service the game shows its adverts through, from the
// program's settings: the local provider (our own placeholder advert, which
// can be set to fail or be skipped) or none. A real advertising service would
// be one more provider name here.
#pragma once

#include <string>

#include "platform/core/CommandLine.h"
#include "platform/engine/Engine.h"

namespace sandbox {

struct AdvertSettings {
  // "local", "local-fail-init", "local-no-fill", "local-fail", "local-skip" or "none".
  std::string provider = "local";
  double closeAfterSeconds = 5;  // the local advert's close button appears after this long
  std::string secretFile;        // the receipt secret shared with the backend; empty: adverts pay nothing
};

void AddAdvertFlags(platform::core::CommandLine& cli, AdvertSettings& settings);
// Installs the engine's advertising service and creates the run's
// Advertising. False (with the reason) for a setting that cannot be used.
bool SetUpAdverts(platform::engine::Engine& engine, const AdvertSettings& settings, std::string& error);

}  // namespace sandbox
