// StoreProp: a mark on a spawnable template that only a player who owns it in
// the store may spawn (the spawn menu leaves it out, a prop spawner refuses it).
#pragma once

#include <string>

#include "platform/engine/Component.h"

class StoreProp : public platform::engine::Component {
 public:
  // The template belongs to an object pack sold as one item.
  bool PackItem = false;
  // The pack's item id in the store's catalogue.
  std::string PackID;

  // Whether the local account owns the template: the pack's item when PackItem,
  // else an item whose id is the template's name. False while no account's
  // inventory is known (world::Inventory).
  bool IsInInvetory();
};
