// Saving a room's props and starting another room from the file: wires,
// poses, kinematic flags, props at the same distance from the origin, the
// prop limit, a failed save, the reference serializer's files, and the
// program started from a level file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "levels/LevelFile.h"
#include "levels/SaveLoadManager.h"
#include "levels/TestFiles.h"
#include "platform/files/FileStore.h"
#include "wires/Button.h"
#include "wires/Lamp.h"
#include "wires/LogicGate.h"
#include "wires/Timer.h"
#include "wires/WireFixture.h"
#include "world/TemplateNames.h"
#include "platform/physics/Rigidbody.h"

namespace levelstest {
namespace {

using platform::core::FloatList;
using platform::core::Quaternion;
using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::Vector3;
using WireSystem::Button;
using platform::engine::GameObject;

// Saves the props of a running room and rebuilds them in another, then compares wires, poses,
// flags and signals. A test usually builds with one client, saves, removes that client and loads
// with a fresh one, so nothing can survive except through the file or a copied level. Object ids
// are not carried across, so props are found again by template name and position. Later tests
// cover whose props are saved, saves that fail, levels from the reference serializer, and the game
// program started as a separate process on a level file.
class SaveLoad : public wirestest::WireTest {
 protected:
  static SaveLoadManager& Manager(Client& c) { return *SaveLoadManager::Instance(*c.engine); }
  static levels::SaveLoadExtensions& Files(Client& c) { return SaveLoadManager::Files(*c.engine); }

  // The wire component on `c` whose template is `name` and that stands at `position`.
  template <class T = WireComponent>
  static T* At(Client& c, const std::string& name, Vector3 position) {
    for (const auto& [id, ref] : c.registry()->props()) {
      Prop* prop = ref.get();
      // A tenth of a unit allows for props that settle under physics. The first prop that matches
      // by name and place decides the result: if it is not a T, the cast gives null and the search
      // ends.
      if (prop && prop->gameObject().name() == name && (prop->transform().position() - position).magnitude() < 0.1f)
        return dynamic_cast<T*>(prop);
    }
    return nullptr;
  }
  // The positions of the props `wire` drives, to a tenth (dynamic props settle a little).
  static Vector3 Rounded(Vector3 v) {
    // For example 3.97 becomes 39.7, then 40, then 4, so settled positions compare equal to the
    // whole-number constants.
    return {std::round(v.x * 10) / 10, std::round(v.y * 10) / 10, std::round(v.z * 10) / 10};
  }
  // The order of the connections is kept and empty references are skipped, so comparing with a
  // list also checks the order in which wires were restored.
  static std::vector<Vector3> Targets(WireComponent& wire) {
    std::vector<Vector3> positions;
    for (const auto& ref : wire.connectedWireComponets)
      if (ref) positions.push_back(Rounded(ref->transform().position()));
    return positions;
  }
  static size_t Props(Client& c) { return c.registry()->props().size(); }
};

// --- a build that travels to another room ------------------------------------------------------

const Vector3 kPush(0, 0, 3), kToggle(0, 0, 5), kGate(2, 0, 4), kLampA(4, 0, 3), kLampB(4, 0, 5), kTimer(2, 0, 7);

TEST_F(SaveLoad, AWiredBuildSavedInOneRoomWorksInARoomStartedFromTheCopiedFileOnAnotherMachine) {
  Client& ann = AddClient("ann");
  Client& bob = AddClient("bob");
  PublicRoom({&ann, &bob});
  int32_t push = Device(ann, "Button", kPush);
  int32_t toggle = Device(ann, "Button", kToggle, VariantDict{{"Toggle", true}});
  int32_t gate = Device(ann, "LogicGate", kGate);  // AND
  int32_t lampA = Device(ann, "Lamp", kLampA);
  int32_t lampB = Device(ann, "Lamp", kLampB);
  int32_t timer = Device(ann, "Timer", kTimer);
  // The push button drives the gate first and the timer second; the check at the end of the test
  // expects that order to survive the file.
  for (auto [from, to] : {std::pair{push, gate}, {toggle, gate}, {gate, lampA}, {gate, lampB}, {push, timer}})
    Wire(ann, from, to);
  Get<Button>(ann, toggle)->OnInteractStart();
  // Waiting for bob to see the signal shows that the toggle has reached the whole room before ann
  // saves it.
  ASSERT_TRUE(RunUntil([&] { return Get(bob, toggle)->Signal(); }));
  ASSERT_TRUE(Manager(ann).Save("castle"));
  std::string file = Files(ann).PathSaveFolder() + "castle.save";
  // Both players leave, so the first room cannot be the source of what the second one shows. The
  // file outlives them and is read afterwards.
  Remove(ann);
  Remove(bob);

  // The file copied into another installation's save folder, picked there.
  Client& carol = AddClient("carol");
  Client& dave = AddClient("dave");
  auto bytes = platform::files::ReadBytes(file);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  ASSERT_TRUE(platform::files::Write(Files(carol).SaveLocation() + "castle.save", *bytes).ok());
  // The level has to be in place before the room is opened, since opening the room is what loads
  // it.
  Files(carol).levelFromLobby = Files(carol).Load<levels::SerializableLevel>("castle", "");
  PublicRoom({&carol, &dave});
  // Six props are two buttons, the gate, two lamps and the timer. Waiting on dave covers their
  // arrival at the player who did not load the file.
  ASSERT_TRUE(RunUntil([&] { return Props(dave) == 6; }));
  Frames(10);

  for (Client* c : {&carol, &dave}) {
    ASSERT_TRUE(At<Button>(*c, "Button", kPush) && At<Button>(*c, "Button", kToggle)) << c->name;
    EXPECT_TRUE(At<Button>(*c, "Button", kToggle)->Signal()) << c->name << ": the toggled button is on again";
    EXPECT_TRUE(At<Button>(*c, "Button", kToggle)->toggle) << c->name;
    EXPECT_EQ(Targets(*At(*c, "LogicGate", kGate)), (std::vector<Vector3>{kLampA, kLampB})) << c->name;
    // The toggle is on but the push button is not, so the AND gate has only one of its two inputs
    // and the lamps stay dark.
    EXPECT_FALSE(At<Lamp>(*c, "Lamp", kLampA)->IsLit()) << c->name;
  }
  // dave presses the push button of carol's room: both lamps light everywhere.
  At<Button>(dave, "Button", kPush)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] {
    for (Client* c : {&carol, &dave})
      if (!At<Lamp>(*c, "Lamp", kLampA)->IsLit() || !At<Lamp>(*c, "Lamp", kLampB)->IsLit()) return false;
    return true;
  }));
  EXPECT_EQ(Targets(*At(carol, "Button", kPush)), (std::vector<Vector3>{kGate, kTimer}));
}

