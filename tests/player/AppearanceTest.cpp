// The player's appearance on every copy: the skin and beam colour its owner
// chose, the skin's bones wired into the rest of the player (animation,
// aiming, weapons, jetpack, ragdoll), the owner's first-person hands in the
// skin's colours, and emotes played to their end on every client.
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/NetworkProperties.h"
#include "platform/core/Variant.h"
#include "platform/engine/Layers.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Camera.h"
#include "platform/scene/AnimatorController.h"
#include "platform/scene/LineRenderer.h"
#include "platform/scene/ParticleSystem.h"
#include "platform/scene/Renderer.h"
#include "platform/scene/SkinnedMeshRenderer.h"
#include "player/PlayerCustomization.h"
#include "player/PlayerFixture.h"
#include "session/GameData.h"
#include "tools/GunLineRenderer.h"

namespace playertest {
namespace {

using platform::core::Color;
using platform::engine::Transform;

PlayerCustomization& Appearance(PlayerManager* p) { return *p->GetComponent<PlayerCustomization>(); }

// The skin a copy wears: the name of the active SkinData's object.
std::string Worn(PlayerManager* p) {
  const auto& skin = Appearance(p).currentSkinData;
  return skin && skin->gameObject().activeInHierarchy() ? skin->gameObject().name() : "";
}

Color BeamColour(PlayerManager* p) { return p->GetComponent<GunLineRenderer>()->lineRenderer->startColor; }

Color GameColour(SessionTest::Client& c, const std::string& name) {
  const PhysicGunColor* colour = c.game()->GameData->FindPhysicGunColor(name);
  EXPECT_NE(colour, nullptr) << name;
  return colour ? colour->color : Color{};
}

bool IsUnder(const Transform* t, const Transform& root) {
  for (; t; t = t->parent())
    if (t == &root) return true;
  return false;
}

class AppearanceTest : public PlayerTest {
 protected:
  // A fresh owner in a public room whose player property `key` is `value`
  // when a fresh viewer joins and makes its copy of the owner's player.
  std::pair<Client*, Client*> OwnerPublishing(const std::string& key, const Variant& value) {
    Client& owner = AddClient("owner" + std::to_string(runs_));
    Client& viewer = AddClient("viewer" + std::to_string(runs_++));
    Connect(owner);
    Connect(viewer);
    CreateRoom(owner, "Room" + std::to_string(runs_), VariantDict{{"GameMode", Variant("Public")}});
    StartGame(owner);
    Frames(2);
    NetworkProperties::SetCustomProperty(*owner.engine, owner.net().LocalPlayer(), key, value);
    Frames(2);
    JoinRoom(viewer, "Room" + std::to_string(runs_));
    StartGame(viewer);
    EXPECT_TRUE(RunUntil([&] { return CopyOf(viewer, owner) && CopyOf(owner, viewer); }));
    Frames(2);
    return {&owner, &viewer};
  }
  void Done(std::pair<Client*, Client*> clients) {
    Remove(*clients.first);
    Remove(*clients.second);
  }
  int runs_ = 0;
};

TEST_F(AppearanceTest, ASkinAndAColourChosenByOneClientAppearOnTheOtherClientsCopy) {
  Client& alice = AddClient("alice");
  Client& bob = AddClient("bob");
  alice.engine->prefs().SetString("Skin", "Pirate");
  alice.engine->prefs().SetString("PhysicGunColor", "Red");
  PublicRoom({&alice, &bob});
  ASSERT_TRUE(RunUntil([&] { return CopyOf(bob, alice) && CopyOf(alice, bob); }));

  PlayerManager* aliceOnBob = CopyOf(bob, alice);
  EXPECT_EQ(Worn(aliceOnBob), "Pirate");
  EXPECT_EQ(Worn(Own(alice)), "Pirate");
  EXPECT_EQ(Appearance(aliceOnBob).playerSkinnedMeshes.at(0)->sharedMesh()->name, "Models/Skins/Pirate");
  EXPECT_EQ(BeamColour(aliceOnBob), GameColour(bob, "Red"));
  EXPECT_EQ(aliceOnBob->GetComponent<GunLineRenderer>()->lineRenderer->endColor, GameColour(bob, "Red"));
  EXPECT_EQ(aliceOnBob->GetComponent<GunLineRenderer>()->attachEffect->startColor, GameColour(bob, "Red"));
  // Bob chose nothing: the first skin and the blue beam, on both clients.
  EXPECT_EQ(Worn(CopyOf(alice, bob)), "Prisoner");
  EXPECT_EQ(Worn(Own(bob)), "Prisoner");
  EXPECT_EQ(BeamColour(CopyOf(alice, bob)), GameColour(alice, "Blue"));
  // Another's copy always shows its skin; each copy wears exactly one.
  for (auto& mesh : Appearance(aliceOnBob).playerSkinnedMeshes) EXPECT_TRUE(mesh->enabled());
  EXPECT_EQ(Appearance(aliceOnBob).skins.size(), 1u);
}

TEST_F(AppearanceTest, AMissingColourGivesTheBlueBeamAndAnUnknownOneLeavesTheTemplatesColours) {
  struct Case {
    const char* name;
    Variant published;  // the owner's "PhysicGunColor" when the viewer joins
    const char* expected;  // a colour of the game data, or null for the template's
  };
  const Case cases[] = {
      {"missing", Variant(), "Blue"},
      {"unknown", Variant("Gold"), nullptr},
      {"chosen", Variant("Green"), "Green"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clients = OwnerPublishing("PhysicGunColor", c.published);
    PlayerManager* copy = CopyOf(*clients.second, *clients.first);
    ASSERT_NE(copy, nullptr);
    Client& viewer = *clients.second;
    const Color templateColour = viewer.engine->resources()
                                     .LoadTemplate("NetPlayer")
                                     ->transform()
                                     .Find("PhysicsGunBeam")
                                     ->gameObject()
                                     .GetComponent<platform::scene::LineRenderer>()
                                     ->startColor;
    EXPECT_EQ(BeamColour(copy), c.expected ? GameColour(viewer, c.expected) : templateColour);
    Done(clients);
  }
}

TEST_F(AppearanceTest, AnEmptyOrUnknownSkinWearsTheFirstSkinAndOnlyTheUnknownOneIsLogged) {
  struct Case {
    const char* name;
    Variant published;
    bool logged;
  };
  // The unknown name last: the log is the whole test's.
  const Case cases[] = {{"empty", Variant(""), false}, {"a skin", Variant("Ninja"), false}, {"unknown", Variant("Santa"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clients = OwnerPublishing("PlayerSkin", c.published);
    PlayerManager* copy = CopyOf(*clients.second, *clients.first);
    ASSERT_NE(copy, nullptr);
    const std::string expected = std::string(c.name) == "a skin" ? "Ninja" : "Prisoner";
    EXPECT_EQ(Worn(copy), expected);
    EXPECT_EQ(log_->Contains("no skin \"Santa\"; wearing \"Prisoner\""), c.logged);
    Done(clients);
  }
}

TEST_F(AppearanceTest, TheSkinsBonesCarryTheAnimationAimingWeaponsJetpackAndRagdoll) {
  Client *a, *b;
  TwoInARoom(a, b);
  for (PlayerManager* p : {Own(*a), CopyOf(*b, *a)}) {
    SCOPED_TRACE(p->IsLocal() ? "own" : "copy");
    PlayerCustomization& appearance = Appearance(p);
    ASSERT_TRUE(appearance.currentSkinData);
    SkinData& skin = *appearance.currentSkinData;
    const Transform& skinRoot = skin.transform();
    EXPECT_EQ(skinRoot.parent(), &p->animator->transform());
    for (const char* bone : {"Hips", "Spine", "Head", "RightHand", "LeftUpperLeg"})
      EXPECT_TRUE(IsUnder(p->animator->GetBoneTransform(bone), skinRoot)) << bone;
    EXPECT_EQ(p->playerSync->spineBone.get(), skin.spineBone.get());
    ASSERT_EQ(p->playerSync->upperBodyChain.size(), skin.upperBodyChain.size());
    EXPECT_EQ(p->playerSync->upperBodyChain.front().get(), skin.spineBone.get());
    EXPECT_EQ(p->networkWeaponRoot->parent(), skin.weaponRoot.get());
    EXPECT_LT(Vector3::Distance(p->networkWeaponRoot->position(), skin.weaponRoot->position()), 1e-4f);
    EXPECT_EQ(appearance.jetpackModel->parent(), skin.spineBone.get());
    // One ragdoll part per body part of the skin (all but the hands and feet), each under the skin.
    ASSERT_EQ(appearance.ragdollParts.size(), 11u);
    for (auto& part : appearance.ragdollParts) {
      ASSERT_TRUE(part.rigidbody && part.collider);
      EXPECT_TRUE(IsUnder(&part.rigidbody->transform(), skinRoot));
      EXPECT_EQ(&part.collider->gameObject(), &part.rigidbody->gameObject());
    }
  }
}

TEST_F(AppearanceTest, TheOwnersFirstPersonHandsAreDrawnInTheSkinsColours) {
  Client& solo = AddClient("solo");
  solo.engine->prefs().SetString("Skin", "Robot");
  solo.net().SetOfflineMode(true);
  StartGame(solo);
  Frames(3);
  PlayerManager* p = Own(solo);
  ASSERT_TRUE(p);
  EXPECT_EQ(Worn(p), "Robot");
  int hands = 0, sleeves = 0;
  for (auto* renderer : p->worldCamera->gameObject().GetComponentsInChildren<platform::scene::Renderer>(true))
    for (const auto& material : renderer->sharedMaterials()) {
      const std::string name = material ? material->name() : "";
      EXPECT_NE(name, PlayerCustomization::kDefaultHandMaterial) << renderer->gameObject().name();
      EXPECT_NE(name, PlayerCustomization::kDefaultSleeveMaterial) << renderer->gameObject().name();
      const bool arm = name == "Materials/Skins/Grey" || name == "Materials/Skins/Silver";
      hands += name == "Materials/Skins/Grey";
      sleeves += name == "Materials/Skins/Silver";
      // Drawn with the first-person weapons, which "Invisible Hands" leaves out of the view.
      if (arm) EXPECT_EQ(renderer->gameObject().layer(), platform::engine::Layers::FirstView) << renderer->gameObject().name();
    }
  // Every weapon held in both hands or one, and the fists.
  EXPECT_GE(hands, 8);
  EXPECT_GE(sleeves, 8);
  auto* camera = p->worldCamera->gameObject().GetComponent<platform::scene::Camera>();
  EXPECT_TRUE(camera->cullingMask.Contains(platform::engine::Layers::FirstView));
  p->HideHands(true);
  EXPECT_FALSE(camera->cullingMask.Contains(platform::engine::Layers::FirstView));
}

TEST_F(AppearanceTest, OfflineTheBeamTakesThePreferredColour) {
  Client& solo = AddClient("solo");
  solo.engine->prefs().SetString("PhysicGunColor", "Red");
  solo.net().SetOfflineMode(true);
  StartGame(solo);
  Frames(3);
  ASSERT_TRUE(Own(solo));
  EXPECT_EQ(BeamColour(Own(solo)), GameColour(solo, "Red"));
}

// A skin may carry its hat as a mesh of its own, named "Santa-Hat": it hides
// and shows with the body.
TEST_F(AppearanceTest, ASkinsHatMeshHidesAndShowsWithTheBody) {
  Client& solo = AddClient("solo");
  // The robot with a hat on its head bone, added to the skin list of this engine.
  std::ifstream file(std::string(SANDBOX_ASSETS_DIR) + "/Skins/Robot.template.json");
  nlohmann::ordered_json skin = nlohmann::ordered_json::parse(file);
  skin["name"] = "HattedRobot";
  nlohmann::ordered_json* head = &skin["children"][0];
  for (const char* bone : {"Spine", "Head"})
    for (auto& child : (*head)["children"])
      if (child["name"] == bone) head = &child;
  ASSERT_EQ((*head)["name"], "Head");
  (*head)["children"] = {{{"name", "Santa-Hat"},
                          {"position", {0, 0.4, 0}},
                          {"components", {{{"type", "MeshFilter"}, {"mesh", "Cube"}},
                                          {{"type", "MeshRenderer"}, {"materials", {"Materials/Skins/Red"}}}}}}};
  std::string error;
  ASSERT_NE(solo.engine->resources().AddTemplate("Skins/HattedRobot", skin.dump(), error), nullptr) << error;
  auto* skins = solo.engine->resources().Load<SkinDatabase>("SkinDatabase");
  ASSERT_NE(skins, nullptr);
  skins->skins.push_back({"Skins/HattedRobot"});
  solo.engine->prefs().SetString("Skin", "HattedRobot");
  solo.net().SetOfflineMode(true);
  StartGame(solo);
  Frames(3);
  PlayerCustomization& appearance = Appearance(Own(solo));
  EXPECT_EQ(Worn(Own(solo)), "HattedRobot");
  ASSERT_TRUE(appearance.hatRenderer);
  EXPECT_FALSE(appearance.hatRenderer->enabled()) << "hidden in first person, like the body";
  Events(Own(solo)).PlayerView.Set(PlayerView::ThirdPerson);
  EXPECT_TRUE(appearance.hatRenderer->enabled());
  EXPECT_TRUE(appearance.playerSkinnedMeshes.at(0)->enabled());
  Events(Own(solo)).PlayerView.Set(PlayerView::FirstPerson);
  EXPECT_FALSE(appearance.hatRenderer->enabled());
}

// What the store sells (the backend's seed catalogue) the game can show: each
// skin is in the skin list, each beam colour in the game data, each emote a
// state of the body's emotions layer.
TEST_F(AppearanceTest, EverySkinColourAndEmoteOfTheStoreIsOneTheGameHas) {
  Client& solo = Offline("solo");
  std::ifstream file(std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json");
  nlohmann::json seed = nlohmann::json::parse(file, nullptr, false);
  ASSERT_FALSE(seed.is_discarded());
  auto* skins = solo.engine->resources().Load<SkinDatabase>("SkinDatabase");
  ASSERT_NE(skins, nullptr);
  const platform::scene::AnimatorController* controller = Own(solo)->animator->runtimeController();
  ASSERT_NE(controller, nullptr);
  const int emotions = controller->FindLayer("Emotions");
  ASSERT_GE(emotions, 0);
  int counted = 0;
  for (const auto& item : seed["Catalog"]) {
    const std::string id = item.value("ItemId", ""), kind = item.value("ItemClass", "");
    SCOPED_TRACE(id);
    if (kind == "Player") EXPECT_NE(skins->Find(*solo.engine, id), nullptr);
    else if (kind == "gColor") EXPECT_NE(solo.game()->GameData->FindPhysicGunColor(id), nullptr);
    else if (kind == "Emote") EXPECT_GE(controller->layers[static_cast<size_t>(emotions)].FindState(id), 0);
    else continue;
    ++counted;
  }
  EXPECT_EQ(counted, 8 + 6 + 6);
}

// The emote's clip is the measure: the player stands again when the clip has
// played out and the layer fades back to its resting state, not before.
TEST_F(AppearanceTest, AnEmotePlaysOnEveryClientStopsTheOwnerAndEndsWithItsClip) {
  Client *a, *b;
  TwoInARoom(a, b);
  PlayerManager* own = Own(*a);
  PlayerManager* copy = CopyOf(*b, *a);
  ASSERT_TRUE(own && copy);
  const int layer = PlayerSync::kEmotionLayer;
  auto current = [&](PlayerManager* p) {
    auto next = p->animator->GetNextAnimatorStateInfo(layer);
    return next.name.empty() ? p->animator->GetCurrentAnimatorStateInfo(layer).name : next.name;
  };
  Transform* copyHand = copy->animator->GetBoneTransform("RightHand");
  Transform* copyHead = copy->animator->GetBoneTransform("Head");
  ASSERT_TRUE(copyHand && copyHead);
  EXPECT_LT(copyHand->position().y, copyHead->position().y);

  own->playerSync->PlayEmotion("Wave");
  EXPECT_EQ(Events(own).PlayerState.Get(), PlayerState::Emotion);
  EXPECT_EQ(Events(own).PlayerView.Get(), PlayerView::ThirdPerson);
  for (auto& mesh : Appearance(own).playerSkinnedMeshes) EXPECT_TRUE(mesh->enabled()) << "seen in third person";
  ASSERT_TRUE(RunUntil([&] { return current(copy) == "Wave"; }, 20));
  const float length = own->animator->GetCurrentAnimatorStateInfo(layer).IsName("Wave")
                           ? own->animator->GetCurrentAnimatorStateInfo(layer).length
                           : own->animator->GetNextAnimatorStateInfo(layer).length;
  EXPECT_NEAR(length, 2.4f, 1e-3f);

  // Halfway the other client sees the wave: the hand above the head. The
  // owner does not walk meanwhile.
  const Vector3 start = own->transform().position();
  a->engine->input().Script().SetAxis(a->engine->time().frameCount + 1, "Vertical", 1);
  Frames(55);
  EXPECT_GT(copyHand->position().y, copyHead->position().y);
  EXPECT_LT((own->transform().position() - start).magnitude(), 0.05f);
  a->engine->input().Script().SetAxis(a->engine->time().frameCount + 1, "Vertical", 0);

  // Still playing well past the two seconds a bare emote state would last...
  int frames = 55;
  while (frames * 0.02f < length - 0.1f) {
    Frames(1);
    ++frames;
    ASSERT_EQ(Events(own).PlayerState.Get(), PlayerState::Emotion) << "at " << frames * 0.02f << " s";
  }
  // ...and standing once the clip has played out, when the layer turns to its resting state.
  ASSERT_TRUE(RunUntil([&] { return Events(own).PlayerState.Get() == PlayerState::Stand; }, 25));
  EXPECT_EQ(current(own), "Empty");
  EXPECT_TRUE(RunUntil([&] { return current(copy) == "Empty"; }, 20));
  EXPECT_TRUE(RunUntil([&] { return Events(copy).PlayerState.Get() == PlayerState::Stand; }, 20));
}

}  // namespace
}  // namespace playertest
