// Reading the committed fixtures and comparing records bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levels/LevelJson.h"
#include "levels/SaveLoadExtensions.h"

namespace levels::testing {

inline std::vector<uint8_t> Fixture(const std::string& name) {
  return ReadWholeFile(std::string(SANDBOX_TEST_DATA_DIR) + "/" + name);
}

// The JSON form shows every float's bits (including -0 and NaN) and every
// value's type, so equal dumps mean equal records.
inline std::string Exact(const SerializableLevel& level) { return DumpJson(level); }
inline std::string Exact(const InventoryList& items) { return DumpJson(items); }

}  // namespace levels::testing