// --- partners, poses and flags -------------------------------------------------------------------

TEST_F(SaveLoad, PropsAtTheSameDistanceFromTheOriginKeepTheirOwnWiresAndEveryPropItsPoseAndFlag) {
  Client& ann = Offline("ann");
  // Both lamps stand 5 from the origin: one UniqueId for the two.
  const Vector3 near(3, 0, 4), far(4, 0, 3);
  int32_t first = Device(ann, "Button", Vector3(-2, 0, 2));
  int32_t second = Device(ann, "Button", Vector3(-2, 0, 4));
  int32_t lampNear = Device(ann, "Lamp", near);
  int32_t lampFar = Device(ann, "Lamp", far);
  // The test depends on this clash; if the ids differed, looking partners up by id would find the
  // right lamp too.
  ASSERT_EQ(Get(ann, lampNear)->UniqueId(), Get(ann, lampFar)->UniqueId());
  Wire(ann, first, lampNear);
  Wire(ann, second, lampFar);
  // A crate frozen in a turned pose, and one left to physics.
  const Quaternion turned = Quaternion::Euler(10, 45, 0);
  GameObject* frozen = ann.game()->SpawnObjectMaster("Crate", Vector3(6, 2, 6), turned, std::nullopt);
  ASSERT_NE(frozen, nullptr);
  Frames(1);  // started: the physics gun freezes it from here
  // The flag on the prop and the one on the physics body are separate, and both are checked after
  // loading, so both are set here.
  frozen->GetComponent<Prop>()->isKinematic = true;
  frozen->GetComponent<platform::physics::Rigidbody>()->SetKinematic(true);
  // The crate was subject to physics for one frame before it was frozen, so its exact pose is set
  // again.
  frozen->transform().SetPositionAndRotation(Vector3(6, 2, 6), turned);
  Frames(2);
  ASSERT_TRUE(Manager(ann).Save("pairs"));
  // This is a copy, because the manager goes away with ann on the next line.
  levels::SerializableLevel saved = Manager(ann).level;
  Remove(ann);

  struct Case {
    const char* name;
    bool keepPlaces;
  };
  for (Case c : {Case{"by place", true}, Case{"by UniqueId (files without places)", false}}) {
    SCOPED_TRACE(c.name);
    levels::SerializableLevel level = saved;
    // Without the partner indices a level looks like a file that stores only UniqueIds, which
    // sends loading down the older lookup.
    if (!c.keepPlaces)
      for (auto& prop : level.props)
        if (prop.runtimeData) prop.runtimeData->Erase(SaveLoadManager::kPartnerIndicesKey);
    Client& bob = Offline(std::string("bob ") + c.name);
    Manager(bob).Load(level);
    Frames(1);
    // Two buttons, two lamps and the crate.
    ASSERT_EQ(Props(bob), 5u);
    WireComponent* firstCopy = At(bob, "Button", Vector3(-2, 0, 2));
    WireComponent* secondCopy = At(bob, "Button", Vector3(-2, 0, 4));
    ASSERT_TRUE(firstCopy && secondCopy);
    EXPECT_EQ(Targets(*firstCopy), std::vector<Vector3>{near});
    if (c.keepPlaces) EXPECT_EQ(Targets(*secondCopy), std::vector<Vector3>{far});
    else EXPECT_EQ(Targets(*secondCopy), std::vector<Vector3>{near}) << "the old lookup takes the first of the two";
    Prop* crate = nullptr;
    for (const auto& [id, ref] : bob.registry()->props())
      if (ref && ref->gameObject().name() == "Crate") crate = ref.get();
    ASSERT_NE(crate, nullptr);
    EXPECT_LT((crate->transform().position() - Vector3(6, 2, 6)).magnitude(), 1e-4f);
    Quaternion r = crate->transform().rotation();
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1 instead of the components.
    EXPECT_GT(std::abs(r.x * turned.x + r.y * turned.y + r.z * turned.z + r.w * turned.w), 0.99999f);
    EXPECT_TRUE(crate->GetComponent<platform::physics::Rigidbody>()->isKinematic());
    EXPECT_TRUE(crate->isKinematic);
    // The count is 2 in both cases: it tells how many links were made, not whether they lead to
    // the intended lamp.
    EXPECT_EQ(Manager(bob).lastLoad().wireLinksRestored, 2);
    Remove(bob);
  }
}

