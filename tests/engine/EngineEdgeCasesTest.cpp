// Edge cases of the frame loop: hooks that destroy, add or load while the
// engine walks its lists, routines stopped in awkward places, copies of
// records holding references, and scenes whose objects look for each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "EngineFixture.h"
#include "platform/engine/Reflect.h"

using namespace platform::engine;
using platform::core::Approximately;
using platform::core::Quaternion;
using platform::core::Vector3;

namespace edge {

// Counts its hooks and runs an optional action in each. Actions are set while
// the object is inactive, so they are in place before Awake.
class Probe : public Component {
 public:
  using Action = std::function<void(Probe&)>;
  // Each action receives the probe it runs on, so a lambda can reach the object without capturing
  // it. An empty action means the hook is merely counted.
  Action onAwake, onEnable, onStart, onFixedUpdate, onUpdate, onDisable, onDestroy;
  // A count goes up before the action of its hook runs, so an action that reads it sees the
  // current call included: during the first OnDestroy, destroys is already 1.
  int awakes = 0, enables = 0, starts = 0, fixedUpdates = 0, updates = 0, disables = 0, destroys = 0;

  void Awake() override { Run(++awakes, onAwake); }
  void OnEnable() override { Run(++enables, onEnable); }
  void Start() override { Run(++starts, onStart); }
  void FixedUpdate() override { Run(++fixedUpdates, onFixedUpdate); }
  void Update() override { Run(++updates, onUpdate); }
  void OnDisable() override { Run(++disables, onDisable); }
  void OnDestroy() override { Run(++destroys, onDestroy); }

 private:
  // The unnamed int exists so that the callers can write the increment as an argument, which is
  // evaluated before the body starts. A hook without an action returns at once and has still been
  // counted.
  void Run(int, Action& action) {
    if (!action) return;
    // The callable moves to the stack because the action may destroy this probe, and the member
    // would then be freed, captures included, while its own code is running.
    Action once = std::move(action);  // each action runs once
    // A moved-from std::function holds an unspecified value, so it is emptied explicitly. Doing
    // that before the call also lets an action install a successor for the same hook without
    // having it wiped afterwards.
    action = nullptr;
    // Nothing may follow this call that touches a member, since the probe may no longer exist when
    // it returns.
    once(*this);
  }
};

enum class Mode { Still, Spin, Drift };

// A record with references at two depths, a plain one and a list, so that copying and path lookup
// have to descend into records and into lists of records.
struct Slot {
  std::string name;
  Ref<GameObject> point;
  std::vector<Ref<Transform>> marks;
};

// Holds every kind of reference a file can carry.
class Linker : public Component {
 public:
  Ref<GameObject> target;
  std::vector<Ref<GameObject>> targets;
  Ref<Probe> probe;
  // Holds components of differing types, so a path alone may be ambiguous here, unlike in probe,
  // where the field's type settles which component is meant.
  std::vector<Ref<Component>> behaviours;
  Mode mode = Mode::Still;
  Slot slot;
  std::vector<Slot> slots;
  // Stays at -1 until Awake has run, which keeps "never woke" apart from "woke and found none".
  // The count includes this component itself.
  int awakeFound = -1;  // objects of the scene this one saw when it woke
  void Awake() override {
    awakeFound = static_cast<int>(engine().FindObjectsOfType<Linker>().size());
  }
};

// Asks for the scene named in `next` as soon as it wakes.
class SceneHop : public Component {
 public:
  std::string next;
  void Awake() override {
    // During a scene load this request cannot take effect on the spot, because the scene that
    // contains this component is still being woken. The empty check lets a component without a
    // next scene stay passive.
    if (!next.empty()) engine().LoadScene(next);
  }
};

// Asks for a scene when it is destroyed.
class LoadOnDestroy : public Component {
 public:
  std::string next;
  void OnDestroy() override {
    // May run while a scene is being replaced, during a frame or between frames. With an empty
    // name the component is destroyed without asking for anything.
    if (!next.empty()) engine().LoadScene(next);
  }
};

class EdgeData : public DataAsset {
 public:
  float weight = 1;
  Mode mode = Mode::Still;
  std::vector<Slot> slots;
};

// Destroys its own object at once when it wakes, or when it is enabled.
class EraserOnAwake : public Component {
 public:
  // The call frees this component along with its object, so it has to be the last thing the hook
  // does.
  void Awake() override { engine().DestroyImmediate(&gameObject()); }
};
class EraserOnEnable : public Component {
 public:
  void OnEnable() override { engine().DestroyImmediate(&gameObject()); }
};

// An empty body registers the type without any fields: files can name it as a component type, but
// cannot set its counters or actions.
SANDBOX_COMPONENT(Probe) {}
SANDBOX_COMPONENT(EraserOnAwake) {}
SANDBOX_COMPONENT(EraserOnEnable) {}
// Registering the record lets Linker and EdgeData use it as a field or list element. Its name
// shows up in messages such as: unknown field "nmae" of Slot.
SANDBOX_RECORD(Slot) {
  t.Field("name", &Slot::name);
  t.Field("point", &Slot::point);
  t.Field("marks", &Slot::marks);
}
SANDBOX_COMPONENT(Linker) {
  t.Field("target", &Linker::target);
  t.Field("targets", &Linker::targets);
  t.Field("probe", &Linker::probe);
  t.Field("behaviours", &Linker::behaviours);
  t.Field("mode", &Linker::mode);
  t.Field("slot", &Linker::slot);
  t.Field("slots", &Linker::slots);
}
SANDBOX_COMPONENT(SceneHop) { t.Field("next", &SceneHop::next); }
SANDBOX_COMPONENT(LoadOnDestroy) { t.Field("next", &LoadOnDestroy::next); }
SANDBOX_DATA_ASSET(EdgeData) {
  // Positive makes loading refuse zero and below, so a file with weight -1 fails with "must be
  // greater than 0". The default of 1 satisfies the rule when the file leaves the field out.
  t.Field("weight", &EdgeData::weight).Positive();
  t.Field("mode", &EdgeData::mode);
  t.Field("slots", &EdgeData::slots);
}

}  // namespace edge

// The texts follow the order of the enumerators, so "Drift" reads as Mode::Drift. A text outside
// this list, or a number such as 7, is a load error.
SANDBOX_ENUM(edge::Mode, "Still", "Spin", "Drift");

