// The player's generated body as the "NetPlayer" template carries it: the
// skeleton other components find by name, the controller the player's
// synchronisation drives, hit boxes and ragdoll parts, and what it looks like.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "player/PlayerManager.h"
#include "player/PlayerSync.h"
#include "render/RenderFixture.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SkinnedMeshRenderer.h"

using namespace platform;
using core::Color;
using core::Vector3;
using engine::GameObject;

namespace {

const char* const kBones[] = {"Hips",          "Spine",         "Head",         "LeftUpperArm", "LeftLowerArm",
                              "LeftHand",      "RightUpperArm", "RightLowerArm", "RightHand",   "LeftUpperLeg",
                              "LeftLowerLeg",  "LeftFoot",      "RightUpperLeg", "RightLowerLeg", "RightFoot"};

class HumanoidBody : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    player_ = engine().Instantiate("NetPlayer", {0, 0.9f, 0}, {});
    ASSERT_NE(player_, nullptr);
    body_ = player_->transform().Find("Body");
    ASSERT_NE(body_, nullptr);
    skin_ = body_->gameObject().GetComponent<scene::SkinnedMeshRenderer>();
    animator_ = body_->gameObject().GetComponent<scene::Animator>();
    ASSERT_NE(skin_, nullptr);
    ASSERT_NE(animator_, nullptr);
    // Seen as another player sees it: the owner's own first-person copy hides its body.
    if (auto* manager = player_->GetComponent<PlayerManager>()) manager->ShowBody(true);
    // The animator alone: the replication, which drives it from the character
    // motor and the stream, stays out of these cases.
    if (auto* sync = player_->GetComponent<PlayerSync>()) sync->SetEnabled(false);
  }
  // Engine steps with no window (the render fixture's Frames draws).
  void Steps(int n) { EngineTest::Frames(n); }
  engine::Transform* Bone(const char* name) { return animator_->GetBoneTransform(name); }

  GameObject* player_ = nullptr;
  engine::Transform* body_ = nullptr;
  scene::SkinnedMeshRenderer* skin_ = nullptr;
  scene::Animator* animator_ = nullptr;
};

}  // namespace

TEST_F(HumanoidBody, SkeletonHasTheNamedBonesAndTheMeshIsBoundToTheirRestPose) {
  ASSERT_EQ(skin_->bones.size(), std::size(kBones));
  const scene::Mesh& mesh = *skin_->sharedMesh();
  EXPECT_EQ(mesh.Validate(), "");
  ASSERT_EQ(mesh.bindposes.size(), std::size(kBones));
  for (size_t b = 0; b < std::size(kBones); ++b) {
    SCOPED_TRACE(kBones[b]);
    engine::Transform* bone = Bone(kBones[b]);
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(skin_->bones[b].get(), bone);
    // At rest the bone's matrix times its bind pose is the body's own matrix,
    // so the mesh is drawn as modelled.
    core::Matrix4x4 bound = bone->localToWorldMatrix() * mesh.bindposes[b];
    core::Matrix4x4 own = body_->localToWorldMatrix();
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(bound.m[c][r], own.m[c][r], 1e-4) << c << "," << r;
  }
  // Every bone carries some of the body, and the feet stand where the capsule ends.
  std::set<int> used;
  for (const auto& w : mesh.boneWeights) used.insert(w.boneIndex[0]);
  EXPECT_EQ(used.size(), std::size(kBones));
  scene::Bounds bounds = mesh.bounds();
  EXPECT_NEAR(body_->position().y + bounds.min().y, player_->transform().position().y - 0.9f, 1e-3);
  EXPECT_NEAR(bounds.size().y, 1.8f, 0.05f);
}

