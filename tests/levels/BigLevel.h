// A level of devices with wires and settings, the size of a large saved room.
// The same rule as BigLevel in fixtures-src/FixtureGen.cs, so the reference
// serializer can be measured on the same graph.
#pragma once

#include "levels/SerializableLevel.h"

namespace levels::testing {

inline SerializableLevel BigLevel(int count) {
  using platform::core::FloatList;
  using platform::core::VariantDict;
  static const char* const kNames[] = {"Lamp", "Button", "LogicGate", "Timer", "PropSpawner", "Crate", "Monitor"};
  SerializableLevel level;
  level.map = "Construct";
  for (int i = 0; i < count; ++i) {
    SerializableVector3 position(static_cast<float>(i % 40) - 20.f, 0.5f + static_cast<float>(i) / 400.f,
                                 static_cast<float>(i / 40) * 1.25f);
    float uniqueId = position.x * position.x + position.y * position.y + position.z * position.z;
    SerializableProp prop;
    prop.name = kNames[i % 7];
    prop.uniqueId = uniqueId;
    prop.position = position;
    prop.rotation = {0, 0, 0, 1};
    prop.isKinematic = i % 3 == 0;
    prop.instantiationData = VariantDict{
        {"propertiesData", VariantDict{{"color", i % 2 == 0 ? "Red" : "Blue"}, {"mass", 1.f + static_cast<float>(i % 5)}}},
        {"delay", 0.25f * static_cast<float>(i % 8)},
        {"gateType", static_cast<int32_t>(i % 4)},
        {"spawnName", "Crate"},
        {"inverted", i % 3 == 0},
    };
    prop.runtimeData = VariantDict{
        {"connectedIds", FloatList{uniqueId + 1.f, uniqueId + 2.f}},
        {"signal", i % 2 == 1},
    };
    level.props.push_back(std::move(prop));
  }
  return level;
}

}  // namespace levels::testing
