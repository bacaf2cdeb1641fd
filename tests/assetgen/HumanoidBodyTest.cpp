// The player's generated body as the "NetPlayer" template carries it: the
// skeleton other components find by name, the controller the player's
// synchronisation drives, hit boxes and ragdoll parts, and what it looks like.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "player/PlayerCustomization.h"
#include "player/PlayerManager.h"
#include "player/SkinDatabase.h"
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
    // The animator alone: the replication, which drives it from the character
    // motor and the stream, stays out of these cases.
    if (auto* sync = player_->GetComponent<PlayerSync>()) sync->SetEnabled(false);
    // The skin is made when the player starts.
    Steps(1);
    auto* body = player_->transform().Find("Body");
    ASSERT_NE(body, nullptr);
    animator_ = body->gameObject().GetComponent<scene::Animator>();
    skin_ = body->gameObject().GetComponentInChildren<scene::SkinnedMeshRenderer>();
    ASSERT_NE(skin_, nullptr);
    ASSERT_NE(animator_, nullptr);
    body_ = &skin_->transform();
    // Seen as another player sees it: the owner's own first-person copy hides its body.
    if (auto* appearance = player_->GetComponent<PlayerCustomization>()) appearance->SetSkinVisible(true);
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

TEST_F(HumanoidBody, EverySkinHasTheNamedBonesAndItsMeshIsBoundToTheirRestPose) {
  auto* database = engine().resources().Load<SkinDatabase>("SkinDatabase");
  ASSERT_NE(database, nullptr);
  ASSERT_EQ(database->skins.size(), 8u);
  for (const auto& entry : database->skins) {
    SCOPED_TRACE(entry.name);
    // The template as made, never animated: its bones are at rest.
    GameObject* prototype = engine().resources().LoadTemplate(entry.name);
    ASSERT_NE(prototype, nullptr);
    auto* renderer = prototype->GetComponent<scene::SkinnedMeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->bones.size(), std::size(kBones));
    const scene::Mesh& mesh = *renderer->sharedMesh();
    EXPECT_EQ(mesh.Validate(), "");
    ASSERT_EQ(mesh.bindposes.size(), std::size(kBones));
    EXPECT_EQ(renderer->materialNames.size(), mesh.subMeshes.size());
    for (size_t b = 0; b < std::size(kBones); ++b) {
      SCOPED_TRACE(kBones[b]);
      engine::Transform* bone = renderer->bones[b].get();
      ASSERT_NE(bone, nullptr);
      EXPECT_EQ(bone->gameObject().name(), kBones[b]);
      // At rest the bone's matrix times its bind pose is the skin's own matrix,
      // so the mesh is drawn as modelled.
      core::Matrix4x4 bound = bone->localToWorldMatrix() * mesh.bindposes[b];
      core::Matrix4x4 own = prototype->transform().localToWorldMatrix();
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(bound.m[c][r], own.m[c][r], 1e-4) << c << "," << r;
    }
    // Every bone carries some of the body, and the feet stand on the ground.
    std::set<int> used;
    for (const auto& w : mesh.boneWeights) used.insert(w.boneIndex[0]);
    EXPECT_EQ(used.size(), std::size(kBones));
    scene::Bounds bounds = mesh.bounds();
    EXPECT_NEAR(bounds.min().y, 0, 1e-3);
    EXPECT_GT(bounds.size().y, 1.75f);
    EXPECT_LT(bounds.size().y, 2.f);
  }
  // The player's animator moves the worn skin's bones, and its feet stand where the capsule ends.
  for (size_t b = 0; b < std::size(kBones); ++b) EXPECT_EQ(skin_->bones[b].get(), Bone(kBones[b])) << kBones[b];
  EXPECT_NEAR(body_->position().y + skin_->sharedMesh()->bounds().min().y, player_->transform().position().y - 0.9f, 1e-3);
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