TEST_F(HumanoidBody, ControllerHasTheParametersAndStatesThePlayerDrives) {
  const scene::AnimatorController* controller = animator_->runtimeController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->Check(), "");
  struct Expected {
    const char* name;
    scene::AnimatorParameterType type;
  };
  for (auto [name, type] : {Expected{"Horizontal", scene::AnimatorParameterType::Float},
                            Expected{"Vertical", scene::AnimatorParameterType::Float},
                            Expected{"IsGrounded", scene::AnimatorParameterType::Bool},
                            Expected{"Sitting", scene::AnimatorParameterType::Bool},
                            Expected{"Reloading", scene::AnimatorParameterType::Bool},
                            Expected{"Shot", scene::AnimatorParameterType::Trigger},
                            Expected{"WeaponType", scene::AnimatorParameterType::Float},
                            Expected{"End Emotion", scene::AnimatorParameterType::Trigger}}) {
    const scene::AnimatorParameter* p = controller->FindParameter(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->type, type) << name;
  }
  const scene::AnimatorLayer& base = controller->layers.at(0);
  for (const char* state : {"Idle", "WalkForward", "WalkBackward", "Run", "StrafeLeft", "StrafeRight", "Jump", "Fall", "Sit"})
    EXPECT_GE(base.FindState(state), 0) << state;
  EXPECT_EQ(controller->FindLayer("Aim"), 1);
  // Emotions are played by state name on layer 5.
  EXPECT_EQ(controller->FindLayer("Emotions"), 5);
}

TEST_F(HumanoidBody, WalkInputGroundAndSeatChooseTheLocomotionStateAndMoveTheBones) {
  struct Case {
    const char* name;
    float horizontal, vertical;
    bool grounded, sitting;
    const char* state;
  };
  const Case cases[] = {
      {"standing", 0, 0, true, false, "Idle"},          {"forward", 0, 1, true, false, "WalkForward"},
      {"backward", 0, -1, true, false, "WalkBackward"}, {"right", 1, 0, true, false, "StrafeRight"},
      {"left", -1, 0, true, false, "StrafeLeft"},       {"in the air", 0, 0, false, false, "Fall"},
      {"seated", 0, 1, true, true, "Sit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    animator_->SetFloat("Horizontal", c.horizontal);
    animator_->SetFloat("Vertical", c.vertical);
    animator_->SetBool("IsGrounded", c.grounded);
    animator_->SetBool("Sitting", c.sitting);
    Steps(60);  // past the jump into the fall, and past every cross-fade
    EXPECT_EQ(animator_->GetCurrentAnimatorStateInfo(0).name, c.state);
    animator_->SetBool("Sitting", false);
    animator_->SetBool("IsGrounded", true);
    animator_->SetFloat("Horizontal", 0);
    animator_->SetFloat("Vertical", 0);
    Steps(30);
  }
  // Seated, the hips come down to a seat and the thighs point forward.
  animator_->SetBool("Sitting", true);
  Steps(30);
  EXPECT_LT(Bone("Hips")->localPosition().y, 0.95f - 0.3f);
  Vector3 knee = Bone("LeftLowerLeg")->position() - Bone("LeftUpperLeg")->position();
  EXPECT_GT(knee.z, 0.3f);
  EXPECT_LT(std::abs(knee.y), 0.1f);
}

TEST_F(HumanoidBody, BodyPartsHaveHitBoxesAndRagdollBodiesThatStayStillUntilRagdoll) {
  std::set<std::string> withHitBox;
  for (auto* box : body_->gameObject().GetComponentsInChildren<physics::BoxCollider>()) {
    const GameObject& part = box->gameObject();
    SCOPED_TRACE(part.name());
    withHitBox.insert(part.name());
    EXPECT_EQ(part.layer(), engine::Layers::NameToLayer("PlayerSkin"));
    EXPECT_TRUE(box->isTrigger());
    auto* body = part.GetComponent<physics::Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isKinematic());
  }
  for (const char* part : {"Hips", "Spine", "Head", "LeftUpperArm", "LeftLowerArm", "RightUpperArm", "RightLowerArm",
                           "LeftUpperLeg", "LeftLowerLeg", "RightUpperLeg", "RightLowerLeg"})
    EXPECT_EQ(withHitBox.count(part), 1u) << part;
  // The parts follow the animated bones (and the falling player) instead of
  // dropping off on their own.
  auto headOnPlayer = [&] { return Bone("Head")->position() - player_->transform().position(); };
  Vector3 head = headOnPlayer();
  Steps(50);
  EXPECT_NEAR((headOnPlayer() - head).magnitude(), 0, 0.05f);
}

