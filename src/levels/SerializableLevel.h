// The records a level file holds: the level, its props and their poses.
//
// Field names and order are those of the file (see LevelFile.h); a prop's two
// dictionaries keep the exact type of every value, because the devices read
// them back with exact-type lookups.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/backend/Records.h"
#include "platform/core/Math.h"
#include "platform/core/Variant.h"

namespace levels {

// A 3-vector as stored in a level file.
struct SerializableVector3 {
  float x = 0, y = 0, z = 0;

  SerializableVector3() = default;
  SerializableVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  SerializableVector3(const platform::core::Vector3& v) : x(v.x), y(v.y), z(v.z) {}
  operator platform::core::Vector3() const { return {x, y, z}; }

  // "[{0}, {1}, {2}]" with each float in the general format of 7 significant
  // digits, invariant culture: "[1.5, -2.25, 1.234568E+08]".
  std::string ToString() const;

  bool operator==(const SerializableVector3&) const = default;
};

// A rotation as stored in a level file. Like any value record it starts all
// zero, not as the identity.
struct SerializableQuaternion {
  float x = 0, y = 0, z = 0, w = 0;

  SerializableQuaternion() = default;
  SerializableQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  SerializableQuaternion(const platform::core::Quaternion& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}
  operator platform::core::Quaternion() const { return {x, y, z, w}; }

  bool operator==(const SerializableQuaternion&) const = default;
};

struct SerializableProp {
  std::string name;   // template name (the prop's scene object name)
  float uniqueId = 0; // the prop's UniqueId when saved; not read when loading
  SerializableVector3 position;
  SerializableQuaternion rotation;
  bool isKinematic = false;
  // The prop's GetInstantiationData() and GetRuntimeData(); none when the prop
  // gave none. Values are int, float, bool, string, nested dictionaries,
  // float lists or null; anything else cannot be saved.
  std::optional<platform::core::VariantDict> instantiationData;
  std::optional<platform::core::VariantDict> runtimeData;

  bool operator==(const SerializableProp&) const = default;
};

struct SerializableLevel {
  std::string map;                      // scene name of the map the level was saved in
  std::vector<SerializableProp> props;  // in save order

  bool operator==(const SerializableLevel&) const = default;
};

// The offline inventory file holds the backend's inventory items as they
// are (only the plain record is used, so no link to the backend client).
// Text fields left empty are stored as null (unset), which is how items the
// game made itself have them.
using InventoryList = std::vector<platform::backend::ItemInstance>;

}  // namespace levels
