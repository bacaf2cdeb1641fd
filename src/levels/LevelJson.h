// A JSON form of level and offline inventory files that shows the type of
// every dictionary value, for people and for the sandbox-level tool:
//
//   {"type": "SerializableLevel", "map": "Flatland", "props": [
//     {"name": "Lamp", "uniqueId": 12.5, "position": [1.5, -2.25, 3], "rotation": [0, 0, 0, 1],
//      "isKinematic": true, "runtimeData": null,
//      "instantiationData": {"count": {"int": 3}, "delay": {"float": 0.5}, "on": {"bool": true},
//                            "label": {"string": "A"}, "none": null, "ids": {"floats": [14, 40.5]},
//                            "propertiesData": {"dict": {"color": {"string": "Red"}}}}}]}
//
//   {"type": "InventoryList", "items": [
//     {"ItemId": "Medkit", "ItemInstanceId": "5F2A", "ItemClass": "Item", "RemainingUses": 5,
//      "UnitPrice": 250, "UnitCurrency": "GM", "DisplayName": null}]}
//
// Floats are written in the shortest form that reads back to the same bits;
// "NaN", "Infinity" and "-Infinity" are written as strings. Dump then Parse
// gives back exactly what was dumped.
#pragma once

#include <string>
#include <string_view>

#include "levels/LevelFile.h"

namespace levels {

std::string DumpJson(const SerializableLevel& level);
std::string DumpJson(const InventoryList& items);
std::string DumpJson(const LevelFileContent& content);

// Throws std::invalid_argument naming the place in the JSON that is wrong,
// e.g. "props[2].instantiationData.delay: expected {"float": number}".
LevelFileContent ParseJson(std::string_view json);

}  // namespace levels