namespace edge {
namespace {

// Supplies the two starting points of these tests: sleeping probes in the shared engine for hook
// order, and a separate engine over freshly written files for loading.
class EngineEdgeCasesTest : public EngineTest {
 protected:
  // An inactive object with a probe, to be given actions and then activated.
  Probe& Dormant(const std::string& name, GameObject* parent = nullptr) {
    GameObject& go = engine().CreateGameObject(name);
    if (parent) go.transform().SetParent(&parent->transform());
    // Deactivation has to come before AddComponent. On an active object Awake would run inside
    // AddComponent, before the test had a chance to set an action.
    go.SetActive(false);
    return go.AddComponent<Probe>();
  }

  // An engine on a private assets folder holding the given files.
  std::unique_ptr<Engine> EngineWithAssets(const std::vector<std::pair<std::string, std::string>>& files) {
    // Names may contain folders, such as "Scenes/Boot.scene.json", hence the parent folder is
    // created for each file. The files are written before the engine is made.
    std::filesystem::path assets = dataDir_ / "files";
    for (const auto& [name, text] : files) {
      std::filesystem::create_directories((assets / name).parent_path());
      // The temporary stream is closed at the end of the statement, so the text has been flushed
      // to disk before an engine reads it.
      std::ofstream(assets / name) << text;
    }
    return MakeEngine("withAssets", assets);
  }
};

// --- destruction at once, from inside hooks ------------------------------------------

TEST_F(EngineEdgeCasesTest, DestroyImmediateInsideFrameHooksSkipsNoOneAndRunsNoOneTwice) {
  // Activation order gives the list order a, b, c, with d appended later. The first removal hits
  // the neighbour right after the running probe, the second one the far end of the list.
  Probe& a = Dormant("a");
  Probe& b = Dormant("b");
  Probe& c = Dormant("c");
  for (Probe* p : {&a, &b, &c}) p->gameObject().SetActive(true);
  Frames(1);
  GameObject* victim = &b.gameObject();
  // Removing b shifts c into its place while the engine stands at a. Had c been skipped its count
  // would stay at 1, and had it run twice it would be 3; two frames must give 2.
  a.onFixedUpdate = [&](Probe&) { engine().DestroyImmediate(victim); };
  Frames(1);
  EXPECT_EQ(c.fixedUpdates, 2);
  EXPECT_EQ(c.updates, 2);

  Probe& d = Dormant("d");
  d.gameObject().SetActive(true);
  Frames(1);
  // The variable is reused because b is gone by now. The new lambda captures it by reference and
  // reads it when it runs, by which time it points at d.
  victim = &d.gameObject();
  a.onUpdate = [&](Probe&) { engine().DestroyImmediate(victim); };
  Frames(1);
  // Four frames have run in total, with one fixed step and one Update in each, so the survivors
  // stand at 4 in both counts.
  EXPECT_EQ(c.updates, 4);
  EXPECT_EQ(c.fixedUpdates, 4);
  EXPECT_EQ(a.updates, 4);
}

TEST_F(EngineEdgeCasesTest, AStartThatDestroysItsOwnObjectAtOnceLeavesTheOtherStartsAlone) {
  Probe& first = Dormant("first");
  GameObject& go = first.gameObject();
  go.AddComponent<Probe>();  // a second component on the doomed object, also waiting to start
  Probe& other = Dormant("other");
  first.onStart = [&](Probe& self) { engine().DestroyImmediate(&self.gameObject()); };
  // Taken before activation because first and go both dangle once the Start has run; a Ref turns
  // false when its object is destroyed.
  Ref<GameObject> ref(&go);
  go.SetActive(true);
  other.gameObject().SetActive(true);
  Frames(2);
  EXPECT_FALSE(ref);
  EXPECT_EQ(other.starts, 1);
  // The Start and the first Update fall in the same frame, so two frames give one Start and two
  // Updates.
  EXPECT_EQ(other.updates, 2);
}

TEST_F(EngineEdgeCasesTest, DestroyImmediateInsideAwakeOfANewlyActiveHierarchy) {
  {
    // The parent wakes first and removes its child before the child's turn.
    Probe& parent = Dormant("parent");
    Probe& child = Dormant("child", &parent.gameObject());
    // This sets the child's own flag while its parent is still inactive, so no hook runs yet. The
    // later activation of the parent is what wakes both.
    child.gameObject().SetActive(true);
    Ref<Probe> childRef(&child);
    Ref<Transform> childTransform(&child.transform());
    parent.onAwake = [&](Probe& self) { engine().DestroyImmediate(&self.transform().GetChild(0)->gameObject()); };
    parent.gameObject().SetActive(true);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(childTransform);
    // Losing a child in the middle of its own Awake must not cut the parent's activation short:
    // its OnEnable still follows.
    EXPECT_EQ(parent.enables, 1);
    EXPECT_EQ(parent.transform().childCount(), 0);
  }
  {
    // An object that removes itself while it wakes, with a second component and a child.
    Probe& self = Dormant("self");
    self.gameObject().AddComponent<Probe>();
    Dormant("below", &self.gameObject()).gameObject().SetActive(true);
    Ref<GameObject> ref(&self.gameObject());
    self.onAwake = [&](Probe& p) { engine().DestroyImmediate(&p.gameObject()); };
    // The object is freed inside this call, so self is unusable afterwards and the checks go
    // through the Ref and a lookup by name.
    ref->SetActive(true);
    EXPECT_FALSE(ref);
    EXPECT_EQ(engine().Find("below"), nullptr);
  }
  {
    // Added to an active object: its Awake runs inside AddComponent.
    GameObject& go = engine().CreateGameObject("added");
    Ref<GameObject> ref(&go);
    struct Eraser : Component {
      void Awake() override { engine().DestroyImmediate(&gameObject()); }
    };
    // The returned reference is deliberately dropped, because the component it would name has
    // already been destroyed by its own Awake.
    go.AddComponent<Eraser>();
    EXPECT_FALSE(ref);
  }
  // Running frames afterwards makes the engine walk its lists again, where an entry left over from
  // one of the three blocks would be used after it was freed.
  Frames(2);
}

// Starts run in the order the components were enabled (an OnEnable that
// enables another comes first); a DestroyImmediate from an OnEnable takes the
// freed components off that queue and leaves the others in it, in order.
TEST_F(EngineEdgeCasesTest, ADestroyImmediateFromOnEnableLeavesTheQueuedStartsInOrder) {
  std::vector<std::string> started;
  // Names are copied into the list at the time of the Start, so the order can be checked without
  // keeping pointers to probes that may be destroyed.
  auto note = [&started](Probe& p) { started.push_back(p.name()); };
  Probe& first = Dormant("first");
  Probe& nested = Dormant("nested");  // awake but disabled; first's OnEnable enables it
  // Disabled before activation, so the object wakes without an OnEnable and without a place in the
  // start queue. Its place comes later, from the OnEnable of first.
  nested.SetEnabled(false);
  nested.gameObject().SetActive(true);
  Probe& waiting = Dormant("waiting");  // queued, then destroyed by a later OnEnable
  Probe& self = Dormant("self");        // destroys itself from its OnEnable
  Probe& killer = Dormant("killer");
  Probe& last = Dormant("last");
  for (Probe* p : {&first, &nested, &waiting, &self, &killer, &last}) p->onStart = note;
  first.onEnable = [&nested](Probe&) { nested.SetEnabled(true); };
  self.onEnable = [this](Probe& p) { engine().DestroyImmediate(&p.gameObject()); };
  GameObject* waitingObject = &waiting.gameObject();
  killer.onEnable = [this, waitingObject](Probe&) { engine().DestroyImmediate(waitingObject); };
  Ref<GameObject> selfRef(&self.gameObject()), waitingRef(waitingObject);
  // The queue builds up as first, nested, waiting, killer, last. The self object drops out during
  // its own activation, and killer then takes out waiting, which leaves first, nested, killer,
  // last. Nested is absent here because its object is already active.
  std::vector<GameObject*> order{&first.gameObject(), waitingObject, &self.gameObject(), &killer.gameObject(),
                                 &last.gameObject()};
  for (GameObject* go : order) go->SetActive(true);
  EXPECT_FALSE(selfRef);
  EXPECT_FALSE(waitingRef);
  Frames(2);
  EXPECT_EQ(started, (std::vector<std::string>{"first", "nested", "killer", "last"}));
  for (Probe* p : {&first, &nested, &killer, &last}) {
    EXPECT_EQ(p->starts, 1) << p->name();
    EXPECT_EQ(p->updates, 2) << p->name();
  }
  // Six objects were made and two destroyed themselves or were destroyed, which leaves four.
  EXPECT_EQ(engine().objectCount(), 4u);
}

// Every way a component gets enabled, with an OnEnable that frees what the
// engine is walking at the time.
TEST_F(EngineEdgeCasesTest, ADestroyImmediateFromOnEnableFreesNothingTheEngineStillWalks) {
  {
    // The root's OnEnable removes a child still waiting for its hooks.
    Probe& root = Dormant("root");
    Probe& child = Dormant("child", &root.gameObject());
    child.gameObject().SetActive(true);
    Ref<GameObject> childRef(&child.gameObject());
    root.onEnable = [this, &child](Probe&) { engine().DestroyImmediate(&child.gameObject()); };
    root.gameObject().SetActive(true);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(root.transform().childCount(), 0);
    Frames(1);
    EXPECT_EQ(root.starts, 1);
    // Each block cleans up after itself, because the next ones compare objectCount with zero.
    engine().DestroyImmediate(&root.gameObject());
  }
  {
    // A child's OnEnable removes the hierarchy being woken, with a second
    // component on the child and a sibling after it.
    Probe& root = Dormant("root");
    Probe& child = Dormant("child", &root.gameObject());
    child.gameObject().AddComponent<Probe>();
    Dormant("sibling", &root.gameObject()).gameObject().SetActive(true);
    child.gameObject().SetActive(true);
    Ref<GameObject> rootRef(&root.gameObject());
    // The root is looked up from the child's side, so the whole hierarchy disappears while the
    // engine is still inside the activation that started at its top.
    child.onEnable = [this](Probe& p) { engine().DestroyImmediate(&p.transform().root().gameObject()); };
    root.gameObject().SetActive(true);
    EXPECT_FALSE(rootRef);
    EXPECT_EQ(engine().objectCount(), 0u);
    Frames(1);
  }
  {
    // Enabled from Update: the OnEnable removes an object further down the Update list.
    Probe& a = Dormant("a");
    Probe& b = Dormant("b");
    Probe& c = Dormant("c");
    Probe& d = Dormant("d");
    for (Probe* p : {&a, &b, &c, &d}) p->gameObject().SetActive(true);
    // Disabled before the first frame, so b has had an OnEnable but no Start. Its action is set
    // after that frame and therefore fires on the second enabling.
    b.SetEnabled(false);
    Frames(1);
    GameObject* victim = &c.gameObject();
    a.onUpdate = [&b](Probe&) { b.SetEnabled(true); };
    b.onEnable = [this, victim](Probe&) { engine().DestroyImmediate(victim); };
    Frames(1);
    // The second frame goes from a's Update into b's OnEnable, which removes c from the list being
    // walked. The probe behind c must neither lose its turn nor get two.
    EXPECT_EQ(d.updates, 2);
    EXPECT_EQ(a.updates, 2);
    Frames(1);
    EXPECT_EQ(b.starts, 1);
    // Enabled in the middle of the second frame's Update pass, b is not part of that pass. It
    // starts and updates in the third frame, hence one Update and not two.
    EXPECT_EQ(b.updates, 1);
    for (Probe* p : {&a, &b, &d}) engine().DestroyImmediate(&p->gameObject());
  }
  // A copy that removes itself while it wakes is not handed back.
  for (const char* type : {"EraserOnAwake", "EraserOnEnable"}) {
    SCOPED_TRACE(type);
    std::string error;
    // Adding the template succeeds although its component destroys its object on waking, which
    // shows that the prototype's hooks are not run. They run on the copy made below.
    ASSERT_NE(engine().resources().AddTemplate(type, std::string(R"({"components": [{"type": ")") + type + R"("}]})",
                                               error),
              nullptr)
        << error;
    EXPECT_EQ(engine().Instantiate(type, Vector3(1, 2, 3), Quaternion::identity()), nullptr);
    // The prototype still exists at this point, but it is not counted among the engine's objects.
    EXPECT_EQ(engine().objectCount(), 0u);
    Frames(1);
  }
}

// Each case arms one hook of a parent and child pair, then destroys the parent the ordinary way.
// Whatever the hook does during the teardown, both objects must be gone after one frame and
// nothing may be left for the next case.
TEST_F(EngineEdgeCasesTest, HooksOfADyingHierarchyMayDestroyAtOnceOrAddComponents) {
  struct Case {
    const char* what;
    // Sets the interfering action on one of the two probes. It has to run before the counting
    // wrappers are put on, since they enclose whatever action they find.
    std::function<void(Probe& parent, Probe& child)> arm;
  } cases[] = {
      {"parent's OnDestroy destroys the child at once",
       [this](Probe& parent, Probe& child) {
         parent.onDestroy = [this, &child](Probe&) { engine().DestroyImmediate(&child.gameObject()); };
       }},
      {"parent's OnDisable destroys the child at once",
       [this](Probe& parent, Probe& child) {
         parent.onDisable = [this, &child](Probe&) { engine().DestroyImmediate(&child.gameObject()); };
       }},
      {"child's OnDestroy destroys the parent at once",
       [this](Probe& parent, Probe& child) {
         child.onDestroy = [this, &parent](Probe&) { engine().DestroyImmediate(&parent.gameObject()); };
       }},
      {"parent's OnDisable adds a component to itself",
       [](Probe& parent, Probe&) { parent.onDisable = [](Probe& p) { p.gameObject().AddComponent<Probe>(); }; }},
      {"child's OnDestroy adds a component to itself",
       [](Probe&, Probe& child) { child.onDestroy = [](Probe& p) { p.gameObject().AddComponent<Probe>(); }; }},
      {"parent's OnDestroy moves the child to the scene root",
       [](Probe& parent, Probe& child) {
         // Moving the child out at this stage comes too late to save it: the teardown has begun,
         // and the child is still expected to be destroyed in the same frame.
         parent.onDestroy = [&child](Probe&) { child.transform().SetParent(nullptr); };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Probe& parent = Dormant("parent");
    Probe& child = Dormant("child", &parent.gameObject());
    child.gameObject().SetActive(true);
    parent.gameObject().SetActive(true);
    Frames(1);
    // Counts are read through copies, before the action: the probes are freed during the frame.
    int parentDestroys = 0, childDestroys = 0, parentDisables = 0, childDisables = 0;
    c.arm(parent, child);
    // Builds an action that copies a counter to a local and then runs the armed action, if there
    // is one. The member pointer picks the counter, and inner is held by value because the field
    // it came from is overwritten by the result.
    auto keep = [](int& out, Probe::Action inner, int Probe::*count) {
      return [&out, inner, count](Probe& p) {
        // The copy is made first because inner may free the probe, after which its counter can no
        // longer be read.
        out = p.*count;
        if (inner) inner(p);
      };
    };
    parent.onDestroy = keep(parentDestroys, parent.onDestroy, &Probe::destroys);
    child.onDestroy = keep(childDestroys, child.onDestroy, &Probe::destroys);
    parent.onDisable = keep(parentDisables, parent.onDisable, &Probe::disables);
    child.onDisable = keep(childDisables, child.onDisable, &Probe::disables);
    Ref<GameObject> parentRef(&parent.gameObject()), childRef(&child.gameObject());
    // Destroy only marks the object here; the hooks run during the frame that follows, so the
    // references are tested after it.
    engine().Destroy(&parent.gameObject());
    Frames(1);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(parentDestroys, 1);
    EXPECT_EQ(childDestroys, 1);
    EXPECT_EQ(parentDisables, 1);
    EXPECT_EQ(childDisables, 1);
    EXPECT_EQ(engine().objectCount(), 0u);
    EXPECT_EQ(engine().Find("child"), nullptr);
    // One more frame with an empty scene would reach any component that a dying object had added
    // and the engine had kept in a list.
    Frames(1);
  }
}

// Being doomed is read through the ancestors: a request on the top object shows at once on its
// descendants and their components, before anything is actually destroyed.
TEST_F(EngineEdgeCasesTest, ChildrenOfAnObjectAskedToGoAreGoingToo) {
  Probe& parent = Dormant("parent");
  Probe& child = Dormant("child", &parent.gameObject());
  Probe& grandchild = Dormant("grandchild", &child.gameObject());
  // From the bottom up, the first two calls only set the objects' own flags, because a parent is
  // still inactive. The whole chain wakes with the last call.
  for (Probe* p : {&grandchild, &child, &parent}) p->gameObject().SetActive(true);
  GameObject& kept = engine().CreateGameObject("kept");
  kept.transform().SetParent(&child.transform());
  engine().Destroy(&parent.gameObject());
  EXPECT_TRUE(parent.gameObject().isDestroying());
  EXPECT_TRUE(grandchild.gameObject().isDestroying());
  EXPECT_TRUE(grandchild.isDestroying());
  // Taken out of the doomed hierarchy before the end of the frame, it stays.
  kept.transform().SetParent(nullptr);
  // No request was made for kept itself. Its doomed state came from its ancestors, so leaving them
  // clears it.
  EXPECT_FALSE(kept.isDestroying());
  Ref<GameObject> keptRef(&kept);
  Frames(1);
  EXPECT_TRUE(keptRef);
  EXPECT_EQ(engine().objectCount(), 1u);
}

// --- routines --------------------------------------------------------------------------

// Counts live instances, to see that a stopped routine's locals are released.
struct Tracked {
  // Shared by all the tests in the process, so a routine that was not released in one test would
  // upset the numbers in the next.
  static inline int alive = 0;
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
};

// Routines that write their progress to a log, so a test can compare the exact order of steps.
// StartRoutine runs a routine up to its first wait before it returns, which is why some entries
// appear without a frame having run.
class Chain : public Component {
 public:
  std::vector<std::string> log;
  // The caller has to store the handle after StartRoutine returns. A routine that reads it must
  // therefore wait at least once first.
  RoutineHandle self = 0;
  std::function<bool()> deepest;  // true: the owner is gone, end here

  Routine Outer() {
    log.push_back("outer");
    co_await Middle();
    log.push_back("outer done");
  }
  Routine Middle() {
    // Lives in the routine's own frame for as long as that is suspended. Middle and Inner have one
    // each and Outer has none, so a suspended chain shows as 2.
    Tracked t;
    log.push_back("middle");
    co_await Inner();
    log.push_back("middle done");
  }
  Routine Inner() {
    Tracked t;
    log.push_back("inner");
    co_await WaitFrames(2);
    // The hook is copied out of the component because calling it may free the component, member
    // included. When it returns true the log is gone as well, so the routine must end without
    // another entry.
    if (auto hook = deepest; hook && hook()) co_return;
    log.push_back("inner done");
    co_await NextFrame();
    log.push_back("inner end");
  }
  Routine Ticker() {
    for (;;) {
      log.push_back("tick");
      co_await NextFrame();
    }
  }
  Routine StartsAnotherThenStopsItself() {
    co_await NextFrame();
    StartRoutine(Ticker());
    // Stopping the running routine does not cut it off here. It carries on to its next wait and is
    // not resumed from there, while the ticker it started goes on.
    StopRoutine(self);
    log.push_back("after stop");
    co_await NextFrame();
    log.push_back("resumed after stop");
  }
  Routine StartsOneThatStopsAll() {
    co_await NextFrame();
    StartRoutine(StopsAll());
    log.push_back("after start");
    co_await NextFrame();
    log.push_back("resumed after start");
  }
  Routine StopsAll() {
    // At this moment both this routine and the one that started it are in the middle of running,
    // so the stop can take hold only at their next waits.
    StopAllRoutines();
    log.push_back("stopped all");
    co_await NextFrame();
    log.push_back("resumed after stopping all");
  }
  Routine Throwing() {
    log.push_back("waiting");
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which cannot serve as a condition.
    co_await WaitUntil([]() -> bool { throw std::runtime_error("condition broke"); });
    log.push_back("resumed after throw");
  }
};

TEST_F(EngineEdgeCasesTest, NestedRoutinesThreeDeepRunInOrderAndStopAsOne) {
  GameObject& go = engine().CreateGameObject("chain");
  auto& chain = go.AddComponent<Chain>();
  chain.StartRoutine(chain.Outer());
  EXPECT_EQ(chain.log, (std::vector<std::string>{"outer", "middle", "inner"}));
  EXPECT_EQ(Tracked::alive, 2);
  Frames(2);
  EXPECT_EQ(chain.log.back(), "inner done");
  // Inner ends in this frame, and Middle and Outer finish in the same one: returning from a nested
  // routine costs no extra frame.
  Frames(1);
  EXPECT_EQ(chain.log, (std::vector<std::string>{"outer", "middle", "inner", "inner done", "inner end",
                                                 "middle done", "outer done"}));
  EXPECT_EQ(Tracked::alive, 0);

  // Stopped while the innermost one waits: every level is released.
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    RoutineHandle h = chain.StartRoutine(chain.Outer());
    // One frame into a wait of two, the chain is still suspended at its innermost level with both
    // locals alive.
    Frames(1);
    EXPECT_EQ(Tracked::alive, 2);
    if (how == 0) chain.StopRoutine(h);
    if (how == 1) chain.StopAllRoutines();
    if (how == 2) {
      go.SetActive(false);
      // Switching the object back on does not bring the routine back; the count is taken after
      // both calls and must be 0.
      go.SetActive(true);
    }
    EXPECT_EQ(Tracked::alive, 0);
  }
}

TEST_F(EngineEdgeCasesTest, ARoutineWhoseOwnerIsDestroyedFromTheInnermostLevelEnds) {
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate);
    GameObject& go = engine().CreateGameObject("chain");
    auto& chain = go.AddComponent<Chain>();
    Ref<GameObject> ref(&go);
    std::vector<std::string> seen;
    chain.deepest = [&, immediate] {
      // Copied before the destruction because the log belongs to the component. It holds outer,
      // middle and inner at this point, hence the size of 3 below.
      seen = chain.log;
      if (immediate) engine().DestroyImmediate(&go);
      else engine().Destroy(&go);
      // After DestroyImmediate the routine has to end at once. After a plain Destroy the component
      // lives until the end of the frame, so Inner may still log "inner done" and wait, and is
      // never resumed.
      return immediate;
    };
    chain.StartRoutine(chain.Outer());
    // The hook runs in the second frame. The remaining two would resume the chain if it had
    // outlived its owner.
    Frames(4);
    EXPECT_FALSE(ref);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(Tracked::alive, 0);
  }
}

TEST_F(EngineEdgeCasesTest, ARoutineThatStartsAnotherAndStopsItselfRunsToItsNextWaitOnly) {
  auto& chain = engine().CreateGameObject("chain").AddComponent<Chain>();
  chain.self = chain.StartRoutine(chain.StartsAnotherThenStopsItself());
  Frames(4);
  // In the first frame the new ticker logs a tick as soon as it is started, then the starter logs
  // "after stop". Frames two to four add one tick each, and "resumed after stop" never appears.
  EXPECT_EQ(chain.log, (std::vector<std::string>{"tick", "after stop", "tick", "tick", "tick"}));
}

TEST_F(EngineEdgeCasesTest, ARoutineStartedFromAnotherThatStopsAllStopsBothAtTheirNextWait) {
  auto& chain = engine().CreateGameObject("chain").AddComponent<Chain>();
  chain.StartRoutine(chain.StartsOneThatStopsAll());
  Frames(3);
  // The inner routine runs to its first wait inside StartRoutine, so its entry precedes "after
  // start". The two further frames add nothing, as both routines have been stopped.
  EXPECT_EQ(chain.log, (std::vector<std::string>{"stopped all", "after start"}));
}

TEST_F(EngineEdgeCasesTest, AWaitConditionThatThrowsEndsThatRoutineOnly) {
  auto& chain = engine().CreateGameObject("chain").AddComponent<Chain>();
  chain.StartRoutine(chain.Throwing());
  chain.StartRoutine(chain.Ticker());
  EXPECT_NO_THROW(Frames(3));
  // One tick comes from starting the routine and three from the frames, so the neighbour of the
  // failing routine did not miss a turn.
  EXPECT_EQ(std::count(chain.log.begin(), chain.log.end(), "tick"), 4);
  EXPECT_EQ(std::count(chain.log.begin(), chain.log.end(), "resumed after throw"), 0);
  // The exception does not leave the frame loop; its text ends up in the log as an error.
  EXPECT_TRUE(log_->Contains("condition broke", platform::core::LogLevel::Error));
}

// --- copies ----------------------------------------------------------------------------

TEST_F(EngineEdgeCasesTest, ReferencesInsideRecordsFollowTheCopy) {
  std::string error;
  GameObject* prototype = engine().resources().AddTemplate("Rig", R"({
    "components": [{"type": "Linker",
      "slot": {"name": "one", "point": "Arm", "marks": ["Arm", "."]},
      "slots": [{"name": "two", "point": "Arm/Hand", "marks": ["Arm/Hand"]}]}],
    "children": [{"name": "Arm", "children": [{"name": "Hand"}]}]})", error);
  ASSERT_NE(prototype, nullptr) << error;
  // Paths in the template were resolved against the prototype's own objects. In the copy they have
  // to name the copy's counterparts, and the checks below compare with objects found under the
  // copy.
  GameObject* copy = engine().Instantiate("Rig", Vector3(1, 2, 3), Quaternion::identity());
  ASSERT_NE(copy, nullptr);
  auto* linker = copy->GetComponent<Linker>();
  GameObject* arm = &copy->transform().Find("Arm")->gameObject();
  GameObject* hand = &copy->transform().Find("Arm/Hand")->gameObject();
  EXPECT_EQ(linker->slot.point.get(), arm);
  ASSERT_EQ(linker->slot.marks.size(), 2u);
  EXPECT_EQ(linker->slot.marks[0].get(), &arm->transform());
  // The path "." names the object that carries the component, here the root of the copy.
  EXPECT_EQ(linker->slot.marks[1].get(), &copy->transform());
  ASSERT_EQ(linker->slots.size(), 1u);
  EXPECT_EQ(linker->slots[0].name, "two");
  EXPECT_EQ(linker->slots[0].point.get(), hand);
  EXPECT_EQ(linker->slots[0].marks[0].get(), &hand->transform());
}

TEST_F(EngineEdgeCasesTest, CopiesOfALiveObjectKeepInactiveChildrenAsleep) {
  Probe& root = Dormant("root");
  Probe& off = Dormant("off", &root.gameObject());
  Probe& on = Dormant("on", &root.gameObject());
  on.gameObject().SetActive(true);
  root.gameObject().SetActive(true);
  (void)off;
  // Copied from inside a physics step.
  GameObject* copy = nullptr;
  // Copies a live object, not a template, while the engine is walking its FixedUpdate list, so the
  // new probes are added in the middle of a step.
  root.onFixedUpdate = [&](Probe& p) { copy = engine().Instantiate(p.gameObject(), Vector3(0, 5, 0), Quaternion::identity()); };
  Frames(1);
  ASSERT_NE(copy, nullptr);
  auto* copyOff = copy->transform().Find("off")->gameObject().GetComponent<Probe>();
  auto* copyOn = copy->transform().Find("on")->gameObject().GetComponent<Probe>();
  EXPECT_FALSE(copyOff->gameObject().activeInHierarchy());
  EXPECT_EQ(copyOff->awakes, 0);
  // The source probe had already woken once. A result of 1 and not 2 shows that the copy's
  // counters began at zero and that its own Awake ran.
  EXPECT_EQ(copyOn->awakes, 1);
  // Made during the step, it starts before the frame's Update and has that Update.
  EXPECT_EQ(copyOn->starts, 1);
  EXPECT_EQ(copyOn->updates, 1);
  // The step that was running when the copy was made does not include it, and no later step has
  // followed yet.
  EXPECT_EQ(copyOn->fixedUpdates, 0);
}

// --- transforms ------------------------------------------------------------------------

TEST_F(EngineEdgeCasesTest, ReparentingUnderARotatedNonUniformParentKeepsTheWorldPoint) {
  GameObject& parent = engine().CreateGameObject("parent");
  parent.transform().SetPosition({1, 2, 3});
  parent.transform().SetRotation(Quaternion::Euler(0, 90, 0));
  parent.transform().SetLocalScale({2, 1, 4});
  GameObject& child = engine().CreateGameObject("child");
  child.transform().SetPosition({5, -1, 2});
  child.transform().SetRotation(Quaternion::Euler(0, 30, 0));
  // The offset from the parent is (4, -3, -1). Undoing the turn and the scale gives local x = 1 /
  // 2, y = -3 and z = 4 / 4, so the child is stored at (0.5, -3, 1) to stay at the same world
  // point.
  child.transform().SetParent(&parent.transform(), /*worldPositionStays=*/true);
  EXPECT_TRUE(Approximately(child.transform().position(), Vector3(5, -1, 2)));
  // The tolerance is wider because the angles pass through quaternions and are compared in
  // degrees.
  EXPECT_TRUE(Approximately(child.transform().eulerAngles(), Vector3(0, 30, 0), 1e-3f));
  // Local x of the parent points along world -z (turned about up) and is stretched twice.
  EXPECT_TRUE(Approximately(parent.transform().TransformPoint({1, 0, 0}), Vector3(1, 2, 1)));
  // A vector is scaled and turned but not moved: (0, 0, 1) becomes (0, 0, 4) and then (4, 0, 0),
  // without the parent's position.
  EXPECT_TRUE(Approximately(parent.transform().TransformVector({0, 0, 1}), Vector3(4, 0, 0)));
  EXPECT_TRUE(Approximately(parent.transform().InverseTransformPoint({1, 2, 1}), Vector3(1, 0, 0)));
  // A world position set on the child is read back unchanged.
  child.transform().SetPosition({-3, 7, 0.5f});
  EXPECT_TRUE(Approximately(child.transform().position(), Vector3(-3, 7, 0.5f)));
  // Without keeping the world pose the local numbers stay.
  GameObject& other = engine().CreateGameObject("other");
  other.transform().SetLocalPosition({1, 0, 0});
  other.transform().SetParent(&parent.transform(), /*worldPositionStays=*/false);
  EXPECT_TRUE(Approximately(other.transform().localPosition(), Vector3(1, 0, 0)));
  // The kept local point (1, 0, 0) now goes through the parent's transform, so the object moves in
  // the world to the same (1, 2, 1) as above.
  EXPECT_TRUE(Approximately(other.transform().position(), Vector3(1, 2, 1)));
}

TEST_F(EngineEdgeCasesTest, ReparentingUnderAnInactiveParentDisablesAndStopsRoutines) {
  GameObject& off = engine().CreateGameObject("off");
  off.SetActive(false);
  auto& chain = engine().CreateGameObject("chain").AddComponent<Chain>();
  chain.StartRoutine(chain.Ticker());
  chain.transform().SetParent(&off.transform());
  EXPECT_FALSE(chain.gameObject().activeInHierarchy());
  // Find passes over objects that are inactive through an ancestor, even though their own flag is
  // still on. That flag is also why leaving the parent is enough to make the object active again.
  EXPECT_EQ(engine().Find("chain"), nullptr);
  chain.transform().SetParent(nullptr);
  EXPECT_TRUE(chain.gameObject().activeInHierarchy());
  Frames(2);
  // The single entry is the tick logged by StartRoutine. Two frames with the object active again
  // add none.
  EXPECT_EQ(chain.log.size(), 1u);  // the routine ended with the deactivation
  EXPECT_EQ(engine().Find("chain"), &chain.gameObject());
}

// --- loading ---------------------------------------------------------------------------

TEST_F(EngineEdgeCasesTest, TemplateReferenceErrorsNameThePath) {
  // A message names the source, the object, the index and type of the component, and then the
  // field with list indexes. In the first case "." resolves and "Nowhere" does not, so the error
  // points at targets[1].
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"components": [{"type": "Linker", "targets": [".", "Nowhere"]}]})",
       "<T>: T/components[0]/Linker.targets[1]: no object at path \"Nowhere\""},
      {R"({"components": [{"type": "Linker", "probe": "."}]})",
       "<T>: T/components[0]/Linker.probe: object \"T\" has no such component"},
      {R"({"components": [{"type": "Linker", "mode": "Sideways"}]})",
       "<T>: T/components[0]/Linker.mode: unknown enum value \"Sideways\""},
      {R"({"components": [{"type": "Linker", "mode": 7}]})", "Linker.mode: enum value out of range: 7"},
      {R"({"components": [{"type": "Linker", "slots": [{"name": "a"}, {"nmae": "b"}]}]})",
       "<T>: T/components[0]/Linker.slots[1]: unknown field \"nmae\" of Slot"},
      {R"({"components": [{"type": "Linker", "slot": {"point": "Gone"}}]})",
       "<T>: T/components[0]/Linker.slot.point: no object at path \"Gone\""},
      {R"({"components": [{"type": "Linker", "slots": [{"marks": ["Gone"]}]}]})",
       "<T>: T/components[0]/Linker.slots[0].marks[0]: no object at path \"Gone\""},
      {R"({"components": [{"type": "Linker", "target": 3}]})", "Linker.target: expected an object path, got an integer"},
      {R"({"components": [{"type": "Linker", "behaviours": [".#Probe"]}]})",
       "<T>: T/components[0]/Linker.behaviours[0]: object \"T\" has no such component"},
      {R"({"components": [{"type": "Linker", "behaviours": [".#Nothing"]}]})",
       "Linker.behaviours[0]: no component type named \"Nothing\""},
  };
  for (const auto& c : cases) {
    std::string error;
    // The same name can be tried again for each case because a failed template is not kept.
    EXPECT_EQ(engine().resources().AddTemplate("T", c.json, error), nullptr) << c.json;
    // The expected text is searched for as a part of the message, so some cases leave out the
    // leading source and object path.
    EXPECT_NE(error.find(c.expected), std::string::npos) << "error was: " << error;
  }
}

