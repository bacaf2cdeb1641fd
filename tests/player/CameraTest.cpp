// The player's cameras in the physics world: the free look and the
// third-person camera stay clear of walls (but not of their own body), the
// free look turns within its tilt limits, and the name-tag helpers follow the
// main camera.
#include <gtest/gtest.h>

#include "physics/PhysicsFixture.h"
#include "platform/scene/Camera.h"
#include "player/CameraDrawDistance.h"
#include "player/FreeLookCamera.h"
#include "player/LookAtCamera.h"
#include "player/ThirdPersonCamera.h"

namespace cameratest {
namespace {

using physics_test::PhysicsTest;
using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::Transform;

// Each helper returns a fresh rig in the shared physics world, so a test can build several side by
// side. Distance gives the length of the camera's arm, the value most wall checks compare.
class CameraTest : public PhysicsTest {
 protected:
  // A free look of the session's shape: FreeLook (the component) > Pivot > Camera, 3 m behind.
  FreeLookCamera& FreeLook() {
    GameObject& root = engine().CreateGameObject("FreeLook");
    auto& look = root.AddComponent<FreeLookCamera>();
    GameObject& pivot = engine().CreateGameObject("Pivot");
    pivot.transform().SetParent(&root.transform(), false);
    GameObject& camera = engine().CreateGameObject("Camera");
    camera.transform().SetParent(&pivot.transform(), false);
    // This local offset is the full arm: 3 m is what the tests expect whenever nothing blocks the
    // view.
    camera.transform().SetLocalPosition({0, 0, -3});
    camera.AddComponent<platform::scene::Camera>();
    // Only _camera is assigned here. Distance also dereferences _cameraPivot, so the tests step
    // the engine before they measure.
    look._camera.Reset(&camera.transform());
    return look;
  }
  // A ragdoll's stand-in: a body whose collider wraps the point the camera follows.
  Transform& Target(Vector3 at) {
    // The box is 0.6 m deep, so the line from its centre back to the camera crosses its own
    // collider 0.3 m out. A camera that took the body for a wall would stop there.
    GameObject& body = Box(at, {0.6f, 1.8f, 0.6f}, 0, "Body");
    GameObject& hips = engine().CreateGameObject("Hips");
    hips.transform().SetParent(&body.transform(), false);
    return hips.transform();
  }
  static float Distance(const FreeLookCamera& look) {
    return Vector3::Distance(look._camera->position(), look._cameraPivot->position());
  }
};

TEST_F(CameraTest, FreeLookStandsBackFromItsTargetAndComesInFrontOfAWall) {
  struct Case {
    const char* what;
    float wallZ;  // the wall's near face behind the target (0: no wall)
    float distance;
  } cases[] = {
      {"nothing behind: the full distance, through its own body", 0, 3},
      {"a wall 1.5 m behind: in front of it by the clearance", -1.5f, 1.5f - FreeLookCamera::kClearance},
      {"a wall 0.4 m behind: no nearer than the least distance", -0.4f, 0.7f},
  };
  float x = 0;
  for (const Case& c : cases) {
    Transform& target = Target({x, 1, 0});
    // The centre lies half the 0.2 m thickness beyond the face: for wallZ -1.5 it is at -1.6,
    // which puts the near face at -1.5.
    if (c.wallZ != 0) Box({x, 1, c.wallZ - 0.1f}, {4, 4, 0.2f}, 0, "Wall");
    FreeLookCamera& look = FreeLook();
    CameraConfig config{{0, 0.5f, 0}};
    look.SetTarget(&target, &config);
    Steps(3);
    EXPECT_NEAR(Distance(look), c.distance, 0.03f) << c.what;
    // The wall may shorten the arm only; the root stays on the target plus the offset, here at y =
    // 1 + 0.5.
    EXPECT_NEAR((look.transform().position() - target.position() - config.offset).magnitude(), 0, 1e-4f) << c.what;
    // Distance has no sign, so this rules out a camera pushed through to the front.
    EXPECT_LT(look._camera->position().z, look._cameraPivot->position().z) << c.what << ": behind";
    // Earlier bodies and walls stay in the world; 10 m keeps the 4 m wide walls out of the next
    // case.
    x += 10;
  }
}

TEST_F(CameraTest, FreeLookTurnsWithTheMouseWithinItsTiltLimits) {
  FreeLookCamera& look = FreeLook();
  look._turnSmoothing = 0;
  Transform& target = Target({0, 1, 0});
  look.SetTarget(&target, nullptr);
  auto& script = engine().input().Script();
  script.SetAxis(engine().time().frameCount + 1, "Mouse X", 2);
  Steps(10);
  // A scripted axis keeps its value until it is set again, so without this the yaw would go on
  // turning through the tilt checks.
  script.SetAxis(engine().time().frameCount + 1, "Mouse X", 0);
  Steps(2);
  EXPECT_GT(look._yawAngle, 20);
  // Far up and far down stop at the limits: 45 degrees up, 75 down.
  script.SetAxis(engine().time().frameCount + 1, "Mouse Y", 20);
  Steps(20);
  // Looking up is negative pitch, while _tiltMin is stored as a positive size, hence the sign.
  EXPECT_FLOAT_EQ(look._pitchAngle, -look._tiltMin);
  script.SetAxis(engine().time().frameCount + 1, "Mouse Y", -20);
  // The sweep from 45 up to 75 down covers 120 degrees, so it gets more steps than the way up.
  Steps(30);
  // At 75 degrees a 3 m arm lifts the camera by 3·sin 75°, about 2.9 m, which clears the 2 m asked
  // for below.
  EXPECT_FLOAT_EQ(look._pitchAngle, look._tiltMax);
  // Looking down from behind, the camera is above the target.
  EXPECT_GT(look._camera->position().y, target.position().y + 2);
}

TEST_F(CameraTest, FreeLookWithoutATargetSaysSoAndFollowsOneGivenLater) {
  FreeLookCamera& look = FreeLook();
  Steps(2);
  EXPECT_TRUE(log_->Contains("CameraFree Missing pivot"));
  Transform& target = Target({5, 1, 5});
  look.SetTarget(&target, nullptr);
  Steps(2);
  // With a null config there is no offset, so the root lands on the target itself.
  EXPECT_NEAR(Vector3::Distance(look.transform().position(), target.position()), 0, 1e-4f);
  EXPECT_NEAR(Distance(look), 3, 0.03f);
}

TEST_F(CameraTest, TheThirdPersonCameraComesInFrontOfAWallBehindThePlayer) {
  for (bool wall : {false, true}) {
    float x = wall ? 10.f : 0.f;
    GameObject& player = Box({x, 1, 0}, {0.6f, 1.8f, 0.6f}, 0, "Player");
    GameObject& eye = engine().CreateGameObject("Eye");
    eye.transform().SetParent(&player.transform(), false);
    eye.transform().SetLocalPosition({0.5f, 0.7f, 0});
    GameObject& third = engine().CreateGameObject("Third");
    third.transform().SetParent(&eye.transform(), false);
    third.transform().SetLocalPosition({0, 0, -2.6f});
    third.AddComponent<ThirdPersonCamera>();
    // The wall fills z from -1.4 to -1.2, between the eye at 0 and the camera's resting place at
    // -2.6.
    if (wall) Box({x, 1, -1.3f}, {4, 4, 0.2f}, 0, "Wall");  // near face at z = -1.2
    Steps(2);
    // Nothing turns the player, so the difference in z alone is the camera's distance behind the
    // eye.
    float behind = eye.transform().position().z - third.transform().position().z;
    if (wall)
      EXPECT_NEAR(behind, 1.2f - FreeLookCamera::kClearance, 0.03f);
    else
      EXPECT_NEAR(behind, 2.6f, 1e-3f) << "its own body is no wall";
  }
}

TEST_F(CameraTest, ANameTagShowsNearTheMainCameraAndFacesIt) {
  GameObject& eye = engine().CreateGameObject("Eye");
  eye.SetTag("MainCamera");
  eye.AddComponent<platform::scene::Camera>();
  GameObject& head = engine().CreateGameObject("Head");
  GameObject& tag = engine().CreateGameObject("Tag");
  tag.transform().SetParent(&head.transform(), false);
  // The component sits on the head, which stays active, and not on the tag it switches off: an
  // inactive object gets no updates and could not show itself again.
  auto& far = head.AddComponent<CameraDrawDistance>();
  far.gm.Reset(&tag);
  tag.AddComponent<LookAtCamera>();
  // Ending at 5 brings the tag back into range after the far position, and leaves it active for
  // the facing check.
  for (float z : {19.f, 21.f, 5.f}) {
    head.transform().SetPosition({3, 0, z});
    Steps(2);
    // The head is 3 m to the side, so the true distances are about 19.2, 21.2 and 5.8 m. Comparing
    // z alone holds only while the limit does not fall between a z and its true distance.
    EXPECT_EQ(tag.activeSelf(), z <= far.distance) << "at " << z << " m";
  }
  Vector3 toCamera = (eye.transform().position() - tag.transform().position()).normalized();
  EXPECT_NEAR(Vector3::Angle(tag.transform().forward(), toCamera), 0, 0.5f);
}

}  // namespace
}  // namespace cameratest
