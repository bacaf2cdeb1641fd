/*
 * Loads animator data assets and checks both outcomes. A broken controller or clip must give a
 * null result and an error that names the file and the spot inside it, while the game's weapon
 * controller must load, pass its own check and keep the parameters, states, clip names and tag
 * that weapon code looks up. The broken assets come from the fixture's engine; the weapon
 * controller needs a second engine opened on the game's asset folder.
 */
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/engine/Engine.h"
#include "platform/scene/AnimatorController.h"

using namespace platform::scene;

namespace {

class AnimatorAssetTest : public SceneTest {};

TEST_F(AnimatorAssetTest, MalformedControllerOrClipIsALoadErrorNamingTheFileAndThePlace) {
  struct Case {
    const char* asset;
    // A part of the expected error text: the path to the faulty element inside the JSON, then the
    // reason. Paths that start with `layers` lie in a controller, the one that starts with
    // `curves` in a clip.
    const char* place;
  };
  const Case cases[] = {
      {"Bad/UnknownState", "layers[0].states[0].transitions[0].destination: no state named \"Nowhere\""},
      {"Bad/UnknownParameter", "layers[0].states[1].transitions[0].conditions[0].parameter: no parameter named \"Go\""},
      {"Bad/WrongMode", "layers[0].states[0].transitions[0].conditions[0].mode: does not apply to the Trigger parameter \"Shoot\""},
      {"Bad/NoCondition", "layers[0].anyStateTransitions[0]: a transition needs a condition or an exit time"},
      {"Bad/DuplicateState", "layers[0].states[1].name: a second state named \"A\""},
      {"Bad/UnknownMode", "layers[0].states[0].transitions[0].conditions[0].mode: unknown enum value \"Sometimes\""},
      {"Bad/MissingClip", "layers[0].states[0].clip: no asset named \"Test/Clips/Nope\""},
      {"Bad/ShortKey", "curves[0].keys[1]: a value is [x, y, z]"},
      {"Bad/UnknownBehaviour", "layers[0].states[0].behaviours[0]: \"NoSuchBehaviour\" is not a registered state behaviour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asset);
    // Declared inside the loop, so the text of an earlier row cannot satisfy a later one.
    std::string error;
    EXPECT_EQ(engine().resources().LoadDataAsset(c.asset, error), nullptr);
    EXPECT_NE(error.find(std::string(c.asset) + ".asset.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.place), std::string::npos) << error;
  }
}

TEST_F(AnimatorAssetTest, TheGameFirstPersonWeaponControllerHasTheNamesWeaponsRelyOn) {
  auto game = MakeEngine("game", SANDBOX_ASSETS_DIR);
  std::string error;
  // The cast gives null both when loading fails and when the asset is of another type.
  auto* controller = dynamic_cast<AnimatorController*>(game->resources().LoadDataAsset("Animation/FpvWeapon", error));
  ASSERT_NE(controller, nullptr) << error;
  EXPECT_EQ(controller->Check(), "");
  ASSERT_NE(controller->FindParameter("Shoot"), nullptr);
  EXPECT_EQ(controller->FindParameter("Shoot")->type, AnimatorParameterType::Trigger);
  EXPECT_EQ(controller->FindParameter("Reload")->type, AnimatorParameterType::Trigger);
  EXPECT_EQ(controller->FindParameter("bullets")->type, AnimatorParameterType::Int);
  const AnimatorLayer& base = controller->layers.at(0);
  bool taggedReload = false;
  for (const char* state : {"Fire", "Idle", "Reload", "Draw"}) {
    SCOPED_TRACE(state);
    int index = base.FindState(state);
    // An unknown state gives a negative index, which must not reach `states[index]` below.
    ASSERT_GE(index, 0);
    // Weapons override the four clips by these names.
    auto* clip = game->resources().Load<AnimationClip>(base.states[index].clip.name);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->shortName(), state);
  }
  // One state with the tag is enough, whichever it is.
  for (const auto& s : base.states) taggedReload |= s.tag == "Reload";
  EXPECT_TRUE(taggedReload);
}

}  // namespace