// A list of behaviours may name several components of one object: "path#Type"
// picks each by its type, where a bare path gives the object's first.
TEST_F(EngineEdgeCasesTest, AComponentReferenceNamesItsTypeAfterAHash) {
  std::string error;
  GameObject* made = engine().resources().AddTemplate(
      "Picked",
      R"({"components": [{"type": "Probe"}, {"type": "Linker", "behaviours": [".", ".#Linker", "Part#Probe"]}],
          "children": [{"name": "Part", "components": [{"type": "Linker"}, {"type": "Probe"}]}]})",
      error);
  ASSERT_NE(made, nullptr) << error;
  GameObject* copy = engine().Instantiate("Picked", Vector3(), Quaternion::identity());
  ASSERT_NE(copy, nullptr);
  auto& linker = *copy->GetComponent<Linker>();
  ASSERT_EQ(linker.behaviours.size(), 3u);
  // A bare path takes the first component in file order, which on this object is the Probe.
  EXPECT_EQ(linker.behaviours[0].get(), copy->GetComponent<Probe>());
  EXPECT_EQ(linker.behaviours[1].get(), &linker);
  // On Part the Linker comes first, so a bare "Part" would have given that one. The type after the
  // hash is what reaches the second component.
  EXPECT_EQ(linker.behaviours[2].get(), copy->transform().Find("Part")->gameObject().GetComponent<Probe>());
}

