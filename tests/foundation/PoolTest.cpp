/*
 * Checks two ways of reusing clones of a template object. ObjectPool keeps a queue of idle objects
 * and relies on ReturnToPool to refill it; ObjectPoolCycle has a fixed number of slots and hands
 * them out in turn, with no return. Both need Setup before the first Get, and both make a new
 * object in place of a destroyed one. Object counts and instance ids show whether an object was
 * made or reused.
 */
#include <gtest/gtest.h>

#include "FoundationFixture.h"
#include "foundation/ObjectPool.h"

using namespace platform::engine;

namespace {

class PoolTest : public FoundationTest {
 protected:
  void SetUp() override {
    FoundationTest::SetUp();
    engine_ = MakeEngine("pool");
    std::string error;
    original_ = engine_->resources().AddTemplate("Effects/Spark", R"({"name": "Spark"})", error);
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
    // original_ freely.
    ASSERT_TRUE(original_) << error;
  }
  std::unique_ptr<Engine> engine_;
  GameObject* original_ = nullptr;
};

TEST_F(PoolTest, FreeListHandsOutTheOldestIdleObjectAndGrowsByOne) {
  ObjectPool pool;
  pool.Setup(*original_, "SparksPool");
  ASSERT_TRUE(pool.parent);
  EXPECT_EQ(pool.parent->gameObject().name(), "SparksPool");

  pool.AddObjects(2);
  ASSERT_EQ(pool.idleCount(), 2u);
  // Both pointers are taken in queue order while the objects are idle, to compare with what Get
  // hands out.
  GameObject* first = pool.objects[0].get();
  GameObject* second = pool.objects[1].get();
  EXPECT_FALSE(first->activeSelf());
  EXPECT_EQ(first->transform().parent(), pool.parent.get());

  EXPECT_EQ(pool.Get(), first);
  EXPECT_TRUE(first->activeSelf());
  EXPECT_EQ(pool.Get(), second);

  // Empty: one new object is made and handed out at once.
  size_t before = engine_->objectCount();
  GameObject* third = pool.Get();
  ASSERT_TRUE(third);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  // An empty pool grows by a single object, not by a batch.
  EXPECT_EQ(engine_->objectCount(), before + 1);
  EXPECT_EQ(third->name(), "Spark(Clone)");
  EXPECT_TRUE(third->activeSelf());

  // Returned objects come back in the order they were returned.
  pool.ReturnToPool(second);
  pool.ReturnToPool(first);
  EXPECT_FALSE(second->activeSelf());
  // The queue is first in, first out; a stack would give first here, since it was returned last.
  EXPECT_EQ(pool.Get(), second);
  EXPECT_EQ(pool.Get(), first);
  EXPECT_EQ(engine_->objectCount(), before + 1);
}

TEST_F(PoolTest, FreeListWithoutContainerAndWithDestroyedIdleObjects) {
  ObjectPool pool;
  pool.Setup(*original_, "");
  EXPECT_FALSE(pool.parent);
  GameObject* a = pool.Get();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->transform().parent(), nullptr);
  pool.ReturnToPool(a);
  // An idle object destroyed from outside is never handed out, not even in
  // the frame of the Destroy call.
  int64_t destroyedId = a->GetInstanceID();
  engine_->Destroy(a);
  GameObject* b = pool.Get();
  ASSERT_TRUE(b);
  // Ids are compared, not addresses, because a new object could occupy the memory of the destroyed
  // one.
  EXPECT_NE(b->GetInstanceID(), destroyedId);
  EXPECT_TRUE(b->activeSelf());
}

TEST_F(PoolTest, RingHandsOutInTurnAndReplacesDestroyedObjects) {
  ObjectPoolCycle ring;
  ring.Setup(*original_, 3, "ImpactsPool");
  ASSERT_TRUE(ring.parent);
  std::vector<GameObject*> handed;
  // Six calls on three slots make two rounds, so calls 0 and 3, 1 and 4, 2 and 5 must give the
  // same object. Nothing is returned in between: a ring hands out objects that may still be in
  // use.
  for (int i = 0; i < 6; ++i) handed.push_back(ring.Get());
  ASSERT_EQ(ring.objects.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(handed[i], ring.objects[i].get());
    EXPECT_EQ(handed[i + 3], handed[i]);
    EXPECT_TRUE(handed[i]->activeSelf());
    // The ring's objects stay at the root; the container is only made.
    EXPECT_EQ(handed[i]->transform().parent(), nullptr);
  }
  EXPECT_NE(handed[0], handed[1]);
  EXPECT_NE(handed[1], handed[2]);

  // Slot 1 destroyed meanwhile: slot 0 is reused, slot 1 gets a new object.
  int64_t destroyedId = handed[1]->GetInstanceID();
  engine_->Destroy(handed[1]);
  // The destroyed object may be gone after this frame, which is why its id was saved beforehand.
  engine_->Tick(0.02f);
  // Six calls ended exactly on a round, so the turn is back at slot 0.
  EXPECT_EQ(ring.Get(), handed[0]);
  GameObject* replacement = ring.Get();
  ASSERT_TRUE(replacement);
  EXPECT_NE(replacement->GetInstanceID(), destroyedId);
  // The new object is stored in the slot, so the next round hands it out again instead of making
  // another.
  EXPECT_EQ(ring.objects[1].get(), replacement);
  EXPECT_EQ(ring.Get(), handed[2]);
  EXPECT_EQ(ring.Get(), handed[0]);
  EXPECT_EQ(ring.Get(), replacement);
}

TEST_F(PoolTest, RingOfTwentyMakesTwentyThenReuses) {
  ObjectPoolCycle ring;
  ring.Setup(*original_, 20, "");
  EXPECT_FALSE(ring.parent);
  size_t before = engine_->objectCount();
  std::vector<GameObject*> first;
  for (int i = 0; i < 20; ++i) first.push_back(ring.Get());
  // The count was taken after Setup, so the twenty objects come from the Get calls and not from
  // Setup.
  EXPECT_EQ(engine_->objectCount(), before + 20);
  // 45 more calls go round twice and then 5 slots further, ending at index 44 % 20 = 4, without
  // making an object.
  for (int i = 0; i < 45; ++i) EXPECT_EQ(ring.Get(), first[i % 20]);
  EXPECT_EQ(engine_->objectCount(), before + 20);
}

}  // namespace