TEST_F(SaveLoad, ALevelSavedAtThePropLimitLoadsWithEveryPropAndWire) {
  Client& ann = Offline("ann");
  const int kPairs = 490;
  for (int i = 0; i < kPairs; ++i) {
    // Lays the buttons out in rows of 35, 1.5 apart, with 3 between rows. Pair 36 stands at x = 1
    // * 1.5 - 26 = -24.5 and z = 1 * 3 + 4 = 7; the last, 489, at x = 25 and z = 43. Each lamp
    // goes halfway to the next row, so no two props share a place.
    Vector3 at(static_cast<float>(i % 35) * 1.5f - 26.f, 0.5f, static_cast<float>(i / 35) * 3.f + 4.f);
    GameObject* button = ann.game()->SpawnObjectMaster("Button", at, Quaternion::identity(), std::nullopt);
    GameObject* lamp = ann.game()->SpawnObjectMaster("Lamp", at + Vector3(0, 0, 1.5f), Quaternion::identity(), std::nullopt);
    ASSERT_TRUE(button && lamp) << i;
    button->GetComponent<WireComponent>()->ConnectToWireComponent(lamp->GetComponent<Prop>()->ViewId(), true);
  }
  Frames(1);
  // 490 pairs of a button and a lamp make 980 props.
  ASSERT_EQ(Props(ann), 980u);
  ASSERT_TRUE(Manager(ann).Save("limit"));
  auto bytes = platform::files::ReadBytes(Files(ann).PathSaveFolder() + "limit.save");
  Remove(ann);

  Client& bob = Offline("bob");
  ASSERT_TRUE(platform::files::Write(Files(bob).SaveLocation() + "limit.save", *bytes).ok());
  ASSERT_TRUE(Manager(bob).Load(std::string_view("limit")));
  // The count is taken without running a frame, so loading must have created the props by the time
  // it returns.
  EXPECT_EQ(Props(bob), 980u);
  EXPECT_EQ(Manager(bob).lastLoad().propsRestored, 980);
  EXPECT_EQ(Manager(bob).lastLoad().wireLinksRestored, kPairs);
  EXPECT_TRUE(Manager(bob).lastLoad().notSpawned.empty());
  for (const auto& [id, ref] : bob.registry()->props())
    if (auto* wire = dynamic_cast<WireComponent*>(ref.get()); wire && wire->gameObject().name() == "Button") {
      ASSERT_EQ(Targets(*wire).size(), 1u);
      // Targets rounds to a tenth, which can shift each axis by 0.05, while the button's own
      // position is not rounded; the tolerance of 0.2 leaves room for that and for slight
      // settling.
      EXPECT_LT((Targets(*wire)[0] - wire->transform().position() - Vector3(0, 0, 1.5f)).magnitude(), 0.2f);
    }
}

