/*
 * Finds the player's root and event handler on first use and keeps them, so that later calls skip
 * the search.
 */
#include "player/PlayerBehaviour.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"

SANDBOX_COMPONENT(PlayerBehaviour) {}

namespace {
template <class T>
T* FindCached(const platform::engine::Component& self, platform::engine::Ref<T>& cache) {
  if (cache) return cache.get();
  T* found = self.GetComponent<T>();
  if (!found) found = self.GetComponentInParent<T>(true);
  // A miss stores null, so the next call searches again.
  cache.Reset(found);
  return found;
}
}  // namespace

::PlayerManager* PlayerBehaviour::PlayerManager() const { return FindCached(*this, playerManager); }
::PlayerEventHandler* PlayerBehaviour::PlayerEvent() const { return FindCached(*this, playerEvent); }
