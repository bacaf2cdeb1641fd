// The interaction ray of the local player: what the centre of the view points
// at, and the calls an interactable object gets as the view comes onto it,
// stays, leaves, and as "Interact" goes down and up.
#include <string>
#include <vector>

#include "platform/physics/BoxCollider.h"
#include "player/InteractableObject.h"
#include "player/PlayerFixture.h"
#include "player/PlayerRaycast.h"

namespace playertest {
namespace {

// A box that writes down every call it gets.
class Recorder : public platform::engine::Component, public InteractableObject {
 public:
  std::vector<std::string>* calls = nullptr;
  void OnRaycastStart() override { calls->push_back("start"); }
  void OnRaycastUpdate() override { calls->push_back("update"); }
  void OnRaycastEnd() override { calls->push_back("end"); }
  void OnInteractStart() override { calls->push_back("interact start"); }
  void OnInteractEnd() override { calls->push_back("interact end"); }
};

class PlayerRaycastTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    solo_ = &Offline("solo");
    player_ = Own(*solo_);
    ASSERT_TRUE(player_);
    // Held still, looking along +z from a known place away from the map's objects.
    player_->rigidbody->SetKinematic(true);
    player_->UpdatePosition({40, 1, 40});
    player_->transform().SetRotation(Quaternion::identity());
    player_->worldCamera->SetLocalRotation(Quaternion::identity());
    Frames(1);
  }
  // A box `distance` m ahead of the camera; interactable or not.
  GameObject& Box(const std::string& name, float distance, bool interactable) {
    GameObject& box = solo_->engine->CreateGameObject(name);
    box.transform().SetPosition(player_->worldCamera->position() + Vector3(0, 0, distance + 0.25f));
    box.AddComponent<platform::physics::BoxCollider>().SetSize(Vector3(0.5f, 0.5f, 0.5f));
    if (interactable) box.AddComponent<Recorder>().calls = &calls_;
    return box;
  }
  // The calls of the frames run since the last look, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }
  PlayerEventHandler& events() { return Events(player_); }

  Client* solo_ = nullptr;
  PlayerManager* player_ = nullptr;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

TEST_F(PlayerRaycastTest, TheViewComingOntoStayingOnAndLeavingAnObjectStartsUpdatesAndEndsIt) {
  EXPECT_FALSE(events().RaycastData.Get());
  GameObject& box = Box("Button", 1, true);
  Frames(1);
  ASSERT_TRUE(events().RaycastData.Get());
  EXPECT_TRUE(events().RaycastData.Get()->ObjectIsInteractable);
  EXPECT_EQ(events().RaycastData.Get()->SceneObject, &box);
  EXPECT_EQ(Take(), (Calls{"start"}));
  // A new aim object each frame, so listeners hear every frame.
  int told = 0;
  events().RaycastData.AddChangeListener([&] { ++told; });
  Frames(3);
  EXPECT_EQ(Take(), (Calls{"update", "update", "update"}));
  EXPECT_EQ(told, 3);
  box.transform().SetPosition({60, 1, 60});
  Frames(2);
  EXPECT_EQ(Take(), (Calls{"end"}));
  EXPECT_FALSE(events().RaycastData.Get());
}

TEST_F(PlayerRaycastTest, InteractGoingDownAndUpReachesTheObjectAimedAt) {
  Box("Button", 1, true);
  Frames(1);
  Take();
  Tap(*solo_, "Interact");
  Frames(3);
  Calls calls = Take();
  std::erase(calls, "update");
  EXPECT_EQ(calls, (Calls{"interact start", "interact end"}));
}

TEST_F(PlayerRaycastTest, TheRayReachesOneAndAHalfMetresAndPlainObjectsAreAimedAtButNotCalled) {
  EXPECT_FLOAT_EQ(solo_->engine->FindObjectOfType<PlayerRaycast>()->rayLength, 1.5f);
  GameObject& far = Box("Far", 1.6f, true);
  Frames(2);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(events().RaycastData.Get());
  solo_->engine->DestroyImmediate(&far);

  GameObject& wall = Box("Wall", 1, false);
  Frames(1);
  ASSERT_TRUE(events().RaycastData.Get());
  EXPECT_FALSE(events().RaycastData.Get()->ObjectIsInteractable);
  EXPECT_EQ(events().RaycastData.Get()->InteractableObject, nullptr);
  EXPECT_EQ(events().RaycastData.Get()->SceneObject, &wall);
  Tap(*solo_, "Interact");
  Frames(3);
  EXPECT_TRUE(Take().empty());
}

TEST_F(PlayerRaycastTest, MovingFromOneObjectToAnotherEndsTheFirstAndStartsTheSecond) {
  GameObject& first = Box("First", 1, true);
  Frames(1);
  Take();
  // The second stands in front of the first.
  std::vector<std::string> second;
  GameObject& other = Box("Second", 0.5f, false);
  other.AddComponent<Recorder>().calls = &second;
  Frames(1);
  EXPECT_EQ(Take(), (Calls{"end"}));
  EXPECT_EQ(second, (Calls{"start"}));
  // From the second to a plain wall in front of it: the second ends.
  second.clear();
  Box("Wall", 0.2f, false);
  Frames(1);
  EXPECT_EQ(second, (Calls{"end"}));
  (void)first;
}

TEST_F(PlayerRaycastTest, AnObjectDestroyedWhileAimedAtIsNotCalledAgain) {
  GameObject& box = Box("Button", 1, true);
  Frames(2);
  Take();
  solo_->engine->DestroyImmediate(&box);
  Frames(3);  // would call OnRaycastEnd on the destroyed object
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(events().RaycastData.Get());
}

TEST_F(PlayerTest, OtherPlayersCopiesDoNotCastTheRay) {
  std::vector<std::string> calls;
  Client *a, *b;
  TwoInARoom(a, b);
  PlayerManager* copy = CopyOf(*a, *b);
  ASSERT_TRUE(copy);
  copy->rigidbody->SetKinematic(true);
  GameObject& box = a->engine->CreateGameObject("Button");
  box.transform().SetPosition(copy->worldCamera->position() + copy->worldCamera->forward() * 1.2f);
  box.AddComponent<platform::physics::BoxCollider>().SetSize(Vector3(0.5f, 0.5f, 0.5f));
  box.AddComponent<Recorder>().calls = &calls;
  Frames(3);
  EXPECT_FALSE(Events(copy).RaycastData.Get());
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace playertest