TEST_F(EngineEdgeCasesTest, ATemplateThatFailsToReplaceAnotherLeavesTheFormerOne) {
  std::string error;
  GameObject* first = engine().resources().AddTemplate("Made", R"({"children": [{"name": "Part"}]})", error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(engine().resources().AddTemplate("Made", R"({"children": 3})", error), nullptr);
  EXPECT_NE(error.find("children must be a list"), std::string::npos) << error;
  // The same pointer comes back, so the former prototype was neither replaced nor rebuilt by the
  // failed attempt.
  EXPECT_EQ(engine().resources().LoadTemplate("Made"), first);
  // Instantiating checks that the former template is still usable and has its child, beyond merely
  // being registered.
  GameObject* copy = engine().Instantiate("Made", Vector3(), Quaternion::identity());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->transform().Find("Part"), nullptr);
}

TEST_F(EngineEdgeCasesTest, DataAssetErrorsNameTheFileAndThePath) {
  auto e = EngineWithAssets({
      {"Data/Good.asset.json", R"({"type": "EdgeData", "weight": 2, "mode": "Drift"})"},
      {"Data/Weight.asset.json", R"({"type": "EdgeData", "weight": -1})"},
      {"Data/Mode.asset.json", R"({"type": "EdgeData", "mode": "Upwards"})"},
      {"Data/Slots.asset.json", R"({"type": "EdgeData", "slots": [{"name": 4}]})"},
      {"Data/Field.asset.json", R"({"type": "EdgeData", "colour": 1})"},
      {"Data/Type.asset.json", R"({"type": "Linker"})"},
      {"Data/Json.asset.json", R"({"type": )"},
  });
  std::string error;
  // Assets are asked for without the ".asset.json" ending. The cast yields null both for a failed
  // load and for an asset of another type, so one check covers the two.
  auto* good = dynamic_cast<EdgeData*>(e->resources().LoadDataAsset("Data/Good", error));
  ASSERT_NE(good, nullptr) << error;
  EXPECT_EQ(good->mode, Mode::Drift);
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Data/Weight", "Weight.asset.json: weight: must be greater than 0"},
      {"Data/Mode", "Mode.asset.json: mode: unknown enum value \"Upwards\""},
      {"Data/Slots", "Slots.asset.json: slots[0].name: expected a text, got an integer"},
      {"Data/Field", "Field.asset.json: unknown field \"colour\" of EdgeData"},
      {"Data/Type", "Type.asset.json: unknown data asset type \"Linker\""},
      {"Data/Json", "Json.asset.json: invalid JSON"},
      {"Data/Missing", "no data asset named \"Data/Missing\""},
  };
  for (const auto& c : cases) {
    // Emptied each time so that a message left from the previous case cannot satisfy the search
    // below.
    error.clear();
    EXPECT_EQ(e->resources().LoadDataAsset(c.name, error), nullptr) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << "error was: " << error;
  }
}

