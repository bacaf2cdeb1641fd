// Level files and the offline inventory file: the records of SerializableLevel.h
// to and from the binary record stream of Nrbf.h.
//
// What a level file holds, class by class (members in this order):
//   SerializableLevel (root)        map: text, props: List<SerializableProp>
//   List<SerializableProp>          _items: SerializableProp[], _size, _version: int
//   SerializableProp                name: text, uniqueId: float, position: SerializableVector3,
//                                   rotation: SerializableQuaternion, isKinematic: bool,
//                                   instantiationData, runtimeData: Dictionary<string, object>
//   SerializableVector3             x, y, z: float (written in place)
//   SerializableQuaternion          x, y, z, w: float (written in place)
//   Dictionary<string, object>      Version: int, Comparer, HashSize: int, and once it has held
//                                   entries KeyValuePairs: KeyValuePair<string, object>[]
//   List<float>                     _items: float[], _size, _version: int
// The offline inventory file's root is a List<Backend.InventoryItem> of
// ItemId, ItemInstanceId, ItemClass: text, RemainingUses: int?, UnitPrice: uint,
// UnitCurrency, DisplayName: text.
//
// The game's own classes are written in the class library named by
// kLibraryName; the reader accepts them from any library, and accepts the
// standard classes under the assembly names of any runtime.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "levels/Nrbf.h"
#include "levels/SerializableLevel.h"

namespace levels {

inline constexpr std::string_view kLibraryName = "Zorbix, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";

// Dictionaries nested deeper than this are neither written nor read.
inline constexpr int kMaxDictionaryNesting = 100;

// Throw std::invalid_argument naming the prop and key of a value that a level
// cannot hold (a type other than int, float, bool, text, dictionary, float
// list or null), or dictionaries nested too deep.
std::vector<uint8_t> WriteLevel(const SerializableLevel& level);
std::vector<uint8_t> WriteInventory(const InventoryList& items);

// Throw nrbf::FormatError with the offset of the fault, also when the file is
// well formed but its root is not of the requested type.
SerializableLevel ReadLevel(std::span<const uint8_t> bytes);
InventoryList ReadInventory(std::span<const uint8_t> bytes);

// Either kind of file, by its root.
using LevelFileContent = std::variant<SerializableLevel, InventoryList>;
LevelFileContent ReadLevelFile(std::span<const uint8_t> bytes);

}  // namespace levels
