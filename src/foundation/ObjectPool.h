// Pools of reusable scene objects, so that frequent effects (blood,
// explosions, bullet impacts, wire markers) do not create and destroy objects
// each time.
//
// ObjectPool is a free list: Get hands out the oldest idle object (making one
// when none is idle), ReturnToPool deactivates it and puts it back. It grows by
// one when empty and never shrinks.
//
// ObjectPoolCycle is a ring of at most maxCount objects handed out strictly in
// turn (0, 1, ..., maxCount-1, 0, ...); its objects stay active, a reused one
// is simply moved by its user, and a destroyed one is replaced in its slot.
//
// Both live as long as their owning component and keep handles, so an object
// destroyed behind their back reads as gone.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"

class ObjectPool {
 public:
  // `original` is a template prototype or a live object; with a non-empty
  // parentName a new empty object of that name holds the idle objects.
  void Setup(platform::engine::GameObject& original, const std::string& parentName);
  // Activates and returns the oldest idle object, making one first when none is idle.
  platform::engine::GameObject* Get();
  // Makes `count` inactive copies under the container and queues them.
  void AddObjects(int count);
  // Deactivates the object and queues it. An object must not be returned twice.
  void ReturnToPool(platform::engine::GameObject* object);

  size_t idleCount() const { return objects.size(); }

  platform::engine::Ref<platform::engine::GameObject> template_;
  platform::engine::Ref<platform::engine::Transform> parent;
  std::deque<platform::engine::Ref<platform::engine::GameObject>> objects;  // idle, oldest first
};

class ObjectPoolCycle {
 public:
  // With a non-empty parentName a new empty object of that name is made; the
  // ring's objects are not placed under it.
  void Setup(platform::engine::GameObject& original, int maxCount, const std::string& parentName);
  // The next object of the ring, made (or remade, when destroyed) as needed.
  platform::engine::GameObject* Get();
  // A new active copy of the template at the root of the scene.
  platform::engine::GameObject* AddObject();

  platform::engine::Ref<platform::engine::GameObject> template_;
  platform::engine::Ref<platform::engine::Transform> parent;
  int currentCount = 0;
  int maxCount = 0;
  std::vector<platform::engine::Ref<platform::engine::GameObject>> objects;
};
