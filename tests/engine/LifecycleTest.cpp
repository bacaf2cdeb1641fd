/*
 * Checks when the engine calls a component's hooks, and what becomes of objects that are
 * destroyed, copied, built from templates or replaced by a scene load. Recorder appends each hook
 * it gets to the vector behind gTrace; a test acts on the engine, ticks it, then uses Take to
 * compare and empty that list. The derived fixture sets gTrace once the engine is built and clears
 * it after the engine is gone, so shutdown hooks still have a place to go. Tests of lookups by
 * type read return values or small components of their own instead.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineFixture.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Reflect.h"

using namespace platform::engine;
using platform::core::Quaternion;
using platform::core::Vector3;

namespace {

// A global, since AddComponent runs Awake before the caller holds the recorder and could hand it a
// list. While it is null, Note drops the hook.
std::vector<std::string>* gTrace = nullptr;

// Writes every hook it receives to the trace as "<label>.<Hook>".
class Recorder : public Component {
 public:
  // Note reads the label afresh at each hook, so a change shows from the next hook on, and "r"
  // marks a recorder that nobody has renamed.
  std::string label = "r";
  float speed = 1;
  Ref<GameObject> target;
  Ref<Recorder> peer;

  void Note(const char* hook) {
    if (gTrace) gTrace->push_back(label + "." + hook);
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

// Makes the type known to templates by name, with the keys they may set. A key outside this list,
// such as "sped", is reported as an unknown field.
SANDBOX_COMPONENT(Recorder) {
  t.Field("label", &Recorder::label);
  // A template value of 0 or less is refused. Code that assigns to the member directly passes no
  // such check.
  t.Field("speed", &Recorder::speed).Positive();
  t.Field("target", &Recorder::target);
  t.Field("peer", &Recorder::peer);
}

class LifecycleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Set after the base has built the engine, so the trace starts with what the test itself does.
    gTrace = &trace;
  }
  void TearDown() override {
    // Destroys the engine while trace can still take the hooks of the objects that are left. The
    // pointer is cleared afterwards because the vector dies with the fixture.
    EngineTest::TearDown();
    gTrace = nullptr;
  }
  // Hands over the hooks recorded since the last call and leaves the list empty, so each
  // expectation covers one step of a test.
  std::vector<std::string> Take() { return std::exchange(trace, {}); }
  std::vector<std::string> trace;
};

using Trace = std::vector<std::string>;

// The three frames show how frame time turns into physics steps of 0.02. The first holds exactly
// one step. The second adds 0.01, too little for a step, and carries it over. The third adds 0.03,
// which makes 0.04 and so two steps before a single Update.
TEST_F(LifecycleTest, ActiveObjectRunsAwakeAndEnableAtOnceAndStartBeforeFirstFrame) {
  GameObject& go = engine().CreateGameObject("a");
  go.AddComponent<Recorder>().label = "x";
  // The label is set after Awake ran: the first hooks carry the default label.
  EXPECT_EQ(Take(), (Trace{"r.Awake", "r.OnEnable"}));
  engine().Tick(0.02f);
  EXPECT_EQ(Take(), (Trace{"x.Start", "x.FixedUpdate", "x.Update", "x.LateUpdate"}));
  engine().Tick(0.01f);  // not enough for a physics step
  EXPECT_EQ(Take(), (Trace{"x.Update", "x.LateUpdate"}));
  engine().Tick(0.03f);  // catches up two steps
  EXPECT_EQ(Take(), (Trace{"x.FixedUpdate", "x.FixedUpdate", "x.Update", "x.LateUpdate"}));
}

TEST_F(LifecycleTest, InactiveObjectWakesOnlyWhenActivated) {
  GameObject& parent = engine().CreateGameObject("parent");
  parent.SetActive(false);
  GameObject& child = engine().CreateGameObject("child");
  child.transform().SetParent(&parent.transform());
  // The child is active itself, but its parent is not, so AddComponent wakes nothing here as it
  // would on an object in an active hierarchy.
  child.AddComponent<Recorder>();
  Frames(2);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(child.activeInHierarchy());
  parent.SetActive(true);
  EXPECT_EQ(Take(), (Trace{"r.Awake", "r.OnEnable"}));
  // Switched off again before any frame has run with it on, so its Start is still owed and follows
  // the second OnEnable below.
  parent.SetActive(false);
  EXPECT_EQ(Take(), (Trace{"r.OnDisable"}));
  parent.SetActive(true);
  engine().Tick(0.02f);
  // Awake never runs twice; Start waits for the first frame while enabled.
  EXPECT_EQ(Take(), (Trace{"r.OnEnable", "r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

// Awake depends on the object being active, OnEnable and Start on the component being enabled as
// well. That is why activating the object yields Awake alone, and two more frames add nothing.
TEST_F(LifecycleTest, DisabledComponentAwakesButStartsOnlyOnceEnabled) {
  GameObject& go = engine().CreateGameObject();
  go.SetActive(false);
  auto& r = go.AddComponent<Recorder>();
  r.SetEnabled(false);
  go.SetActive(true);
  EXPECT_EQ(Take(), (Trace{"r.Awake"}));
  Frames(2);
  EXPECT_TRUE(Take().empty());
  r.SetEnabled(true);
  EXPECT_EQ(Take(), (Trace{"r.OnEnable"}));
  engine().Tick(0.02f);
  EXPECT_EQ(Take(), (Trace{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
  // Start has already run by now, so turning the component off and on brings OnDisable and
  // OnEnable but no second Start.
  r.SetEnabled(false);
  r.SetEnabled(true);
  engine().Tick(0.02f);
  EXPECT_EQ(Take(), (Trace{"r.OnDisable", "r.OnEnable", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

// Destroys its own object from Update.
class SelfDestroyer : public Component {
 public:
  // Destroy only marks the object, so this Update can return while its own component still exists.
  void Update() override { engine().Destroy(&gameObject()); }
};

TEST_F(LifecycleTest, DestructionHappensAtTheEndOfTheFrameAndEveryHolderSeesItGone) {
  GameObject& go = engine().CreateGameObject("doomed");
  auto& r = go.AddComponent<Recorder>();
  GameObject& child = engine().CreateGameObject("child");
  child.transform().SetParent(&go.transform());
  child.AddComponent<Recorder>().label = "c";
  go.AddComponent<SelfDestroyer>();
  // Taken before the frame, because the plain pointers and references dangle after it, while a Ref
  // can still be asked whether its object exists.
  Ref<GameObject> ref(&go);
  Ref<Recorder> refComponent(&r);
  Ref<GameObject> refChild(&child);
  engine().Tick(0.02f);
  auto t = Take();
  // The whole frame runs, then OnDisable for the hierarchy, then OnDestroy.
  ASSERT_GE(t.size(), 6u);
  // Compares only the tail, which the size check above makes long enough to step back four
  // entries. OnDisable reaches parent and child before the first OnDestroy, so neither is
  // destroyed while the other is still enabled.
  EXPECT_EQ(Trace(t.end() - 4, t.end()), (Trace{"r.OnDisable", "c.OnDisable", "r.OnDestroy", "c.OnDestroy"}));
  EXPECT_FALSE(ref);
  EXPECT_FALSE(refComponent);
  EXPECT_FALSE(refChild);
  EXPECT_EQ(engine().Find("doomed"), nullptr);
  engine().Tick(0.02f);
  EXPECT_TRUE(Take().empty());
}

// Components destroyed in bulk, before and after the frame closes the holes
// they leave in the engine's lists, and one enabled twice before its first
// frame: the rest keep their hooks in order, each once a frame, and the
// twice-enabled one starts once, where it was first queued.
TEST_F(LifecycleTest, ComponentsDestroyedInBulkLeaveTheOthersTheirHooksInOrder) {
  std::vector<GameObject*> objects;
  std::vector<Recorder*> recorders;
  for (int i = 0; i < 12; ++i) {
    objects.push_back(&engine().CreateGameObject());
    recorders.push_back(&objects.back()->AddComponent<Recorder>());
    recorders.back()->label = std::to_string(i);
  }
  recorders[4]->SetEnabled(false);
  recorders[4]->SetEnabled(true);
  // These go before their first frame, while their Start is still pending.
  for (int i : {1, 3, 9}) engine().DestroyImmediate(objects[i]);
  // Drops the hooks of creation and destruction; only what the frames run matters from here.
  Take();
  engine().Tick(0.02f);
  // Picks the labels out of the Update lines in the order they ran, so "10.Update" gives "10".
  // Whole lists are compared below, so a hook that runs twice fails the test just as a missing or
  // misplaced one does.
  auto updates = [&](const Trace& trace) {
    std::vector<std::string> who;
    for (const std::string& line : trace)
      if (line.ends_with(".Update")) who.push_back(line.substr(0, line.find('.')));
    return who;
  };
  const Trace first = Take();
  EXPECT_EQ(std::count(first.begin(), first.end(), "4.Start"), 1);
  // The numbers 0 to 11 without the destroyed 1, 3 and 9. Recorder 4 keeps its place between 2 and
  // 5 although it was disabled and enabled again.
  const Trace started = [&] {
    Trace order;
    for (int i : {0, 2, 4, 5, 6, 7, 8, 10, 11}) order.push_back(std::to_string(i));
    return order;
  }();
  EXPECT_EQ(updates(first), started);
  // The first, the middle and the last of the nine survivors, so the holes fall at both ends of
  // the order as well as inside it.
  for (int i : {0, 6, 11}) engine().DestroyImmediate(objects[i]);
  engine().Tick(0.02f);
  EXPECT_EQ(updates(Take()), (Trace{"2", "4", "5", "7", "8", "10"}));
  // A second round of holes, made after a frame has already run over the first: 2, 4, 5, 7, 8, 10
  // becomes 2, 4, 7, 8.
  for (int i : {5, 10}) engine().DestroyImmediate(objects[i]);
  engine().Tick(0.02f);
  EXPECT_EQ(updates(Take()), (Trace{"2", "4", "7", "8"}));
}

TEST_F(LifecycleTest, DelayedDestroyWaitsForGameTime) {
  GameObject& go = engine().CreateGameObject("later");
  Ref<GameObject> ref(&go);
  // Four frames of 0.02 make 0.08, short of the delay, and six make 0.12, past it. The fifth, at
  // 0.10, is left unchecked, since rounding in the summed floats could put it on either side.
  engine().Destroy(&go, 0.1f);
  Frames(4);
  EXPECT_TRUE(ref);
  Frames(2);
  EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, DestroyingOneComponentKeepsTheObject) {
  GameObject& go = engine().CreateGameObject("keep");
  auto& r = go.AddComponent<Recorder>();
  Ref<Recorder> ref(&r);
  engine().Tick(0.02f);
  Take();
  // The component is marked at once, yet it still gets the hooks of the coming frame; OnDisable
  // and OnDestroy follow at the end of that frame.
  engine().Destroy(&r);
  EXPECT_TRUE(r.isDestroying());
  EXPECT_FALSE(go.isDestroying());
  engine().Tick(0.02f);
  EXPECT_EQ(Take(), (Trace{"r.FixedUpdate", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
  // By now r refers to a destroyed component, so the test may only ask the Ref.
  EXPECT_FALSE(ref);
  EXPECT_EQ(go.GetComponent<Recorder>(), nullptr);
  EXPECT_TRUE(IsAlive(&go));
}

// Each row builds its objects, lets them go, and names the hooks that must
// have run in between; a component never woken hears nothing when it goes.
TEST_F(LifecycleTest, ComponentsThatNeverWokeHearNoOnDestroy) {
  // A row's recorders must keep the default label "r", the only one the loop compares. An ASSERT
  // inside run leaves just that lambda; the loop still compares the row and goes on to the next.
  struct Case {
    const char* what;
    std::function<void()> run;
    Trace expected;
  } cases[] = {
      {"an inactive object destroyed at the end of the frame",
       [this] {
         GameObject& go = engine().CreateGameObject("off");
         go.SetActive(false);
         go.AddComponent<Recorder>();
         engine().Destroy(&go);
         engine().Tick(0.02f);
       },
       {}},
      {"an inactive object destroyed at once",
       [this] {
         GameObject& go = engine().CreateGameObject("off");
         go.SetActive(false);
         go.AddComponent<Recorder>();
         engine().DestroyImmediate(&go);
       },
       {}},
      {"an active child of an inactive parent, destroyed with it",
       [this] {
         GameObject& parent = engine().CreateGameObject("parent");
         parent.SetActive(false);
         GameObject& child = engine().CreateGameObject("child");
         child.transform().SetParent(&parent.transform());
         // The recorder's own object is active, but the hierarchy above it never is, and that
         // alone keeps it from waking.
         child.AddComponent<Recorder>();
         engine().Destroy(&parent);
         engine().Tick(0.02f);
       },
       {}},
      {"a component of an inactive object destroyed on its own",
       [this] {
         GameObject& go = engine().CreateGameObject("off");
         go.SetActive(false);
         engine().Destroy(&go.AddComponent<Recorder>());
         engine().Tick(0.02f);
       },
       {}},
      {"the copy of an inactive original",
       [this] {
         GameObject& original = engine().CreateGameObject("original");
         original.SetActive(false);
         original.AddComponent<Recorder>();
         // The copy takes over the inactive state and so does not wake. Its recorder is labelled
         // "r" too, so a stray hook from either object would show.
         GameObject* copy = engine().Instantiate(original);
         ASSERT_NE(copy, nullptr);
         EXPECT_FALSE(copy->activeInHierarchy());
         engine().Destroy(copy);
         engine().Destroy(&original);
         engine().Tick(0.02f);
       },
       {}},
      {"an inactive object replaced by a scene load",
       [this] {
         GameObject& go = engine().CreateGameObject("off");
         go.SetActive(false);
         go.AddComponent<Recorder>();
         // Called outside a frame, the load happens within the call, so this row needs no Tick to
         // see the object go.
         ASSERT_TRUE(engine().LoadScene("First"));
       },
       {}},
      {"an inactive object of an engine that shuts down",
       [this] {
         auto other = MakeEngine("other");
         GameObject& go = other->CreateGameObject("off");
         go.SetActive(false);
         go.AddComponent<Recorder>();
         // This engine's recorders write to the same global trace. It has to go inside the row,
         // since the hooks are taken as soon as run returns.
         other.reset();
       },
       {}},
      // For contrast: woken once, a component hears its OnDestroy even when
      // its object is inactive by then (and no second OnDisable).
      {"an object deactivated after it woke",
       [this] {
         GameObject& go = engine().CreateGameObject("once");
         go.AddComponent<Recorder>();
         // OnDisable is heard here, so the destruction below has only OnDestroy left to add.
         go.SetActive(false);
         engine().Destroy(&go);
         engine().Tick(0.02f);
       },
       {"r.Awake", "r.OnEnable", "r.OnDisable", "r.OnDestroy"}},
      {"a component disabled before its object woke",
       [this] {
         GameObject& go = engine().CreateGameObject("once");
         go.SetActive(false);
         // Disabled while the object is still inactive, so the activation brings Awake without
         // OnEnable. The component was never enabled, and so its destruction brings no OnDisable
         // either.
         go.AddComponent<Recorder>().SetEnabled(false);
         go.SetActive(true);
         engine().Destroy(&go);
         engine().Tick(0.02f);
       },
       {"r.Awake", "r.OnDestroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Take();
    c.run();
    Trace heard = Take();
    // Searching backwards from position 0 can match only at the start of the line, so this keeps
    // lines that begin with "r.". "r.Awake" stays, while "root.Awake" would go, as its second
    // character is not a dot.
    std::erase_if(heard, [](const std::string& line) { return line.rfind("r.", 0) != 0; });  // the scene's own
    EXPECT_EQ(heard, c.expected);
  }
}

TEST_F(LifecycleTest, InstantiateWithAPoseAndAParentPlacesTheCopyThereInTheWorld) {
  // Reads its world pose when it wakes, before anyone could move it.
  struct PoseAtAwake : Component {
    Vector3 position;
    Quaternion rotation;
    void Awake() override {
      position = transform().position();
      rotation = transform().rotation();
    }
  };
  GameObject& original = engine().CreateGameObject("Lamp");
  original.transform().SetPosition({9, 9, 9});  // the original's own pose must not leak into the copy
  original.transform().SetRotation(Quaternion::Euler(0, 0, 45));
  GameObject& bulb = engine().CreateGameObject("Bulb");
  bulb.transform().SetParent(&original.transform(), false);
  // Moves the bulb off its parent's origin, so that the check on the copy's child depends on the
  // copy's rotation too.
  bulb.transform().SetLocalPosition({0, 1, 0});
  original.AddComponent<PoseAtAwake>();

  GameObject& grand = engine().CreateGameObject("Grand");
  grand.transform().SetPosition({-4, 2, 1});
  grand.transform().SetRotation(Quaternion::Euler(0, -60, 0));
  // One row for each kind of parent. The pose is local, so under grand it adds to grand's own
  // turn. Without a parent the pose goes unused, but active is still read: it tells whether the
  // copy is expected to wake.
  struct Parent {
    const char* what;
    bool parented;
    Vector3 position;
    Vector3 euler;
    Vector3 scale;
    bool underGrand;
    bool active;
  } parents[] = {
      {"no parent", false, {}, {}, {1, 1, 1}, false, true},
      {"a moved parent", true, {5, -2, 3}, {}, {1, 1, 1}, false, true},
      {"a turned, evenly scaled parent", true, {1, 2, 3}, {0, 90, 0}, {2, 2, 2}, false, true},
      {"a turned, unevenly scaled parent under a turned parent", true, {3, 0, -1}, {20, 35, -10}, {2, 0.5f, 3}, true,
       true},
      {"an inactive parent", true, {1, 1, 1}, {0, 30, 0}, {1, 1, 1}, false, false},
  };
  // The world pose asked for in each row. It differs from the original's pose and from those of
  // the parents, so a copy left at either place fails.
  const Vector3 at(3, -1, 7);
  const Quaternion turn = Quaternion::Euler(10, 75, -30);
  for (const Parent& p : parents) {
    SCOPED_TRACE(p.what);
    Transform* parent = nullptr;
    if (p.parented) {
      GameObject& go = engine().CreateGameObject("Parent");
      if (p.underGrand) go.transform().SetParent(&grand.transform(), false);
      go.transform().SetLocalPosition(p.position);
      go.transform().SetLocalEulerAngles(p.euler);
      go.transform().SetLocalScale(p.scale);
      go.SetActive(p.active);
      parent = &go.transform();
    }
    // The pose is given in world space and must be turned into a local one under the parent. For
    // the parent moved to (5, -2, 3), the copy at (3, -1, 7) has to sit at the local position (-2,
    // 1, 4).
    GameObject* copy = engine().Instantiate(original, at, turn, parent);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().parent(), parent);
    EXPECT_TRUE(Approximately(copy->transform().position(), at)) << copy->transform().position().ToString();
    EXPECT_LT(Quaternion::Angle(copy->transform().rotation(), turn), 0.01f);
    auto* awake = copy->GetComponent<PoseAtAwake>();
    // Under an inactive parent the copy has not woken, so there is no recorded pose to compare.
    // Its transform is checked above all the same.
    if (p.active) {
      EXPECT_TRUE(Approximately(awake->position, at));
      EXPECT_LT(Quaternion::Angle(awake->rotation, turn), 0.01f);
    }
    // The copy's children keep their place on it.
    Transform* copyBulb = copy->transform().Find("Bulb");
    ASSERT_NE(copyBulb, nullptr);
    // Going through the copy's own TransformPoint takes the parent's turn and scale into account,
    // so one expectation serves all the rows.
    EXPECT_TRUE(Approximately(copyBulb->position(), copy->transform().TransformPoint({0, 1, 0})));
  }
}

TEST_F(LifecycleTest, InstantiateCopiesFieldsAndHierarchyAndRemapsInnerReferences) {
  GameObject& original = engine().CreateGameObject("Crate");
  auto& root = original.AddComponent<Recorder>();
  GameObject& lid = engine().CreateGameObject("Lid");
  lid.transform().SetParent(&original.transform());
  lid.transform().SetLocalPosition({0, 1, 0});
  auto& lidRec = lid.AddComponent<Recorder>();
  GameObject& outside = engine().CreateGameObject("Outside");
  root.label = "root";
  root.speed = 3;
  // Set on the original only. After copying, each reference is checked by address, because the
  // original's lid and the copy's lid share a name.
  root.target = &lid;      // inside the copied hierarchy: follows the copy
  root.peer = &lidRec;
  lidRec.label = "lid";
  lidRec.target = &outside;  // outside: stays
  // Drops the originals' hooks, which ran under the default label. The copies must report as
  // "root" and "lid"; an "r.Awake" would mean that a copy woke before its label was filled in.
  Take();

  GameObject* copy = engine().Instantiate(original, Vector3(5, 0, 0), Quaternion::identity());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Crate(Clone)");
  ASSERT_EQ(copy->transform().childCount(), 1);
  GameObject& copyLid = copy->transform().GetChild(0)->gameObject();
  EXPECT_EQ(copyLid.name(), "Lid");
  // The lid keeps its local offset of (0, 1, 0) below the unrotated copy at (5, 0, 0), which puts
  // it at (5, 1, 0).
  EXPECT_TRUE(platform::core::Approximately(copyLid.transform().position(), Vector3(5, 1, 0)));
  auto* copyRoot = copy->GetComponent<Recorder>();
  EXPECT_EQ(copyRoot->label, "root");
  EXPECT_EQ(copyRoot->speed, 3);
  // The reference has to lead to the copy's own lid. Were it still the original's, changing or
  // destroying the original would reach into the copy.
  EXPECT_EQ(copyRoot->target.get(), &copyLid);
  EXPECT_EQ(copyRoot->peer.get(), copyLid.GetComponent<Recorder>());
  EXPECT_EQ(copyLid.GetComponent<Recorder>()->target.get(), &outside);
  // Awake and OnEnable of the copies run after every field is in place.
  EXPECT_EQ(Take(), (Trace{"root.Awake", "root.OnEnable", "lid.Awake", "lid.OnEnable"}));
}

TEST_F(LifecycleTest, TemplatesLoadFromFilesAsPrototypesThatNeverRunHooks) {
  GameObject* prototype = engine().resources().LoadTemplate("Props/Crate");
  ASSERT_NE(prototype, nullptr) << log_->Lines().back().text;
  EXPECT_TRUE(prototype->isPrototype());
  Frames(2);
  EXPECT_TRUE(Take().empty());
  // The prototype does hold a Recorder, but searches by type pass prototypes over, so game code
  // does not come across them.
  EXPECT_EQ(engine().FindObjectOfType<Recorder>(), nullptr);

  GameObject* copy = engine().Instantiate("Props/Crate", Vector3(), Quaternion::identity());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Crate(Clone)");
  EXPECT_EQ(copy->layer(), Layers::IgnoreRaycast);
  auto* r = copy->GetComponent<Recorder>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->label, "crate");
  EXPECT_FLOAT_EQ(r->speed, 2.5f);
  // The loaded reference follows the copy as well: it names the lid below this copy and not the
  // prototype's.
  EXPECT_EQ(r->target.get(), &copy->transform().Find("Lid")->gameObject());
  // The listing includes "Props/Bad" although loading that template fails, so being listed does
  // not mean that a template can be loaded.
  EXPECT_EQ(engine().resources().ListTemplates("Props"), (std::vector<std::string>{"Props/Bad", "Props/Crate"}));
}

TEST_F(LifecycleTest, ACopyInitialiserGivesEachCopyItsOwnFieldsBeforeItWakes) {
  GameObject* prototype = engine().resources().LoadTemplate("Props/Crate");
  ASSERT_NE(prototype, nullptr);
  GameObject& shelf = engine().CreateGameObject("Shelf");
  // Moves the parent away from the origin, so a position wrongly taken as local would show: (1, 3,
  // 0) would end up at (1, 5, 0) in the world.
  shelf.transform().SetPosition({0, 2, 0});
  Take();
  // The loop variable is a std::string, not a const char*, so that the label can be joined with
  // the hook names below.
  for (std::string label : {"first", "second"}) {
    GameObject* copy = engine().Instantiate("Props/Crate", Vector3(1, 3, 0), Quaternion::identity(), &shelf.transform(),
                                            [&](GameObject& c) {
                                              // In place under its parent, not yet awake.
                                              EXPECT_EQ(c.transform().parent(), &shelf.transform());
                                              EXPECT_TRUE(Approximately(c.transform().position(), Vector3(1, 3, 0)));
                                              // Writes to the copy alone. The hooks expected after
                                              // the call carry this label, which they can only do
                                              // if the initialiser ran before Awake.
                                              c.GetComponent<Recorder>()->label = label;
                                            });
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Take(), (Trace{label + ".Awake", label + ".OnEnable"}));
  }
  // Both copies were renamed, yet the prototype keeps the label from its file, so a later copy
  // starts from the same values.
  EXPECT_EQ(prototype->GetComponent<Recorder>()->label, "crate");
}

TEST_F(LifecycleTest, TemplateErrorsNameTheFileAndThePathInside) {
  // Each row holds a template with one mistake and a piece of the message it must cause. Where the
  // mistake lies in a component, the message leads to it by object, position or field, as in
  // "T/components[0]/Recorder".
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"components": [{"type": "Nope"}]})", ": T/components[0]: unknown component \"Nope\""},
      {R"({"components": [{"type": "Recorder", "sped": 1}]})", ": T/components[0]/Recorder: unknown field \"sped\""},
      {R"({"components": [{"type": "Recorder", "speed": -1}]})", "Recorder.speed: must be greater than 0"},
      {R"({"components": [{"type": "Recorder", "speed": "fast"}]})", "Recorder.speed: expected a number, got a text"},
      {R"({"children": [{"name": "Lid", "components": [{"type": "Recorder", "target": "Lid/Nowhere"}]}]})",
       ": T/Lid/components[0]/Recorder.target: no object at path \"Lid/Nowhere\""},
      {R"({"layer": "Nether"})", "T.layer: unknown layer"},
      {R"({"colour": 1})", "unknown key \"colour\""},
      {R"({"components": [)", "invalid JSON"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(engine().resources().AddTemplate("T", c.json, error), nullptr) << c.json;
    EXPECT_NE(error.find(c.expected), std::string::npos) << "error was: " << error;
    // A template added from text has no file, so its name in angle brackets stands at the very
    // start of the message.
    EXPECT_EQ(error.rfind("<T>", 0), 0u) << error;
  }
  std::string error;
  // This one is read from disk, so the message must name the file as well as the field.
  EXPECT_EQ(engine().resources().LoadTemplate("Props/Bad", error), nullptr);
  EXPECT_NE(error.find("Bad.template.json"), std::string::npos) << error;
  EXPECT_NE(error.find("Recorder.speed"), std::string::npos) << error;
}

// Asks for a scene load from Update and checks nothing changed yet.
class SceneLoader : public Component {
 public:
  void Update() override {
    Ref<GameObject> crate(engine().Find("Crate"));
    // During a frame, LoadScene accepts the request and returns true, but the old crate has to
    // stay alive until the frame ends. Otherwise objects could vanish while others are still being
    // updated.
    EXPECT_TRUE(engine().LoadScene("First"));
    EXPECT_TRUE(crate);
  }
};

TEST_F(LifecycleTest, SceneLoadReplacesObjectsButKeepsSurvivors) {
  GameObject& keeper = engine().CreateGameObject("Keeper");
  // Keeper has to outlive two loads, the direct one below and the one requested from within a
  // frame.
  engine().DontDestroyOnLoad(keeper);
  std::vector<std::string> loaded;
  engine().sceneLoaded.Add([&](const std::string& name) { loaded.push_back(name); });
  ASSERT_TRUE(engine().LoadScene("First"));
  EXPECT_EQ(engine().activeSceneName(), "First");
  GameObject* crate = engine().Find("Crate");
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(engine().FindGameObjectsWithTag("SpawnPoint").size(), 2u);
  // Both loads bring an object named "Crate", so a search by name cannot tell old from new. The
  // Ref follows the first one only and must read as gone after the second load.
  Ref<GameObject> crateRef(crate);
  // Requested during a frame, the load happens at its end.
  engine().CreateGameObject("loader").AddComponent<SceneLoader>();
  engine().Tick(0.02f);
  EXPECT_FALSE(crateRef);
  EXPECT_NE(engine().Find("Crate"), nullptr);
  EXPECT_NE(engine().Find("Keeper"), nullptr);
  // One entry for each load that took place; the deferred one is reported by the time Tick
  // returns.
  EXPECT_EQ(loaded, (std::vector<std::string>{"First", "First"}));
  EXPECT_FALSE(engine().LoadScene("Missing"));
}

TEST_F(LifecycleTest, FindObjectOfTypeSkipsInactiveUnlessAsked) {
  GameObject& off = engine().CreateGameObject("off");
  off.AddComponent<Recorder>();
  // The recorder has already woken, so what hides it from the search is the inactive state of its
  // object, not a missing Awake.
  off.SetActive(false);
  EXPECT_EQ(engine().FindObjectOfType<Recorder>(), nullptr);
  EXPECT_NE(engine().FindObjectOfType<Recorder>(true), nullptr);
  GameObject& on = engine().CreateGameObject("on");
  auto& r = on.AddComponent<Recorder>();
  EXPECT_EQ(engine().FindObjectOfType<Recorder>(), &r);
  EXPECT_EQ(engine().FindObjectsOfType<Recorder>(true).size(), 2u);
}

}  // namespace

namespace {

// Not derived from Component, so finding it takes a cast from the component to an unrelated base.
struct ITakesDamage {
  virtual ~ITakesDamage() = default;
  virtual int Health() const = 0;
};
class Plain : public Component {};
class Target : public Component, public ITakesDamage {
 public:
  int Health() const override { return 7; }
};
// Gets the interface only through Target, so a lookup must see through two levels of inheritance.
class Armoured : public Target {};

TEST_F(LifecycleTest, LookupsByBaseAndInterfaceFindDerivedComponentsEveryTime) {
  GameObject& a = engine().CreateGameObject("a");
  a.AddComponent<Plain>();
  a.AddComponent<Armoured>();
  GameObject& b = engine().CreateGameObject("b");
  b.AddComponent<Plain>();
  // Asked twice: the second answer comes from the remembered cast.
  for (int round = 0; round < 2; ++round) {
    ASSERT_NE(a.GetComponent<ITakesDamage>(), nullptr);
    EXPECT_EQ(a.GetComponent<ITakesDamage>()->Health(), 7);
    // Both lookups must give the same component, whether asked for by its base or by its exact
    // type.
    EXPECT_EQ(a.GetComponent<Target>(), a.GetComponent<Armoured>());
    // Plain matches neither type. The repeat in the second round checks that a failed cast is
    // remembered as a failure and not mistaken for a match.
    EXPECT_EQ(b.GetComponent<ITakesDamage>(), nullptr);
    EXPECT_EQ(b.GetComponent<Target>(), nullptr);
    EXPECT_EQ(engine().FindObjectsOfType<ITakesDamage>().size(), 1u);
  }
}

}  // namespace

namespace {

// Counts the recorders below it when it wakes.
class ChildCounter : public Component {
 public:
  size_t seen = 0;
  // The count is taken inside Awake, so it shows which children already pass as active at that
  // moment. GetComponentsInChildren leaves inactive ones out unless told otherwise.
  void Awake() override { seen = gameObject().GetComponentsInChildren<Recorder>().size(); }
};

TEST_F(LifecycleTest, AnAwakeSeesTheActiveChildrenOfItsNewlyActiveHierarchy) {
  GameObject& root = engine().CreateGameObject("root");
  // Switched off while the hierarchy is built, so that root and its children become active
  // together in one call and not one by one.
  root.SetActive(false);
  auto& counter = root.AddComponent<ChildCounter>();
  for (const char* name : {"a", "b"}) {
    GameObject& child = engine().CreateGameObject(name);
    child.transform().SetParent(&root.transform());
    child.AddComponent<Recorder>();
  }
  GameObject& off = engine().CreateGameObject("off");
  off.transform().SetParent(&root.transform());
  // Off in its own right, so it stays inactive when root is switched on and must not be counted.
  off.SetActive(false);
  off.AddComponent<Recorder>();
  root.SetActive(true);
  // Two of the three recorders count. If the children became active only after root's Awake had
  // run, the counter would have seen none.
  EXPECT_EQ(counter.seen, 2u);
  // Copies wake the same way.
  GameObject* copy = engine().Instantiate(root);
  EXPECT_EQ(copy->GetComponent<ChildCounter>()->seen, 2u);
}

}  // namespace
