// The player's state replication between two clients of a public room: the
// remote copy follows the owner within the interpolation delay, its animator
// gets the streamed values, its body and camera follow the owner's look, and
// the transform travels only while the player stands.
#include <algorithm>
#include <cmath>

#include "platform/net/NetworkClient.h"
#include "platform/net/TransformSync.h"
#include "platform/scene/Animator.h"
#include "player/PlayerFixture.h"

namespace playertest {
namespace {

using platform::scene::Animator;

class PlayerSyncTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    TwoInARoom(a_, b_);
    own_ = Own(*a_);
    copy_ = CopyOf(*b_, *a_);
    ASSERT_TRUE(own_ && copy_);
    // The owner is moved by the test alone, away from the spawn points.
    own_->rigidbody->SetKinematic(true);
    own_->UpdatePosition({20, 1, 20});
    ASSERT_TRUE(RunUntil([&] { return Error() < 1e-3f; }));
  }
  float Error() const {
    return Vector3::Distance(copy_->transform().position(), own_->transform().position());
  }
  float StreamInterval() const { return 1.f / static_cast<float>(a_->net().serializationRate()); }

  Client* a_ = nullptr;
  Client* b_ = nullptr;
  PlayerManager* own_ = nullptr;
  PlayerManager* copy_ = nullptr;
};

TEST_F(PlayerSyncTest, ARemoteCopyStaysWithinTheInterpolationDelayOfAWalkingOwner) {
  // The copy moves toward each streamed pose so as to reach it by the next
  // update: it trails the owner by at most one stream interval plus the
  // frames a message takes to cross (three at most in process), so the
  // position error stays below speed × (interval + 3 frames).
  const float speed = 4;  // m/s, a run
  const float bound = speed * (StreamInterval() + 3 * 0.02f);
  float worst = 0;
  for (int frame = 0; frame < 150; ++frame) {
    own_->UpdatePosition(own_->transform().position() + Vector3(speed * 0.02f, 0, 0));
    Frames(1);
    if (frame >= 25) worst = std::max(worst, Error());
  }
  EXPECT_LT(worst, bound);
  EXPECT_GT(worst, 0.f);  // it did trail: the copy is not moved by anything else
  // Once the owner stops, the copy arrives within two intervals.
  Frames(static_cast<int>(2 * StreamInterval() / 0.02f) + 3);
  EXPECT_LT(Error(), 1e-3f);
}

TEST_F(PlayerSyncTest, APlayerWalkingOnItsControllerIsFollowedAndSeenWalkingOnTheGround) {
  own_->rigidbody->SetKinematic(false);
  Frames(30);  // lands
  const Vector3 from = own_->transform().position();
  a_->engine->input().Script().SetAxis(a_->engine->time().frameCount + 1, "Vertical", 1);
  float worst = 0;
  for (int frame = 0; frame < 100; ++frame) {
    Frames(1);
    if (frame >= 25) worst = std::max(worst, Error());
  }
  const float speed = Vector3::Distance(own_->transform().position(), from) / 2.f;
  EXPECT_GT(speed, 3.f);  // it walked
  EXPECT_LT(worst, speed * (StreamInterval() + 3 * 0.02f));
  EXPECT_TRUE(copy_->playerSync->isGroundedNetwork);
  EXPECT_TRUE(copy_->animator->GetBool("IsGrounded"));
  EXPECT_NEAR(copy_->animator->GetFloat("Vertical"), 1, 0.01f);
  EXPECT_EQ(copy_->animator->GetCurrentAnimatorStateInfo(0).name, own_->animator->GetCurrentAnimatorStateInfo(0).name);
}

TEST_F(PlayerSyncTest, TheRemoteAnimatorGetsTheStreamedWalkReloadAndShot) {
  a_->engine->input().Script().SetAxis(a_->engine->time().frameCount + 1, "Vertical", 1);
  own_->playerSync->SetReload(true);
  Frames(60);
  PlayerSync& sync = *copy_->playerSync;
  EXPECT_EQ(sync.walkNetwork, Vector3(0, 1, 0));
  EXPECT_TRUE(sync.reloadNetwork);
  Animator& animator = *copy_->animator;
  EXPECT_NEAR(animator.GetFloat("Vertical"), 1, 0.01f);
  EXPECT_NEAR(animator.GetFloat("Horizontal"), 0, 0.01f);
  EXPECT_TRUE(animator.GetBool("Reloading"));
  EXPECT_FALSE(animator.GetBool("Sitting"));
  EXPECT_NEAR(own_->animator->GetFloat("Vertical"), 1, 0.01f);  // the owner's own body walks too

  a_->engine->input().Script().SetAxis(a_->engine->time().frameCount + 1, "Vertical", 0);
  own_->playerSync->SetReload(false);
  Frames(60);
  EXPECT_NEAR(animator.GetFloat("Vertical"), 0, 0.01f);
  EXPECT_FALSE(animator.GetBool("Reloading"));
}

