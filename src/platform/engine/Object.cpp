/*
 * Gives each object a fresh atomic id and a shared life flag, cleared on destruction.
 */
#include "platform/engine/Object.h"

#include <atomic>

namespace platform::engine {

namespace {
std::atomic<int64_t> nextInstanceId{1};
}

Object::Object() : life_(std::make_shared<detail::Life>()), instanceId_(nextInstanceId++) {}

Object::~Object() { life_->alive = false; }

}  // namespace platform::engine