// Each emote of the store is a state of its own name on the emotions layer:
// its clip moves the body away from the idle pose and, played out, the layer
// returns to its resting state.
TEST_F(HumanoidBody, EachEmoteIsAClipThatMovesTheBodyAndReturnsToRest) {
  const int layer = animator_->GetLayerIndex("Emotions");
  ASSERT_EQ(layer, 5);
  Steps(10);
  ASSERT_EQ(animator_->GetCurrentAnimatorStateInfo(0).name, "Idle");
  const char* const moving[] = {"LeftHand", "RightHand", "Head", "LeftFoot", "RightFoot"};
  // In the skin's own space: the player falls meanwhile (nothing holds it up here).
  auto pose = [&] {
    std::vector<Vector3> at;
    for (const char* bone : moving) at.push_back(body_->InverseTransformPoint(Bone(bone)->position()));
    return at;
  };
  const std::vector<Vector3> idle = pose();
  for (const char* emote : {"Wave", "Clap", "Salute", "Dance", "Laugh", "Cheer"}) {
    SCOPED_TRACE(emote);
    ASSERT_TRUE(animator_->HasState(layer, emote));
    animator_->CrossFade(emote, 0.25f, layer);
    Steps(1);
    const scene::AnimatorStateInfo state = animator_->GetNextAnimatorStateInfo(layer).IsName(emote)
                                               ? animator_->GetNextAnimatorStateInfo(layer)
                                               : animator_->GetCurrentAnimatorStateInfo(layer);
    ASSERT_TRUE(state.IsName(emote));
    EXPECT_GE(state.length, 1.5f);
    const int frames = static_cast<int>(state.length / 0.02f);
    float farthest = 0;
    for (int f = 0; f < frames; f += 5) {
      Steps(5);
      std::vector<Vector3> now = pose();
      for (size_t i = 0; i < now.size(); ++i) farthest = std::max(farthest, (now[i] - idle[i]).magnitude());
    }
    EXPECT_GT(farthest, 0.2f) << "a hand, the head or a foot moves this far from the idle pose";
    Steps(25);
    ASSERT_EQ(animator_->GetCurrentAnimatorStateInfo(0).name, "Idle");
    EXPECT_EQ(animator_->GetCurrentAnimatorStateInfo(layer).name, "Empty");
    std::vector<Vector3> after = pose();
    for (size_t i = 0; i < after.size(); ++i) EXPECT_LT((after[i] - idle[i]).magnitude(), 0.05f) << moving[i];
  }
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

  // The body faces +z, toward the camera: the first skin's clothes are
  // orange, its face and hands the skin tone; between the legs the ground shows.
  auto clothes = [](Color c) { return c.r > 0.4f && c.g < 0.65f * c.r && c.b < 0.3f * c.r; };
  auto skinTone = [](Color c) { return c.r > 1.15f * c.b && c.g > 0.7f * c.r && c.b > 0.4f * c.r; };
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
      // The idle pose holds the arms a little out from the sides.
      {"left hand", {-0.27f, 0.84f, 0.05f}, skinTone},
      {"right hand", {0.27f, 0.84f, 0.05f}, skinTone},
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

// The eight skins in a row, as the lobby's store would show them: each one's
// chest is drawn in its own clothes' colour.
TEST_F(HumanoidBody, TheSkinsStandSideBySideEachInItsOwnColours) {
  OPEN_OR_SKIP(1200, 400);
  player_->SetActive(false);
  GameObject& sun = engine().CreateGameObject("Sun");
  sun.transform().SetRotation(core::Quaternion::Euler(40, 200, 0));
  sun.AddComponent<scene::Light>().type = scene::LightType::Directional;
  struct Expected {
    const char* skin;
    const char* chest;  // the palette colour of its clothes
  };
  const Expected skins[] = {{"Prisoner", "Orange"}, {"Builder", "Yellow"}, {"Soldier", "Olive"}, {"Scientist", "White"},
                            {"Pirate", "White"},    {"Ninja", "Charcoal"}, {"Astronaut", "White"}, {"Robot", "Silver"}};
  std::vector<Vector3> chests;
  for (size_t i = 0; i < std::size(skins); ++i) {
    Vector3 at(-2.8f + 0.8f * static_cast<float>(i), 0, 0);
    GameObject* skin = engine().Instantiate(std::string("Skins/") + skins[i].skin, at, core::Quaternion::identity());
    ASSERT_NE(skin, nullptr) << skins[i].skin;
    chests.push_back(at + Vector3(-0.12f, 1.15f, 0.112f));
  }
  GameObject& eye = engine().CreateGameObject("Camera");
  eye.transform().SetPosition({0, 1.1f, 5.5f});
  eye.transform().LookAt({0, 1, 0});
  auto& camera = eye.AddComponent<scene::Camera>();
  camera.fieldOfView = 30;
  camera.clearFlags = scene::CameraClearFlags::SolidColor;
  camera.backgroundColor = {0.55f, 0.6f, 0.65f, 1};
  Frames(3);
  std::string error;
  engine::Picture frame = window().ReadPixels();
  Pixels px{frame.width, frame.height, frame.rgba.data()};
  ASSERT_TRUE(window().SaveScreenshot("skins.png", error)) << error;
  // Lighting darkens a colour but keeps its proportions: compare each channel
  // against the brightest one.
  auto proportions = [](Color c) {
    float top = std::max({c.r, c.g, c.b, 1e-3f});
    return Vector3(c.r / top, c.g / top, c.b / top);
  };
  for (size_t i = 0; i < std::size(skins); ++i) {
    SCOPED_TRACE(skins[i].skin);
    auto material = scene::LoadMaterial(engine(), std::string("Materials/Skins/") + skins[i].chest);
    ASSERT_NE(material, nullptr);
    Vector3 s = camera.WorldToScreenPoint(chests[i]);
    Color seen = px.At(static_cast<int>(s.x), static_cast<int>(s.y));
    EXPECT_LT((proportions(seen) - proportions(material->color())).magnitude(), 0.2f)
        << "chest at " << s.x << "," << s.y << " is " << Describe(seen);
  }
}