TEST_F(PlayerSyncTest, WalkAxesStreamAsWholeStepsWithHalvesGoingToTheEvenInteger) {
  struct Case {
    float axis, streamed;
  };
  for (Case c : {Case{0, 0}, Case{0.5f, 0}, Case{-0.5f, 0}, Case{0.51f, 1}, Case{-0.51f, -1}, Case{0.49f, 0},
                 Case{1, 1}, Case{-1, -1}, Case{1.5f, 2}, Case{2.5f, 2}}) {
    EXPECT_EQ(PlayerSync::RoundHalfEven(c.axis), c.streamed) << c.axis;
  }
}

TEST_F(PlayerSyncTest, TheRemoteCameraAndBodyFollowTheOwnersLookAndTheOwnersCameraIsItsOwn) {
  const Quaternion look = Quaternion::Euler(10, 90, 0);
  own_->worldCamera->SetRotation(look);
  Frames(60);
  // The owner's own camera is never overwritten by the replication.
  EXPECT_LT(Quaternion::Angle(own_->worldCamera->rotation(), look), 0.01f);
  // The copy's camera turned to the owner's look, smoothly: not at once.
  EXPECT_LT(Quaternion::Angle(copy_->worldCamera->rotation(), look), 1.f);
  // The body turned its yaw toward where the owner looks.
  float yaw = copy_->transform().rotation().eulerAngles().y;
  EXPECT_NEAR(yaw, 90, 5) << yaw;

  own_->worldCamera->SetRotation(Quaternion::Euler(0, 180, 0));
  Frames(8);  // the first stream with the new look arrives, and smoothing has started
  float angle = Quaternion::Angle(copy_->worldCamera->rotation(), Quaternion::Euler(0, 180, 0));
  EXPECT_GT(angle, 1.f);
  EXPECT_LT(angle, 90.f);
}

TEST_F(PlayerSyncTest, TheUpperBodyAimsAtTheLookPointExceptTheOwnersInFirstPerson) {
  own_->worldCamera->SetLocalRotation(Quaternion::Euler(-30, 0, 0));  // looking up
  Frames(60);
  auto aim = [](PlayerManager* p) {
    Vector3 toLook = (p->lookPoint->position() - p->playerSync->spineBone->position()).normalized();
    return Vector3::Angle(p->playerSync->spineBone->forward(), toLook);
  };
  EXPECT_LT(aim(copy_), 0.5f);
  // The owner's own spine follows its animation in first person (its body is not seen)...
  EXPECT_GT(aim(own_), 10.f);
  // ...and aims in third person, with the weapon's correction on top.
  Events(own_).PlayerView.Set(PlayerView::ThirdPerson);
  Frames(2);
  EXPECT_LT(aim(own_), 0.5f);
  own_->playerSync->SetCorrectBoneRotation(Vector3(0, 20, 0), true);
  Frames(2);
  EXPECT_NEAR(aim(own_), 20, 0.5f);
  own_->playerSync->SetCorrectBoneRotation(Vector3(0, 20, 0), false);
  Frames(2);
  EXPECT_LT(aim(own_), 0.5f);
}

TEST_F(PlayerSyncTest, WhileDeadNeitherTheBodyYawNorTheCameraIsDriven) {
  Events(own_).OnPlayerDeath.Invoke(Vector3::zero());
  ASSERT_TRUE(RunUntil([&] { return copy_->Death; }, 20));
  Quaternion body = copy_->transform().rotation();
  Quaternion camera = copy_->worldCamera->rotation();
  own_->worldCamera->gameObject().SetActive(true);
  own_->worldCamera->SetRotation(Quaternion::Euler(0, 120, 0));
  Frames(30);
  EXPECT_LT(Quaternion::Angle(copy_->transform().rotation(), body), 0.01f);
  EXPECT_LT(Quaternion::Angle(copy_->worldCamera->rotation(), camera), 0.01f);
}

