// A hostile file of a few hundred bytes: a list that claims 2^31 - 1
// elements, all of them in one run of nulls. A reader that sizes anything
// from the claimed count before checking the elements asks for gigabytes.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "levels/Nrbf.h"

namespace levels::testing {

// The level's props list (`inventory` false) or the offline inventory's root list.
inline std::vector<uint8_t> ListClaimingTwoBillionItems(bool inventory) {
  using nrbf::ClassShape;
  using nrbf::MemberType;
  using P = nrbf::PrimitiveType;
  const auto listOf = [](const char* element) {
    return ClassShape{std::string("System.Collections.Generic.List`1[[") + element + ", Game]]", true, 0,
                      {{"_items", MemberType::Class(std::string(element) + "[]", 2)},
                       {"_size", MemberType::Of(P::Int32)},
                       {"_version", MemberType::Of(P::Int32)}}};
  };
  const ClassShape level{"SerializableLevel", false, 2,
                         {{"map", MemberType::Text()}, {"props", MemberType::SystemClass("List")}}};
  const char* element = inventory ? "Backend.InventoryItem" : "SerializableProp";
  const ClassShape list = listOf(element);
  constexpr int32_t kClaimed = INT32_MAX;

  nrbf::RecordWriter w;
  w.Header(1);
  w.Library(2, "Game");
  int32_t listId = 1;
  if (!inventory) {
    w.ClassRecord(1, level);
    w.String(20, "Flatland");
    w.Reference(3);
    listId = 3;
  }
  w.ClassRecord(listId, list);
  w.Reference(4);
  w.Int32(kClaimed);
  w.Int32(1);
  w.BinaryArray(4, kClaimed, MemberType::Class(element, 2));
  w.NullRun(kClaimed);
  w.End();
  return w.Take();
}

}  // namespace levels::testing