TEST_F(HumanoidBody, StandingBodyCoversItsColoursOnScreen) {
  OPEN_OR_SKIP(480, 640);
  player_->transform().Find("WorldCamera")->gameObject().SetActive(false);
  GameObject& ground = engine().CreateGameObject("Ground");
  std::string error;
  ground.AddComponent<scene::MeshFilter>().SetSharedMesh(engine().Service<scene::MeshLibrary>().Get("Plane", error));
  auto groundMaterial = std::make_shared<scene::Material>("Standard");
  groundMaterial->SetColor({0.35f, 0.55f, 0.3f, 1});
  ground.AddComponent<scene::MeshRenderer>().SetSharedMaterial(groundMaterial);
  GameObject& sun = engine().CreateGameObject("Sun");
  sun.transform().SetRotation(core::Quaternion::Euler(50, 200, 0));  // from behind the camera
  auto& light = sun.AddComponent<scene::Light>();
  light.type = scene::LightType::Directional;
  GameObject& eye = engine().CreateGameObject("Camera");
  eye.transform().SetPosition({0.6f, 1.3f, 3.2f});
  eye.transform().LookAt({0, 0.9f, 0});
  auto& camera = eye.AddComponent<scene::Camera>();
  camera.fieldOfView = 50;
  camera.clearFlags = scene::CameraClearFlags::SolidColor;
  camera.backgroundColor = {0.5f, 0.5f, 0.5f, 1};  // neither of the body's colours

  Frames(3);
  engine::Picture frame = window().ReadPixels();
  Pixels px{frame.width, frame.height, frame.rgba.data()};
  ASSERT_TRUE(window().SaveScreenshot("humanoid-standing.png", error)) << error;

  // The body faces +z, toward the camera: its clothes are the player's blue,
  // its face and hands the skin tone; between the legs the ground shows.
  auto clothes = [](Color c) { return c.b > c.r + 0.15f && c.b > c.g; };
  auto skinTone = [](Color c) { return c.r > c.b + 0.1f && c.r >= c.g; };
  auto notBody = [&](Color c) { return !clothes(c) && !skinTone(c); };
  struct Probe {
    const char* where;
    Vector3 point;  // on the body's front, feet at y = 0
    std::function<bool(Color)> expect;
  };
  const float front = 0.12f;
  const Probe probes[] = {
      {"chest", {0, 1.35f, front}, clothes},
      {"belly", {0, 1.1f, front}, clothes},
      {"face", {0, 1.66f, front + 0.01f}, skinTone},
      {"left thigh", {-0.1f, 0.68f, 0.08f}, clothes},
      {"right thigh", {0.1f, 0.68f, 0.08f}, clothes},
      {"left shin", {-0.1f, 0.28f, 0.07f}, clothes},
      {"right shin", {0.1f, 0.28f, 0.07f}, clothes},
      {"left hand", {-0.25f, 0.86f, 0.05f}, skinTone},
      {"right hand", {0.26f, 0.86f, 0.05f}, skinTone},
      {"between the knees", {0, 0.4f, 0}, notBody},
      {"over the head", {0, 1.9f, 0}, notBody},
      {"beside the waist", {0.45f, 1.0f, 0}, notBody},
  };
  for (const Probe& p : probes) {
    Vector3 s = camera.WorldToScreenPoint(p.point);
    Color c = px.At(static_cast<int>(s.x), static_cast<int>(s.y));
    EXPECT_TRUE(p.expect(c)) << p.where << " at pixel " << s.x << "," << s.y << " is " << Describe(c);
  }
}