TEST_F(EngineEdgeCasesTest, ListTemplatesTakesWholeFolderNamesAndAddedTemplates) {
  auto e = EngineWithAssets({
      {"Props/Crate.template.json", "{}"},
      {"Props/Big/Barrel.template.json", "{}"},
      {"Propsy/Odd.template.json", "{}"},
      {"Props/readme.txt", "not a template"},
  });
  std::string error;
  ASSERT_NE(e->resources().AddTemplate("Props/Made", "{}", error), nullptr) << error;
  // Loading Crate beforehand makes it known both as a file and as a loaded template; the list
  // below must still name it once.
  ASSERT_NE(e->resources().LoadTemplate("Props/Crate"), nullptr);
  using Names = std::vector<std::string>;
  // Subfolders are included, the names come in sorted order without the file ending, and the text
  // file is left out. "Propsy" does not match, although its name begins with "Props".
  EXPECT_EQ(e->resources().ListTemplates("Props"), (Names{"Props/Big/Barrel", "Props/Crate", "Props/Made"}));
  EXPECT_EQ(e->resources().ListTemplates("Props/"), e->resources().ListTemplates("Props"));
  EXPECT_EQ(e->resources().ListTemplates("Props/Big"), (Names{"Props/Big/Barrel"}));
  EXPECT_EQ(e->resources().ListTemplates("Prop"), Names{});
  // An empty folder name takes everything: Crate, Barrel, Odd and the added Made.
  EXPECT_EQ(e->resources().ListTemplates("").size(), 4u);
}

