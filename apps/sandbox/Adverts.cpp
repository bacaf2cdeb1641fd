/*
 * Declares the advert flags and, once they are parsed, turns their values into an advertising
 * service installed in the engine. Settings that cannot be used come back as false with a message,
 * before any service is installed.
 */
#include "Adverts.h"

#include <fmt/format.h>

#include <memory>
#include <stdexcept>

#include "ads/Advertising.h"
#include "platform/ads/LocalAdvertising.h"
#include "platform/core/ConfigFile.h"

namespace sandbox {

void AddAdvertFlags(platform::core::CommandLine& cli, AdvertSettings& s) {
  // Any text is taken here; the name is checked only in SetUpAdverts, so a misspelt provider is
  // reported after parsing.
  cli.Add("ads", "PROVIDER",
          "the advertising service: local (a placeholder advert of our own), local-fail-init,\n"
          "local-no-fill, local-fail (stops half-way), local-skip (skipped before the reward) or none\n"
          "(default local)",
          platform::core::TextInto(s.provider));
  cli.Add("ads-close-after", "SECONDS", "the local advert plays this long before it can be closed (default 5)",
          platform::core::NumberInto(s.closeAfterSeconds, 0, 600));
  cli.Add("ads-secret-file", "FILE",
          "the secret the local advertising provider signs its receipts with, shared with the\n"
          "backend (its --advert-secret-file); without it rewarded adverts pay nothing",
          platform::core::TextInto(s.secretFile));
}

bool SetUpAdverts(platform::engine::Engine& engine, const AdvertSettings& s, std::string& error) {
  // With "none" the whole block is skipped, so the secret file is not even opened.
  if (s.provider != "none") {
    platform::ads::LocalAdvertisingSettings local;
    if (!platform::ads::ParseLocalBehaviour(s.provider, local.behaviour)) {
      error = fmt::format("--ads: \"{}\" is not local, local-fail-init, local-no-fill, local-fail, local-skip or none",
                          s.provider);
      return false;
    }
    local.closeAfterSeconds = static_cast<float>(s.closeAfterSeconds);
    if (!s.secretFile.empty()) {
      // The exception is turned into the error text and false, the one way this function reports a
      // bad setting to its caller.
      try {
        local.receiptSecret = platform::core::ReadSecretFile("--ads-secret-file", s.secretFile);
      } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
      }
    }
    platform::ads::InstallService(engine, std::make_unique<platform::ads::LocalAdvertising>(engine, std::move(local)));
  }
  // Runs for "none" too, so the Advertising instance exists whether or not a service was
  // installed.
  Advertising::CreateInstance(engine);
  return true;
}

}  // namespace sandbox
