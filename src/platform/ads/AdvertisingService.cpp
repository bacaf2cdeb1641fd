/*
 * Keeps an engine's advertising service in a holder type private to this file, so other code
 * reaches it through these two functions; a missing holder reads as null.
 */
#include "platform/ads/AdvertisingService.h"

#include "platform/engine/Engine.h"

namespace platform::ads {

namespace {

struct InstalledSlot {
  std::unique_ptr<AdvertisingService> service;
};

}  // namespace

AdvertisingService* InstalledService(engine::Engine& engine) {
  InstalledSlot* slot = engine.FindService<InstalledSlot>();
  return slot ? slot->service.get() : nullptr;
}

void InstallService(engine::Engine& engine, std::unique_ptr<AdvertisingService> service) {
  engine.Service<InstalledSlot>().service = std::move(service);
}

}  // namespace platform::ads