TEST_F(EngineEdgeCasesTest, SceneObjectsWakeWithTheWholeSceneInPlace) {
  auto e = EngineWithAssets({{"Scenes/Linked.scene.json", R"({"objects": [
      {"name": "A", "components": [{"type": "Linker", "target": "C/Tip"}]},
      {"name": "B", "components": [{"type": "Linker", "targets": ["A", "C"]}]},
      {"name": "C", "children": [{"name": "Tip"}], "components": [{"type": "Linker"}]}]})"},
                             {"Scenes/Lone.scene.json", R"({"objects": [
      {"name": "Rig", "children": [{"name": "Head"}],
       "components": [{"type": "Linker", "target": "Rig/Head", "targets": ["Rig", "."]}]}]})"},
                             {"Scenes/Broken.scene.json", R"({"objects": [
      {"name": "Rig", "children": [{"name": "Head"}],
       "components": [{"type": "Linker", "targets": ["Rig/Head", "Head"]}]}]})"}});
  // The reference from A goes to "C/Tip", which comes later in the file, so references can be
  // resolved only after all the objects have been made.
  ASSERT_TRUE(e->LoadScene("Linked"));
  auto* a = e->Find("A")->GetComponent<Linker>();
  EXPECT_EQ(a->target.get(), e->Find("C/Tip"));
  // Every object of the scene exists (and is active) before the first Awake.
  for (const char* name : {"A", "B", "C"}) EXPECT_EQ(e->Find(name)->GetComponent<Linker>()->awakeFound, 3) << name;

  // A scene of a single object names its objects the same way.
  ASSERT_TRUE(e->LoadScene("Lone"));
  GameObject* rig = e->Find("Rig");
  ASSERT_NE(rig, nullptr);
  auto* linker = rig->GetComponent<Linker>();
  // In a scene, paths start at the top-level objects, so the head is "Rig/Head" even for a
  // component on Rig itself. The path "." still means the object that carries the component.
  EXPECT_EQ(linker->target.get(), e->Find("Rig/Head"));
  EXPECT_EQ(linker->targets[0].get(), rig);
  EXPECT_EQ(linker->targets[1].get(), rig);

  // The first target resolves and the second does not, because "Head" is not a top-level object.
  // The error therefore carries index 1.
  EXPECT_FALSE(e->LoadScene("Broken"));
  EXPECT_TRUE(log_->Contains("Broken.scene.json: Rig/components[0]/Linker.targets[1]: no object at path \"Head\"",
                             platform::core::LogLevel::Error));
  // A scene that fails to load leaves the one being played as it was.
  EXPECT_EQ(e->activeSceneName(), "Lone");
  // Comparing pointers shows that the old scene was kept, and not torn down and built again under
  // the same name.
  EXPECT_EQ(e->Find("Rig"), rig);
  EXPECT_EQ(rig->GetComponent<Linker>(), linker);
}

