/*
 * Runs animators on small rigs in a headless engine and checks states, blending and the poses
 * written to child transforms. MakeRig builds a player whose controller has a gun layer 0 and an
 * arm layer 1; the tests then set parameters or call CrossFade, advance time in fixed ticks and
 * read back the state or the bone. Parameters take effect at the next tick, while CrossFade starts
 * its transition during the call. The expected angles and positions follow from the number of
 * ticks, so adding or removing a tick changes the numbers after it.
 */
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Animator.h"

using namespace platform::scene;
using platform::core::LogLevel;
using platform::engine::Component;
using platform::engine::GameObject;

namespace {

// Writes what the states it is attached to go through into the BehaviourProbe
// on the animator's object, numbered per behaviour instance.
class BehaviourProbe : public Component {
 public:
  std::vector<std::string> events;
};

// `label` tells the states apart and comes from the asset. `entered` counts on the instance
// itself, so two animators sharing one instance would show up as numbers that run on from each
// other.
class ProbeBehaviour : public StateMachineBehaviour {
 public:
  std::string label;
  int entered = 0;
  // The probe is looked up at each event, and an animator without one is passed over without
  // counting the entry.
  void OnStateEnter(Animator& animator, const AnimatorStateInfo&, int) override {
    if (auto* probe = animator.GetComponent<BehaviourProbe>())
      probe->events.push_back("enter " + label + " " + std::to_string(++entered));
  }
  void OnStateExit(Animator& animator, const AnimatorStateInfo&, int) override {
    if (auto* probe = animator.GetComponent<BehaviourProbe>()) probe->events.push_back("exit " + label);
  }
};
// `entered` is not listed as a field, so it is running state and starts at 0 rather than being
// read from the asset.
SANDBOX_DATA_ASSET(ProbeBehaviour) { t.Field("label", &ProbeBehaviour::label); }

// Moves the gun in LateUpdate, after the animator posed it.
class LateAimer : public Component {
 public:
  void LateUpdate() override { GetComponent<Animator>()->transform().Find("Gun")->SetLocalPosition({5, 5, 5}); }
};

constexpr float kTick = 0.125f;  // exact in binary, so times add up exactly

class AnimatorTest : public SceneTest {
 protected:
  // Player with a Gun and an Arm, running the test gun controller.
  Animator& MakeRig(const std::string& name = "Player") {
    GameObject& root = engine().CreateGameObject(name);
    gun = &Child(root, "Gun").transform();
    arm = &Child(root, "Arm").transform();
    // The probe must be in place before the controller is set, because the start states are
    // entered at that point, before any tick. Added later, it would miss "enter none 1".
    probe = &root.AddComponent<BehaviourProbe>();
    Animator& animator = root.AddComponent<Animator>();
    animator.SetController(Controller());
    return animator;
  }
  const AnimatorController* Controller() { return engine().resources().Load<AnimatorController>("Test/Gun"); }
  std::string State(const Animator& a, int layer = 0) { return a.GetCurrentAnimatorStateInfo(layer).name; }
  void Ticks(int n) { Frames(n, kTick); }