// --- whose props are saved ----------------------------------------------------------------------

TEST_F(SaveLoad, APrivateRoomSavesOnlyThisPlayersPropsAndAPublicRoomEveryProp) {
  struct Case {
    bool privateRoom;
    size_t saved;
  };
  // Each player places one lamp, so the expected number tells whose props were written: 1 is ann's
  // alone, 2 is both.
  for (Case c : {Case{true, 1}, Case{false, 2}}) {
    SCOPED_TRACE(c.privateRoom ? "private" : "public");
    Client& ann = AddClient("ann");
    Client& bob = AddClient("bob");
    if (c.privateRoom) PrivateRoom({&ann, &bob});
    else PublicRoom({&ann, &bob});
    Device(ann, "Lamp", Vector3(0, 0, 3));
    Device(bob, "Lamp", Vector3(0, 0, 6));
    ASSERT_TRUE(Manager(ann).Save("mine"));
    EXPECT_EQ(Files(ann).Load<levels::SerializableLevel>("mine", "").props.size(), c.saved);
    Remove(ann);
    Remove(bob);
  }
}

// --- saving that fails -----------------------------------------------------------------------

TEST_F(SaveLoad, ASaveThatFailsHalfWayKeepsThePreviousFileAndTellsThePlayer) {
  Client& ann = Offline("ann");
  Device(ann, "Lamp", Vector3(0, 0, 3));
  ASSERT_TRUE(Manager(ann).Save("castle"));
  std::string file = Files(ann).PathSaveFolder() + "castle.save";
  // The bytes of the good save are kept so that the file can be compared exactly after the
  // failure.
  auto before = platform::files::ReadBytes(file);
  ASSERT_TRUE(before.ok());

  // A prop whose settings hold a value a level cannot keep: the record
  // stream stops in the middle of the props.
  Device(ann, "Lamp", Vector3(0, 0, 6));
  int32_t odd = Device(ann, "Lamp", Vector3(0, 0, 9));
  ann.prop(odd)->propertiesData.Set("where", Variant(Vector3(1, 2, 3)));
  EXPECT_FALSE(Manager(ann).Save("castle"));
  // The chat message is looked for only after two more frames have run.
  Frames(2);
  EXPECT_TRUE(ann.ChatSaw("<color=red>Level \"castle\" could not be saved; the previous file is kept</color>"));
  auto after = platform::files::ReadBytes(file);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(platform::files::List(Files(ann).PathSaveFolder()).value(), std::vector<std::string>{"castle.save"})
      << "no half-written file is left";

  // A folder that cannot be written: the save folder's place is taken by a file.
  ann.prop(odd)->propertiesData.Erase("where");
  std::filesystem::remove_all(Files(ann).PathSaveFolder());
  // A plain file now has the folder's name, so the folder can neither be created nor written into.
  ASSERT_TRUE(platform::files::Write(Files(ann).AplicationStorageDirectory() + "/Saves", std::string_view("x")).ok());
  EXPECT_FALSE(Manager(ann).Save("castle"));
  // And a name that cannot be a file name is refused with a message.
  EXPECT_FALSE(Manager(ann).Save("../outside"));
  Frames(2);
  EXPECT_TRUE(ann.ChatSaw("<color=red>\"../outside\" cannot be a level name: no \"/\", \"\\\" or a name of only dots</color>"));
}

// --- files of the reference serializer -------------------------------------------------------

