/*
 * Implements two ways of reusing copies of a template object. ObjectPool passes objects through a
 * queue: they leave at the front when handed out and rejoin at the back when returned.
 * ObjectPoolCycle keeps its objects in fixed slots and needs no return call, since a counter picks
 * the slot to hand out next.
 */
#include "foundation/ObjectPool.h"

using platform::engine::GameObject;
using platform::engine::Ref;
using platform::engine::Transform;

namespace {

// Destroyed, or going at the end of this frame.
bool Gone(const Ref<GameObject>& object) { return !object || object->isDestroying(); }

Ref<Transform> MakeContainer(GameObject& original, const std::string& name) {
  if (name.empty()) return {};
  return Ref<Transform>(&original.engine().CreateGameObject(name).transform());
}

}  // namespace

// --- ObjectPool ------------------------------------------------------------------

void ObjectPool::Setup(GameObject& original, const std::string& parentName) {
  template_.Reset(&original);
  parent = MakeContainer(original, parentName);
}

void ObjectPool::AddObjects(int count) {
  GameObject* original = template_.get();
  if (!original) return;
  for (int i = 0; i < count; ++i) {
    GameObject* copy = original->engine().Instantiate(*original);
    if (!copy) return;
    copy->SetActive(false);
    // The parent is null when Setup got an empty name. Get and ReturnToPool never change the
    // parent, so a handed-out object stays under the container unless its user moves it.
    copy->transform().SetParent(parent.get(), true);
    objects.emplace_back(copy);
  }
}

GameObject* ObjectPool::Get() {
  // Idle objects destroyed from outside (with their container, say) are
  // dropped rather than handed out.
  while (!objects.empty() && Gone(objects.front())) objects.pop_front();
  // AddObjects queues nothing when the template is gone or copying fails, hence the second empty
  // check before front is read.
  if (objects.empty()) AddObjects(1);
  if (objects.empty()) return nullptr;
  GameObject* object = objects.front().get();
  objects.pop_front();
  object->SetActive(true);
  return object;
}

void ObjectPool::ReturnToPool(GameObject* object) {
  if (!platform::engine::IsAlive(object) || object->isDestroying()) return;
  object->SetActive(false);
  objects.emplace_back(object);
}

// --- ObjectPoolCycle -----------------------------------------------------------------

void ObjectPoolCycle::Setup(GameObject& original, int maxCountOfRing, const std::string& parentName) {
  template_.Reset(&original);
  maxCount = maxCountOfRing;
  parent = MakeContainer(original, parentName);
}

GameObject* ObjectPoolCycle::AddObject() {
  GameObject* original = template_.get();
  if (!original) return nullptr;
  return original->engine().Instantiate(*original);
}

GameObject* ObjectPoolCycle::Get() {
  // The counter wraps at the start of the next call: with maxCount 3 the calls use slots 0, 1 and
  // 2, and the fourth finds 3 and returns to 0.
  if (currentCount >= maxCount) currentCount = 0;
  if (static_cast<int>(objects.size()) < currentCount + 1) objects.emplace_back(AddObject());
  Ref<GameObject>& slot = objects[static_cast<size_t>(currentCount)];
  if (Gone(slot)) slot.Reset(AddObject());
  ++currentCount;
  return slot.get();
}