TEST_F(EngineEdgeCasesTest, ASceneAskedForWhileAnotherLoadsFollowsIt) {
  auto e = EngineWithAssets({
      {"Scenes/Boot.scene.json",
       R"({"objects": [{"name": "Booter", "components": [{"type": "SceneHop", "next": "Menu"}]},
                       {"name": "Other", "components": [{"type": "LoadOnDestroy"}]}]})"},
      {"Scenes/Menu.scene.json", R"({"objects": [{"name": "Menu"}]})"},
      {"Scenes/Quit.scene.json",
       R"({"objects": [{"name": "Closer", "components": [{"type": "LoadOnDestroy", "next": "Boot"}]}]})"},
  });
  std::vector<std::string> loaded;
  e->sceneLoaded.Add([&](const std::string& name) { loaded.push_back(name); });
  // An Awake of the scene being loaded asks for the next one.
  ASSERT_TRUE(e->LoadScene("Boot"));
  e->Tick(0.02f);
  EXPECT_EQ(e->activeSceneName(), "Menu");
  EXPECT_EQ(e->Find("Booter"), nullptr);
  EXPECT_EQ(e->Find("Other"), nullptr);
  EXPECT_NE(e->Find("Menu"), nullptr);
  EXPECT_EQ(loaded, (std::vector<std::string>{"Boot", "Menu"}));

  // An OnDestroy of the scene being replaced asks for another one.
  loaded.clear();
  ASSERT_TRUE(e->LoadScene("Quit"));
  // Removing Closer asks for Boot while Menu is on its way in. Boot therefore follows Menu, and
  // its Booter asks for Menu once more, which gives Quit, Menu, Boot, Menu.
  ASSERT_TRUE(e->LoadScene("Menu"));
  // Several ticks are given because each scene that arrives may ask for another one, and the chain
  // has to come to rest before it is checked.
  for (int i = 0; i < 3; ++i) e->Tick(0.02f);
  EXPECT_EQ(e->activeSceneName(), "Menu");
  EXPECT_EQ(e->Find("Closer"), nullptr);
  EXPECT_EQ(e->Find("Booter"), nullptr);
  EXPECT_EQ(loaded, (std::vector<std::string>{"Quit", "Menu", "Boot", "Menu"}));

  // An OnDestroy run by DestroyImmediate between frames asks for one.
  loaded.clear();
  GameObject& closer = e->CreateGameObject("Closer");
  // The name can be set after AddComponent because the component reads it in OnDestroy and not
  // while waking.
  closer.AddComponent<LoadOnDestroy>().next = "Quit";
  e->DestroyImmediate(&closer);
  EXPECT_EQ(e->Find("Closer"), nullptr);
  // Outside a frame the request is only noted: Menu is still in place here, and the following tick
  // replaces it with Quit.
  EXPECT_NE(e->Find("Menu"), nullptr);
  e->Tick(0.02f);
  EXPECT_EQ(e->activeSceneName(), "Quit");
  EXPECT_EQ(loaded, (std::vector<std::string>{"Quit"}));
}

}  // namespace
}  // namespace edge