TEST_F(SaveLoad, LevelsWrittenByTheReferenceSerializerLoadIntoARoom) {
  for (const char* name : {"level-mixed.save", "level-mixed-untyped.save", "level-capacity-300.save", "level-empty.save"}) {
    SCOPED_TRACE(name);
    // The bytes are decoded directly, without the save folder, so this test covers reading the
    // format and spawning the props but not file handling.
    levels::SerializableLevel level = levels::ReadLevel(levels::testing::Fixture(name));
    Client& c = Offline(std::string("player ") + name);
    Manager(c).Load(level);
    Frames(2);
    const auto& report = Manager(c).lastLoad();
    // A saved prop is either restored or listed as not spawned, so the two numbers must add up to
    // the size of the level and none may vanish unreported.
    EXPECT_EQ(report.propsRestored + static_cast<int>(report.notSpawned.size()), static_cast<int>(level.props.size()));
    EXPECT_EQ(Props(c), static_cast<size_t>(report.propsRestored));
    // Only names with no template in this game may be reported as not spawned.
    for (const auto& saved : level.props)
      if (!world::ResolveTemplateName(*c.engine, saved.name).empty())
        EXPECT_TRUE(std::find(report.notSpawned.begin(), report.notSpawned.end(), saved.name) == report.notSpawned.end());
    Remove(c);
  }
}

}  // namespace
}  // namespace levelstest

namespace levelstest {
namespace {

// --- the game started from a level file ----------------------------------------------------------

using levels::testing::ToolRun;

// Runs the real game program without a window for five frames and returns its exit status and
// output. SANDBOX_GAME has to be defined by the build as the path of that program.
ToolRun Game(const std::string& args) {
  return levels::testing::Run(std::string(SANDBOX_GAME) + " --headless --frames 5 " + args);
}

TEST(GameFromLevelFile, StartsAloneOnTheFilesMapAndSaysWhatItRestoredOrWhyItCannotReadTheFile) {
  auto folder = std::filesystem::temp_directory_path() / ("level-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  levels::SerializableLevel level;
  level.map = "Flatland";
  auto prop = [](const char* name, float x) {
    levels::SerializableProp p;
    p.name = name;
    p.position = Vector3(x, 0.5f, 4);
    // The rotation is the identity; an all-zero quaternion would be no rotation at all.
    p.rotation = {0, 0, 0, 1};
    p.isKinematic = true;
    return p;
  };
  level.props = {prop("Button", 0), prop("Lamp", 2), prop("NoSuchThing", 4)};
  // The button is wired to the lamp in both ways a level can state it. The id 20.25 is the lamp's
  // squared distance from the origin, 2 * 2 + 0.5 * 0.5 + 4 * 4, and the index 1 is its place in
  // the list above.
  level.props[0].runtimeData = VariantDict{{"connectedIds", FloatList{20.25f}},
                                           {std::string(SaveLoadManager::kPartnerIndicesKey), FloatList{1}}};
  std::string file = (folder / "castle.save").string();
  ASSERT_TRUE(platform::files::Write(file, levels::WriteLevel(level)).ok());
  // The program gets a data folder inside the test's own directory, so it does not touch the
  // player's files.
  std::string data = " --data " + (folder / "data").string();

  ToolRun good = Game("--level " + file + data);
  // A prop without a template does not make the start fail: the program still exits with 0 and
  // names the prop in its output.
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("level " + file + ": map Flatland, 2 props restored, 1 wire links restored, 1 not spawned"),
            std::string::npos)
      << good.output;
  EXPECT_NE(good.output.find("not spawned: NoSuchThing"), std::string::npos) << good.output;

  struct Bad {
    const char* file;
    const char* content;  // null: no file at all
    const char* says;
  };
  for (Bad bad : {Bad{"junk.save", "not a level", "cannot read the level file"},
                  Bad{"missing.save", nullptr, "no such file"}}) {
    std::string path = (folder / bad.file).string();
    if (bad.content) ASSERT_TRUE(platform::files::Write(path, std::string_view(bad.content)).ok());
    ToolRun run = Game("--level " + path + data);
    // An unreadable or absent level ends the program with an error status, and the output must
    // give both the reason and the path.
    EXPECT_NE(run.status, 0) << bad.file;
    EXPECT_NE(run.output.find(bad.says), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(path), std::string::npos) << run.output;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace levelstest
