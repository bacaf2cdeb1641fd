// DataAsset: an authored data file (a database of maps, weapons, skins,
// spawnable templates...) loaded by the resource store into an object of a
// registered type. Files are "<name>.asset.json" with {"type": "<Class>", fields...}.
#pragma once

#include <string>

#include "platform/engine/Object.h"

namespace platform::engine {

class DataAsset : public Object {
 public:
  ~DataAsset() override = default;
  const std::string& assetName() const { return assetName_; }

 private:
  friend class Resources;
  std::string assetName_;
};

}  // namespace platform::engine