TEST_F(PlayerSyncTest, ASeatedPlayersCopyStopsItsTransformAndStandingRestartsIt) {
  platform::net::TransformSync& sync = *copy_->playerSync->transformView;
  Events(own_).PlayerState.Set(PlayerState::Sit);
  ASSERT_TRUE(RunUntil([&] { return Events(copy_).PlayerState.Get() == PlayerState::Sit; }, 20));
  EXPECT_FALSE(sync.enabled());
  EXPECT_FALSE(copy_->capsuleCollider->enabled());
  EXPECT_TRUE(copy_->animator->GetBool("Sitting"));
  Vector3 held = copy_->transform().position();
  own_->UpdatePosition(own_->transform().position() + Vector3(3, 0, 0));
  Frames(30);
  EXPECT_LT(Vector3::Distance(copy_->transform().position(), held), 1e-4f);

  Events(own_).PlayerState.Set(PlayerState::Stand);
  ASSERT_TRUE(RunUntil([&] { return Events(copy_).PlayerState.Get() == PlayerState::Stand; }, 20));
  EXPECT_TRUE(sync.enabled());
  EXPECT_TRUE(copy_->capsuleCollider->enabled());
  EXPECT_TRUE(RunUntil([&] { return Error() < 1e-3f; }, 30));
}

TEST_F(PlayerSyncTest, AnEmotionTurnsToThirdPersonHoldsTheTransformAndEndsStanding) {
  own_->playerSync->PlayEmotion("Empty");
  EXPECT_EQ(Events(own_).PlayerState.Get(), PlayerState::Emotion);
  EXPECT_EQ(Events(own_).PlayerView.Get(), PlayerView::ThirdPerson);
  ASSERT_TRUE(RunUntil([&] { return Events(copy_).PlayerState.Get() == PlayerState::Emotion; }, 20));
  // No transform in the stream during the emotion: the copy holds its place.
  Vector3 held = copy_->transform().position();
  own_->UpdatePosition(own_->transform().position() + Vector3(0, 0, 3));
  Frames(30);
  EXPECT_LT(Vector3::Distance(copy_->transform().position(), held), 1e-4f);
  EXPECT_TRUE(copy_->playerSync->transformView->enabled());  // neither switched

  own_->playerSync->OnEndEmotion();
  EXPECT_EQ(Events(own_).PlayerState.Get(), PlayerState::Stand);
  EXPECT_TRUE(RunUntil([&] { return Error() < 1e-3f; }, 40));
  // Ending an emotion that is not playing changes nothing.
  Events(own_).PlayerState.Set(PlayerState::Sit);
  own_->playerSync->OnEndEmotion();
  EXPECT_EQ(Events(own_).PlayerState.Get(), PlayerState::Sit);
}

TEST_F(PlayerSyncTest, AStreamThatDoesNotParseIsIgnoredWhole) {
  PlayerSync& sync = *copy_->playerSync;
  Events(copy_).PlayerState.Set(PlayerState::Stand);
  struct Case {
    const char* name;
    platform::core::VariantList values;
  };
  const Case cases[] = {
      {"a state out of range", {Variant(platform::core::Vector2(1, 0)), Variant(true), Variant(Quaternion::identity()),
                                Variant(int32_t{7}), Variant(false)}},
      {"a walk of the wrong type", {Variant(int32_t{1}), Variant(true), Variant(Quaternion::identity()),
                                    Variant(int32_t{1}), Variant(false)}},
      {"cut short", {Variant(platform::core::Vector2(1, 0)), Variant(true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::net::StateStream stream(c.values);
    sync.OnSerializeNetwork(stream, platform::net::MessageInfo{a_->actor()});
    EXPECT_EQ(Events(copy_).PlayerState.Get(), PlayerState::Stand);
  }
  // A walk beyond one step is taken as one step.
  const platform::core::VariantList values{Variant(platform::core::Vector2(5, -9)), Variant(true),
                                           Variant(Quaternion::identity()), Variant(int32_t{1}), Variant(false),
                                           Variant(false)};
  platform::net::StateStream wide(values);
  sync.OnSerializeNetwork(wide, platform::net::MessageInfo{a_->actor()});
  EXPECT_EQ(sync.walkNetwork, Vector3(1, -1, 0));
  EXPECT_EQ(Events(copy_).PlayerState.Get(), PlayerState::Sit);
  // A camera rotation that cannot be normalised keeps the last good one.
  const Quaternion before = sync.cameraRotationNetwork;
  const platform::core::VariantList broken{Variant(platform::core::Vector2(0, 0)), Variant(true),
                                           Variant(Quaternion(std::nanf(""), 0, 0, 1)), Variant(int32_t{1}),
                                           Variant(false), Variant(false)};
  platform::net::StateStream nan(broken);
  sync.OnSerializeNetwork(nan, platform::net::MessageInfo{a_->actor()});
  EXPECT_TRUE(sync.cameraRotationNetwork == before);
  EXPECT_EQ(sync.walkNetwork, Vector3(0, 0, 0));
}

}  // namespace
}  // namespace playertest