  // These three point into the rig made last. A test with several rigs has to save the earlier
  // pointers before it calls MakeRig again.
  platform::engine::Transform* gun = nullptr;
  platform::engine::Transform* arm = nullptr;
  BehaviourProbe* probe = nullptr;
};

TEST_F(AnimatorTest, ParametersDriveTransitionsThatHoldTheirConditions) {
  struct Case {
    const char* what;
    std::function<void(Animator&)> set;
    const char* expected;
    std::function<void(Animator&)> undo;
  };
  // Each row sets a parameter, names the state expected one tick later, and undoes the change to
  // come back to Idle. The "float below" row expects no move at all: 0.3 is not enough for Run,
  // while 0.8 is.
  const Case cases[] = {
      {"bool", [](Animator& a) { a.SetBool("Aiming", true); }, "Aim", [](Animator& a) { a.SetBool("Aiming", false); }},
      {"float above", [](Animator& a) { a.SetFloat("Speed", 0.8f); }, "Run", [](Animator& a) { a.SetFloat("Speed", 0.2f); }},
      {"float below", [](Animator& a) { a.SetFloat("Speed", 0.3f); }, "Idle", [](Animator& a) { a.SetFloat("Speed", 0); }},
      {"integer", [](Animator& a) { a.SetInteger("bullets", 0); }, "Empty", [](Animator& a) { a.SetInteger("bullets", 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Animator& a = MakeRig(c.what);
    Ticks(1);
    ASSERT_EQ(State(a), "Idle");
    c.set(a);
    EXPECT_EQ(State(a), "Idle") << "parameters act at the next evaluation";
    Ticks(1);
    EXPECT_EQ(State(a), c.expected);
    c.undo(a);
    Ticks(1);
    EXPECT_EQ(State(a), "Idle");
  }
}

TEST_F(AnimatorTest, ExitTimeReturnsWhenTheClipHasPlayedAndNotBefore) {
  Animator& a = MakeRig();
  a.SetTrigger("Shoot");
  // This tick takes the transition and enters Fire at time 0. Three more ticks give 0.375 / 0.5 =
  // 0.75 of the clip, and the fourth reaches 1, where the exit time lets it go.
  Ticks(1);
  ASSERT_EQ(State(a), "Fire");
  Ticks(3);  // 0.375 s of the 0.5 s clip
  EXPECT_EQ(State(a), "Fire");
  EXPECT_FLOAT_EQ(a.GetCurrentAnimatorStateInfo(0).normalizedTime, 0.75f);
  EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(0).IsTag("Shot"));
  Ticks(1);
  EXPECT_EQ(State(a), "Idle");
}

TEST_F(AnimatorTest, TriggerIsConsumedByTheTransitionItFiresAndOnlyThen) {
  Animator& a = MakeRig();
  int fires = 0;
  // Adds 1 for each entry into Fire. A trigger left set after use would fire again within the 12
  // ticks and raise the count.
  a.stateEntered.Add([&](Animator&, const AnimatorStateInfo& info, int) { fires += info.IsName("Fire"); });
  a.SetTrigger("Shoot");
  Ticks(12);  // 1.5 s: Fire plays once and returns to Idle
  EXPECT_EQ(fires, 1);
  EXPECT_FALSE(a.IsTriggerSet("Shoot"));
  EXPECT_EQ(State(a), "Idle");

  // Set while Fire plays (Fire has no use for it): kept until Idle takes it.
  a.SetTrigger("Shoot");
  Ticks(1);
  ASSERT_EQ(State(a), "Fire");
  a.SetTrigger("Shoot");
  Ticks(2);
  EXPECT_EQ(fires, 2);
  EXPECT_TRUE(a.IsTriggerSet("Shoot"));
  // Fire is half played here, so its last 0.25 s and the whole 0.5 s of the next shot fit into
  // these 1.5 s.
  Ticks(12);
  EXPECT_EQ(fires, 3);
  EXPECT_FALSE(a.IsTriggerSet("Shoot"));
}

TEST_F(AnimatorTest, CrossFadeBlendsIntoTheTargetStateOverItsNormalisedDuration) {
  Animator& a = MakeRig();
  a.CrossFade("Wave", 0.25f, 1);  // a quarter of the 1 s empty state
  // The fade has begun without a tick. Until it ends the old state stays the current one and the
  // target is reported as the next.
  EXPECT_TRUE(a.IsInTransition(1));
  EXPECT_EQ(State(a, 1), "None");
  EXPECT_TRUE(a.GetNextAnimatorStateInfo(1).IsName("Wave"));
  Ticks(1);
  EXPECT_TRUE(a.IsInTransition(1));
  // Halfway through the fade the arm is halfway between rest and Wave's 11.25 degrees.
  EXPECT_NEAR(arm->localEulerAngles().z, 0.5f * 11.25f, 0.05f);
  Ticks(1);
  EXPECT_FALSE(a.IsInTransition(1));
  EXPECT_EQ(State(a, 1), "Wave");
  EXPECT_TRUE(a.GetCurrentAnimatorStateInfo(1).IsTag("Emote"));
  EXPECT_FLOAT_EQ(a.GetCurrentAnimatorStateInfo(1).normalizedTime, 0.25f) << "the target played during the fade";
  // With the fade over, the arm has Wave's full pose. Wave turns 90 degrees in a second, so 0.25 s
  // gives 22.5.
  EXPECT_NEAR(arm->localEulerAngles().z, 22.5f, 0.05f);
}

TEST_F(AnimatorTest, CrossFadeToAnUnknownStateWarnsAndChangesNothing) {
  Animator& a = MakeRig();
  // Layer 0 is moved off its start state first, so that a failed call which reset the layer would
  // be noticed.
  a.SetBool("Aiming", true);
  Ticks(1);
  ASSERT_EQ(State(a), "Aim");
  a.CrossFade("Dance", 0.25f, 1);
  a.CrossFade("Dance", 0.25f);
  // Here the state name is a real one and the layer is what does not exist.
  a.CrossFade("Wave", 0.25f, 7);
  EXPECT_TRUE(Logged("no state \"Dance\" on layer 1", LogLevel::Warning));
  EXPECT_TRUE(Logged("no state \"Wave\" on layer 7", LogLevel::Warning));
  EXPECT_EQ(State(a, 0), "Aim");
  EXPECT_EQ(State(a, 1), "None");
  EXPECT_FALSE(a.IsInTransition(0));
  EXPECT_FALSE(a.IsInTransition(1));
}

TEST_F(AnimatorTest, StateBehavioursHearEnterAndExitWithTheirOwnInstancePerAnimator) {
  Animator& first = MakeRig("First");
  // The next MakeRig overwrites `probe`.
  BehaviourProbe* firstProbe = probe;
  Animator& second = MakeRig("Second");
  EXPECT_EQ(firstProbe->events, (std::vector<std::string>{"enter none 1"}));

  first.CrossFade("Wave", 0.25f, 1);
  second.CrossFade("Wave", 0.25f, 1);
  Ticks(2);   // fade done
  Ticks(6);   // Wave reaches its exit time at 1 s and fades back over 0.5 s
  Ticks(4);
  // A fade enters its target when it starts and exits its source when it ends, so each "enter"
  // comes before the matching "exit". The second entry into the empty state is numbered 2 because
  // the same instance is used again within one animator.
  const std::vector<std::string> expected = {"enter none 1", "enter wave 1", "exit none", "enter none 2", "exit wave"};
  EXPECT_EQ(firstProbe->events, expected);
  EXPECT_EQ(probe->events, expected) << "each animator counts on its own behaviour instances";
  EXPECT_EQ(State(first, 1), "None");
}

TEST_F(AnimatorTest, OverrideControllerReplacesAClipByName) {
  auto* base = Controller();
  auto* pistolFire = engine().resources().Load<AnimationClip>("Test/Clips/PistolFire");
  ASSERT_TRUE(base && pistolFire);

  std::string error;
  ASSERT_TRUE(engine().resources().AddTemplate("PistolFromAsset", R"({
      "components": [{"type": "Animator", "overrideController": "Test/PistolOverride"}],
      "children": [{"name": "Gun"}]})", error)) << error;
  GameObject* fromAsset = engine().Instantiate("PistolFromAsset", {}, {});

  GameObject& fromCode = engine().CreateGameObject("PistolFromCode");
  Child(fromCode, "Gun");
  // The override controller keeps the base's states and transitions and swaps only the clip known
  // as "Fire". This must give the same result as the override asset named in the template above.
  auto overrides = std::make_shared<AnimatorOverrideController>(base);
  overrides->SetClip("Fire", pistolFire);
  fromCode.AddComponent<Animator>().SetOverrideController(overrides);

  // This rig runs the base controller beside the two overrides, to show that replacing a clip
  // leaves the shared base as it was.
  Animator& plain = MakeRig();
  for (GameObject* go : {fromAsset, &fromCode, &plain.gameObject()}) go->GetComponent<Animator>()->SetTrigger("Shoot");
  Ticks(2);  // Fire entered, then a quarter of its 0.5 s
  for (GameObject* go : {fromAsset, &fromCode}) {
    SCOPED_TRACE(go->name());
    EXPECT_EQ(go->GetComponent<Animator>()->GetCurrentAnimatorStateInfo(0).name, "Fire");
    EXPECT_TRUE(platform::core::Approximately(go->transform().Find("Gun")->localPosition(), {0, 0.5f, 0}));
  }
  EXPECT_TRUE(platform::core::Approximately(gun->localPosition(), {0, 0, -0.5f})) << "the base clip elsewhere";
}

TEST_F(AnimatorTest, ReloadStateAnswersTheTagQuery) {
  Animator& a = MakeRig();
  EXPECT_FALSE(a.GetCurrentAnimatorStateInfo(0).IsTag("Reload"));
  a.SetTrigger("Reload");
  // The first tick enters Reload and the second plays 0.125 s of it: 40 / 8 = 5 degrees.
  Ticks(2);
  AnimatorStateInfo info = a.GetCurrentAnimatorStateInfo(0);
  EXPECT_TRUE(info.IsTag("Reload"));
  EXPECT_TRUE(info.IsName("Reload"));
  EXPECT_FALSE(info.IsTag("Shot"));
  EXPECT_NEAR(gun->localEulerAngles().x, 5.f, 0.05f) << "an eighth of the 40 degree reload tilt";
  // 0.125 + 7 * 0.125 = 1 s, the point where Reload ends.
  Ticks(7);
  EXPECT_FALSE(a.GetCurrentAnimatorStateInfo(0).IsTag("Reload"));
}

TEST_F(AnimatorTest, ClipMovesTheBonesOfTheSkeletonItIsBoundToAndRebindsToANewOne) {
  GameObject& root = engine().CreateGameObject("Body");
  GameObject& skinA = Child(root, "SkinA");
  auto& armA = Child(Child(skinA, "rig:Shoulder"), "rig:RightArm").transform();
  Animator& a = root.AddComponent<Animator>();
  a.SetAvatar(engine().resources().Load<Avatar>("Test/RigAvatar"));
  a.SetController(Controller());
  // The avatar links the clip's bone name "Arm" to the object "rig:RightArm", which sits two
  // levels down in this skin.
  EXPECT_EQ(a.GetBoneTransform("Arm"), &armA);

  // A duration of 0 means no blending, so all four ticks show Wave alone.
  a.CrossFadeInFixedTime("Wave", 0, 1);
  Ticks(4);  // half of the 1 s wave
  EXPECT_NEAR(armA.localEulerAngles().z, 45.f, 0.05f);

  // A new skin with the same skeleton replaces the old one.
  skinA.SetActive(false);
  GameObject& skinB = Child(root, "SkinB");
  auto& armB = Child(skinB, "rig:RightArm").transform();
  // Both skins contain an object named "rig:RightArm". The old one has to be inactive before this
  // call, so that the search settles on the new one. The new arm also hangs directly under its
  // skin, without a shoulder, so the bone is not tied to one path.
  a.Rebind();
  EXPECT_EQ(a.GetBoneTransform("Arm"), &armB);
  // Rebinding does not restart the state: 4 + 2 ticks are 0.75 s of Wave, or 67.5 degrees.
  Ticks(2);
  EXPECT_NEAR(armB.localEulerAngles().z, 67.5f, 0.05f);
  EXPECT_NEAR(armA.localEulerAngles().z, 45.f, 0.05f) << "the inactive skin keeps its last pose";

  a.SetLayerWeight(1, 0.5f);
  Ticks(1);
  // Seven ticks are 0.875 s, or 78.75 degrees at full weight. Half way from the rest angle of 0 is
  // 39.375.
  EXPECT_NEAR(armB.localEulerAngles().z, 0.5f * 78.75f, 0.05f) << "a half-weight layer moves half way";
}

TEST_F(AnimatorTest, PoseIsWrittenAfterUpdateAndBeforeLateUpdate) {
  Animator& a = MakeRig();
  a.gameObject().AddComponent<LateAimer>();
  a.SetTrigger("Shoot");
  Ticks(2);
  // A pose written after LateUpdate would leave the gun at Fire's (0, 0, -0.5) instead.
  EXPECT_EQ(gun->localPosition(), platform::core::Vector3(5, 5, 5));
}

TEST_F(AnimatorTest, DisablingAndEnablingRestartsParametersAndStates) {
  Animator& a = MakeRig();
  a.SetBool("Aiming", true);
  a.SetInteger("bullets", 2);
  Ticks(1);
  ASSERT_EQ(State(a), "Aim");
  a.SetEnabled(false);
  Ticks(1);
  EXPECT_EQ(State(a), "Aim") << "a disabled animator stands still";
  a.SetEnabled(true);
  // The restart happens inside SetEnabled, with no tick in between. The 6 bullets below are the
  // controller's starting value, not the 2 set above.
  EXPECT_EQ(State(a), "Idle");
  EXPECT_FALSE(a.GetBool("Aiming"));
  EXPECT_EQ(a.GetInteger("bullets"), 6);
}

TEST_F(AnimatorTest, UnknownParameterIsWarnedAboutOnce) {
  Animator& a = MakeRig();
  // Setting an unknown parameter does not create it: it still reads as missing and as 0
  // afterwards, and the repeats add no further warnings.
  for (int i = 0; i < 3; ++i) a.SetFloat("Horizontal", 1);
  EXPECT_EQ(log_->Count("parameter \"Horizontal\" does not exist", LogLevel::Warning), 1u);
  EXPECT_FALSE(a.HasParameter("Horizontal"));
  EXPECT_EQ(a.GetFloat("Horizontal"), 0);
  // A hashed name reaches the same parameter as the text does.
  a.SetFloat(Animator::StringToHash("Speed"), 0.9f);
  EXPECT_FLOAT_EQ(a.GetFloat("Speed"), 0.9f);
}

}  // namespace
