// Signals, wires and gates within one client: the order of propagation, the
// state handed to a new target, gates, timers, refused pairings, loops and
// deep chains.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wires/Button.h"
#include "wires/Circuit.h"
#include "wires/Lamp.h"
#include "wires/LogicGate.h"
#include "wires/SignalPropagation.h"
#include "wires/Timer.h"
#include "wires/WireFixture.h"

namespace wirestest {
namespace {

using Mode = LogicGate::Mode;
using WireSystem::Button;

// --- propagation -----------------------------------------------------------------------

// Button wired first to a gate (which drives lamp A), then to lamp B: lamp A
// is started before lamp B, and the button's own handler before both.
TEST_F(WireTest, ASignalReachesEverythingBehindItsFirstWireBeforeItsSecond) {
  Client& c = Offline("solo");
  int32_t button = Device(c, "Button", Vector3(0, 0, 3));
  int32_t gate = Device(c, "LogicGate", Vector3(1, 0, 3));
  int32_t lampA = Device(c, "Lamp", Vector3(2, 0, 3));
  int32_t lampB = Device(c, "Lamp", Vector3(3, 0, 3));
  Wire(c, gate, lampA);
  Wire(c, button, gate);
  Wire(c, button, lampB);
  std::vector<std::string> order;
  Get(c, button)->OnSignalChanged.Add([&](WireComponent*) { order.push_back("button"); });
  Get(c, gate)->OnSignalChanged.Add([&](WireComponent*) { order.push_back("gate"); });
  Get(c, lampA)->OnStartAction.Add([&](const VariantList*) { order.push_back("lamp A"); });
  Get(c, lampB)->OnStartAction.Add([&](const VariantList*) { order.push_back("lamp B"); });

  Get<Button>(c, button)->OnInteractStart();
  // Listeners run in the order they were added: the test's come after the wires.
  EXPECT_EQ(order, (std::vector<std::string>{"lamp A", "gate", "lamp B", "button"}));
  // Setting the signal it already has raises nothing.
  order.clear();
  Get(c, button)->Signal(true);
  EXPECT_TRUE(order.empty());
}

TEST_F(WireTest, ANewWireHandsTheTargetTheCurrentStateAndRemovingItLeavesTheTargetStarted) {
  Client& c = Offline("solo");
  int32_t on = Device(c, "Button", Vector3(0, 0, 3), VariantDict{{"Toggle", Variant(true)}});
  int32_t off = Device(c, "Button", Vector3(0, 0, 4), VariantDict{{"Toggle", Variant(true)}});
  int32_t lamp = Device(c, "Lamp", Vector3(2, 0, 3));
  Get<Button>(c, on)->OnInteractStart();
  ASSERT_TRUE(Get(c, on)->Signal());

  Wire(c, on, lamp);
  EXPECT_TRUE(Get<Lamp>(c, lamp)->IsLit());
  Get(c, on)->DisconectWireComponent(lamp);
  EXPECT_TRUE(Get(c, on)->connectedIds.empty());
  EXPECT_TRUE(Get(c, lamp)->attachedWireComponents.empty());
  EXPECT_TRUE(Get<Lamp>(c, lamp)->IsLit());
  // The button no longer drives it.
  Get<Button>(c, on)->OnInteractStart();
  EXPECT_TRUE(Get<Lamp>(c, lamp)->IsLit());

  Wire(c, off, lamp);
  EXPECT_FALSE(Get<Lamp>(c, lamp)->IsLit());
}

// --- wires changing between walks and during one ---------------------------------------

// An engine with a circuit and its log, without a room.
struct Bench {
  Bench() : engine(Options()), log(std::make_shared<platform::core::CaptureSink>()), circuit(engine) {
    engine.log().AddSink(log);
  }
  static platform::engine::EngineOptions Options() {
    platform::engine::EngineOptions options;
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.logToStderr = false;
    return options;
  }
  // Switches `input` on and off a few times, as a circuit in use is.
  static void Exercise(WireComponent& input) {
    for (int i = 0; i < 6; ++i) input.Signal(i % 2 == 0);
  }
  platform::engine::Engine engine;
  std::shared_ptr<platform::core::CaptureSink> log;
  Circuit circuit;
};

// input -> a -> b -> end, and input -> side (OR gates, end a plain component),
// used for a while, then changed; the next change of the input must see the
// change, whatever the walk keeps of the wires between two walks.
TEST(WireWalk, EveryChangeToACircuitInUseIsSeenByItsNextSignal) {
  struct Case {
    const char* what;
    // Changes the circuit (input, a, b, end, side); returns what is expected
    // after the input goes on: b's signal, end started, and the starts counted
    // by the change's own listener (-1 for none).
    std::function<void(Bench&, WireComponent&, LogicGate&, LogicGate&, WireComponent&, LogicGate&, int&)> change;
    bool bOn;
    bool endStarted;
    int counted;
  };
  const std::vector<Case> cases = {
      {"nothing", [](auto&...) {}, true, true, -1},
      {"a's wire to b removed",
       [](Bench&, WireComponent&, LogicGate& a, LogicGate& b, auto&...) { a.DisconectWireComponent(b.ViewId()); },
       false, false, -1},
      {"b destroyed",
       [](Bench& t, WireComponent&, LogicGate&, LogicGate& b, auto&...) { t.engine.DestroyImmediate(&b.gameObject()); },
       false, false, -1},
      {"a new gate wired from side to end",
       [](Bench& t, WireComponent&, LogicGate& a, LogicGate& b, WireComponent& end, LogicGate& side, int&) {
         a.DisconectWireComponent(b.ViewId());
         LogicGate& extra = t.circuit.Gate(Mode::OR);
         Circuit::Wire(side, extra);
         Circuit::Wire(extra, end);
       },
       false, true, -1},
      {"b's mode set to NOR",
       [](Bench&, WireComponent&, LogicGate&, LogicGate& b, auto&...) { b.mode = Mode::NOR; }, false, false, -1},
      {"a listener on b's start",
       [](Bench&, WireComponent&, LogicGate&, LogicGate& b, WireComponent&, LogicGate&, int& counted) {
         b.OnStartAction.Add([&counted](const VariantList*) { ++counted; });
       },
       true, true, 1},
      {"a listener on a's signal",
       [](Bench&, WireComponent&, LogicGate& a, LogicGate&, WireComponent&, LogicGate&, int& counted) {
         a.OnSignalChanged.Add([&counted](WireComponent*) { ++counted; });
       },
       true, true, 1},
  };
  for (const Case& test : cases) {
    Bench t;
    WireComponent& input = t.circuit.Add<WireComponent>("Input");
    LogicGate& a = t.circuit.Gate(Mode::OR);
    LogicGate& b = t.circuit.Gate(Mode::OR);
    WireComponent& end = t.circuit.Add<WireComponent>("End");
    LogicGate& side = t.circuit.Gate(Mode::OR);
    Circuit::Wire(input, a);
    Circuit::Wire(a, b);
    Circuit::Wire(b, end);
    Circuit::Wire(input, side);
    bool endStarted = false;
    end.OnStartAction.Add([&](const VariantList*) { endStarted = true; });
    end.OnStopAction.Add([&] { endStarted = false; });
    Bench::Exercise(input);
    ASSERT_FALSE(endStarted) << test.what;
    int counted = 0;
    test.change(t, input, a, b, end, side, counted);
    input.Signal(true);
    EXPECT_TRUE(side.Signal()) << test.what;
    if (test.what != std::string("b destroyed")) EXPECT_EQ(b.Signal(), test.bOn) << test.what;
    EXPECT_EQ(endStarted, test.endStarted) << test.what;
    if (test.counted >= 0) EXPECT_EQ(counted, test.counted) << test.what;
  }
}

// A disabled input leaves the gates it drove (their incoming wires only: its
// own wires stay until it is gone), and the next walk counts it no more.
TEST(WireWalk, AGateCountsNoInputThatWasDisabled) {
  Bench t;
  WireComponent& disabled = t.circuit.Add<WireComponent>("Disabled");
  WireComponent& input = t.circuit.Add<WireComponent>("Input");
  LogicGate& gate = t.circuit.Gate(Mode::AND);
  Circuit::Wire(disabled, gate);
  Circuit::Wire(input, gate);
  Bench::Exercise(input);
  disabled.gameObject().SetActive(false);
  ASSERT_EQ(gate.attachedWireComponents.size(), 1u);
  input.Signal(true);
  EXPECT_TRUE(gate.Signal());
}

// A change is handed to the wires its component had when it changed, as the
// listeners of an event are called: a wire removed by an earlier target is
// still served this time, one added is not, and the wires after them are
// served either way, with or without other listeners on the component.
TEST(WireWalk, WiresChangedDuringAWalkDoNotCutTheRestOfIt) {
  for (bool listened : {false, true}) {
    Bench t;
    WireComponent& input = t.circuit.Add<WireComponent>("Input");
    if (listened) input.OnSignalChanged.Add([](WireComponent*) {});
    std::vector<WireComponent*> targets;
    std::vector<int> starts(5, 0);
    for (int i = 0; i < 5; ++i) {
      WireComponent& target = t.circuit.Add<WireComponent>("Target");
      target.OnStartAction.Add([&starts, i](const VariantList*) { ++starts[i]; });
      targets.push_back(&target);
    }
    for (int i = 0; i < 4; ++i) Circuit::Wire(input, *targets[i]);
    Bench::Exercise(input);
    starts.assign(5, 0);
    // The first target removes the second's wire and wires the fifth.
    targets[0]->OnStartAction.Add([&](const VariantList*) {
      input.DisconectWireComponent(targets[1]->ViewId());
      Circuit::Wire(input, *targets[4]);
    });
    input.Signal(true);
    // The fifth took the current state once, when it was wired.
    EXPECT_EQ(starts, (std::vector<int>{1, 1, 1, 1, 1})) << (listened ? "with a listener" : "wires only");
    input.Signal(false);
    starts.assign(5, 0);
    input.Signal(true);
    EXPECT_EQ(starts, (std::vector<int>{1, 0, 1, 1, 1})) << (listened ? "with a listener" : "wires only");
  }
}

// What an earlier target changes on a gate during the walk (a listener on its
// start, its mode) holds when the walk reaches the gate.
TEST(WireWalk, AGateChangedDuringAWalkIsReachedAsItIsThen) {
  for (bool byMode : {false, true}) {
    Bench t;
    WireComponent& input = t.circuit.Add<WireComponent>("Input");
    WireComponent& first = t.circuit.Add<WireComponent>("First");
    LogicGate& gate = t.circuit.Gate(Mode::OR);
    Circuit::Wire(input, first);
    Circuit::Wire(input, gate);
    int started = 0;
    bool armed = false;
    first.OnStartAction.Add([&](const VariantList*) {
      if (!armed) return;
      armed = false;
      if (byMode) gate.mode = Mode::NOR;
      else gate.OnStartAction.Add([&started](const VariantList*) { ++started; });
    });
    Bench::Exercise(input);
    armed = true;
    input.Signal(true);
    EXPECT_EQ(gate.Signal(), !byMode) << (byMode ? "mode" : "listener");
    EXPECT_EQ(started, byMode ? 0 : 1);
  }
}

// A target destroyed by an earlier one during the walk is skipped, and the
// walk goes on to the wires after it.
TEST(WireWalk, AComponentDestroyedDuringAWalkIsSkipped) {
  Bench t;
  WireComponent& input = t.circuit.Add<WireComponent>("Input");
  WireComponent& first = t.circuit.Add<WireComponent>("First");
  LogicGate& doomed = t.circuit.Gate(Mode::OR);
  WireComponent& last = t.circuit.Add<WireComponent>("Last");
  Circuit::Wire(input, first);
  Circuit::Wire(input, doomed);
  Circuit::Wire(input, last);
  Circuit::Wire(doomed, last);
  int lastStarts = 0;
  last.OnStartAction.Add([&](const VariantList*) { ++lastStarts; });
  bool armed = false;
  first.OnStartAction.Add([&](const VariantList*) {
    if (armed) t.engine.DestroyImmediate(&doomed.gameObject());
    armed = false;
  });
  Bench::Exercise(input);
  lastStarts = 0;
  platform::engine::Ref<LogicGate> gone(&doomed);
  armed = true;
  input.Signal(true);
  EXPECT_FALSE(gone);
  EXPECT_EQ(lastStarts, 1);
  EXPECT_EQ(input.connectedIds.size(), 2u);
  EXPECT_EQ(last.attachedWireComponents.size(), 1u);
}

// --- gates -------------------------------------------------------------------------------

// One table: a gate of each mode fed by toggle buttons set as listed.
TEST_F(WireTest, GateTruthTables) {
  struct Case {
    Mode mode;
    std::vector<bool> inputs;
    bool output;
  };
  const std::vector<Case> cases = {
      {Mode::AND, {true}, true},          {Mode::AND, {false}, false},
      {Mode::AND, {true, false}, false},  {Mode::AND, {true, true}, true},
      {Mode::OR, {true, false}, true},    {Mode::OR, {false, false}, false},
      {Mode::XOR, {true, true}, false},   {Mode::XOR, {true, false}, true},
      {Mode::XOR, {true, true, true}, true},
      {Mode::NAND, {true, true}, false},  {Mode::NAND, {true, false}, true},
      {Mode::NOR, {false, false}, true},  {Mode::NOR, {true, false}, false},
      {Mode::XNOR, {true, true}, true},   {Mode::XNOR, {true, false}, false},
      {Mode::XNOR, {false, false}, true},
  };
  Client& c = Offline("solo");
  float z = 3;
  for (const Case& test : cases) {
    std::string what = std::string(LogicGate::ModeName(test.mode)) + " of " + std::to_string(test.inputs.size());
    int32_t gate = Device(c, "LogicGate", Vector3(0, 0, z), VariantDict{{"Mode", Variant(int32_t(test.mode))}});
    int32_t lamp = Device(c, "Lamp", Vector3(1, 0, z));
    Wire(c, gate, lamp);
    std::vector<int32_t> buttons;
    for (size_t i = 0; i < test.inputs.size(); ++i) {
      int32_t b = Device(c, "Button", Vector3(2 + float(i), 0, z), VariantDict{{"Toggle", Variant(true)}});
      Wire(c, b, gate);
      buttons.push_back(b);
    }
    // Switch the inputs on in order, as a player would.
    for (size_t i = 0; i < buttons.size(); ++i)
      if (test.inputs[i]) Get<Button>(c, buttons[i])->OnInteractStart();
    EXPECT_EQ(Get(c, gate)->Signal(), test.output) << what;
    EXPECT_EQ(Get<Lamp>(c, lamp)->IsLit(), test.output) << what;
    z += 2;
  }
}

TEST_F(WireTest, AGateTakesItsModeAsAnIntegerOrANameAndIsAndOtherwise) {
  struct Case {
    Variant setting;
    Mode mode;
  };
  const std::vector<Case> cases = {
      {Variant(int32_t(2)), Mode::XOR},   {Variant("NAND"), Mode::NAND}, {Variant("nand"), Mode::AND},
      {Variant(int32_t(0)), Mode::AND},   {Variant(2.5f), Mode::AND},    {Variant(int32_t(9)), Mode::AND},
  };
  Client& c = Offline("solo");
  float z = 3;
  for (const Case& test : cases) {
    int32_t gate = Device(c, "LogicGate", Vector3(0, 0, z += 1), VariantDict{{"Mode", test.setting}});
    EXPECT_EQ(Get<LogicGate>(c, gate)->mode, test.mode) << test.setting.ToString();
  }
  // Placed by name, saved as the integer.
  int32_t xorGate = Device(c, "LogicGate", Vector3(0, 0, 20), VariantDict{{"Mode", Variant("XOR")}});
  EXPECT_EQ(Get(c, xorGate)->GetInstantiationData().Find("Mode")->Get<int32_t>(), 2);
}

// --- timer -------------------------------------------------------------------------------

TEST_F(WireTest, ATimerPulsesOnceAfterItsTimeAndIgnoresInputsWhileWaiting) {
  Client& c = Offline("solo");
  int32_t button = Device(c, "Button", Vector3(0, 0, 3));
  int32_t timer = Device(c, "Timer", Vector3(1, 0, 3), VariantDict{{"Time", Variant(3.f)}});
  Wire(c, button, timer);
  std::vector<double> rises;
  Get(c, timer)->OnSignalChanged.Add([&](WireComponent* t) {
    if (t->Signal()) rises.push_back(c.engine->time().time);
  });
  double start = c.engine->time().time;
  auto press = [&] {
    Get<Button>(c, button)->OnInteractStart();
    Frames(5);
    Get<Button>(c, button)->OnInteractEnd();
  };
  press();
  while (c.engine->time().time - start < 1) Frames(1);
  press();
  while (c.engine->time().time - start < 5) Frames(1);
  ASSERT_EQ(rises.size(), 1u);
  EXPECT_NEAR(rises[0] - start, 3.0, 0.05);
  EXPECT_FALSE(Get(c, timer)->Signal());
  EXPECT_FALSE(Get<Timer>(c, timer)->started);
}

// --- refused pairings --------------------------------------------------------------------

TEST_F(WireTest, WiresTheDevicesRefuseAreNotMade) {
  Client& c = Offline("solo");
  int32_t button = Device(c, "Button", Vector3(0, 0, 3));
  int32_t controller = Device(c, "MonitorController", Vector3(1, 0, 3));
  int32_t monitor = Device(c, "Monitor", Vector3(2, 0, 3));
  int32_t lamp = Device(c, "Lamp", Vector3(3, 0, 3));
  int32_t gate = Device(c, "LogicGate", Vector3(4, 0, 3));
  int32_t other = Device(c, "Button", Vector3(5, 0, 3));
  Wire(c, gate, lamp);
  struct Case {
    const char* what;
    int32_t from, to;
  };
  const std::vector<Case> refused = {
      {"monitor controller to a lamp", controller, lamp}, {"button to a monitor", button, monitor},
      {"a gate to itself", gate, gate},                   {"the same wire twice", gate, lamp},
      {"into a button", gate, other},                     {"from a lamp", lamp, gate},
  };
  for (const Case& test : refused) {
    size_t before = Get(c, test.from)->connectedIds.size();
    Wire(c, test.from, test.to);
    EXPECT_EQ(Get(c, test.from)->connectedIds.size(), before) << test.what;
  }
  EXPECT_EQ(Get(c, lamp)->attachedWireComponents.size(), 1u);
  // A pair is never wired both ways.
  int32_t second = Device(c, "LogicGate", Vector3(6, 0, 3));
  Wire(c, gate, second);
  Wire(c, second, gate);
  EXPECT_TRUE(Get(c, second)->connectedIds.empty());
  // The right pairs are made.
  Wire(c, controller, monitor);
  Wire(c, button, controller);
  EXPECT_EQ(Get(c, controller)->connectedIds, std::vector<int32_t>{monitor});
  EXPECT_EQ(Get(c, button)->connectedIds, std::vector<int32_t>{controller});
}

// --- loops and deep chains -----------------------------------------------------------------

// An odd ring of NAND gates inverts its own signal: the walk is cut within
// the frame that closes the ring, with one warning, and the next frames are quiet.
TEST_F(WireTest, AnOddRingOfNandGatesSettlesWithinOneFrameWithOneWarning) {
  Client& c = Offline("solo");
  std::vector<int32_t> ring;
  for (int i = 0; i < 3; ++i)
    ring.push_back(Device(c, "LogicGate", Vector3(float(i), 0, 3), VariantDict{{"Mode", Variant("NAND")}}));
  int changes = 0;
  for (int32_t id : ring) Get(c, id)->OnSignalChanged.Add([&](WireComponent*) { ++changes; });
  Wire(c, ring[0], ring[1]);
  Wire(c, ring[1], ring[2]);
  int beforeClosing = changes;
  Wire(c, ring[2], ring[0]);
  int limit = wires::SignalPropagation::kDefaultLoopLimit;
  EXPECT_GT(changes - beforeClosing, limit);
  EXPECT_LT(changes - beforeClosing, 3 * (limit + 2));
  EXPECT_EQ(Warnings("changed its signal more than 8 times around a loop"), 1);
  int settled = changes;
  Frames(10);
  EXPECT_EQ(changes, settled);
  EXPECT_EQ(Warnings("around a loop"), 1);
}

// Many inputs changing one gate in one walk are no loop: an XOR fed by twelve
// OR gates of one button flips twelve times and its lamp ends as XOR says.
TEST_F(WireTest, AGateChangedByManyInputsInOneWalkIsNoLoop) {
  platform::engine::EngineOptions options;
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.logToStderr = false;
  platform::engine::Engine engine(options);
  auto log = std::make_shared<platform::core::CaptureSink>();
  engine.log().AddSink(log);
  Circuit circuit(engine);
  auto& input = circuit.Add<WireComponent>();
  LogicGate& parity = circuit.Gate(Mode::XOR);
  LogicGate& after = circuit.Gate(Mode::OR);
  Circuit::Wire(parity, after);
  for (int i = 0; i < 12; ++i) {
    LogicGate& gate = circuit.Gate(Mode::OR);
    Circuit::Wire(input, gate);
    Circuit::Wire(gate, parity);
  }
  int flips = 0;
  parity.OnSignalChanged.Add([&](WireComponent*) { ++flips; });
  input.Signal(true);
  EXPECT_EQ(flips, 12);
  EXPECT_FALSE(parity.Signal());
  EXPECT_FALSE(after.Signal());
  EXPECT_FALSE(log->Contains("around a loop"));
}

// 10,000 gates in one chain settle in one call, the last one included.
TEST_F(WireTest, AChainOfTenThousandGatesSettlesWithoutRecursion) {
  platform::engine::EngineOptions options;
  options.assetsDir = SANDBOX_ASSETS_DIR;
  options.logToStderr = false;
  platform::engine::Engine engine(options);
  Circuit circuit(engine);
  MixedCircuit chain = BuildMixedCircuit(circuit, 10000, 1, 10000);
  chain.input->Signal(true);
  EXPECT_TRUE(chain.chainEnds[0]->Signal());
  chain.input->Signal(false);
  EXPECT_FALSE(chain.chainEnds[0]->Signal());
}

}  // namespace
}  // namespace wirestest
