// The road of one signal across clients: a press, "SyncSignal" to the owner,
// the owner's wires, the state stream, every client's copy of the lamp; and
// how wires are made, handed the current state, broken and repaired.
#include <gtest/gtest.h>

#include <ostream>

#include "wires/Button.h"
#include "wires/Lamp.h"
#include "wires/LogicGate.h"
#include "wires/WireFixture.h"

namespace wirestest {
namespace {

using WireSystem::Button;

struct RoomKind {
  const char* name;
  bool privateRoom;
};
void PrintTo(const RoomKind& kind, std::ostream* out) { *out << kind.name; }

class SignalRoad : public WireTest, public ::testing::WithParamInterface<RoomKind> {
 protected:
  void Room(const std::vector<Client*>& clients) {
    if (GetParam().privateRoom) PrivateRoom(clients);
    else PublicRoom(clients);
  }
  struct Chain {
    int32_t button, gate, lamp;
  };
  // Button -> AND gate -> lamp, spawned and wired on `c`.
  Chain ButtonGateLamp(Client& c) {
    Chain chain{Device(c, "Button", Vector3(0, 0, 3)), Device(c, "LogicGate", Vector3(1, 0, 3)),
                Device(c, "Lamp", Vector3(2, 0, 3))};
    Wire(c, chain.button, chain.gate);
    Wire(c, chain.gate, chain.lamp);
    Frames(10);
    return chain;
  }
};

// Button -> AND gate -> lamp, all spawned by the master client.
TEST_P(SignalRoad, APressOnAnotherClientLightsTheLampOnEveryClient) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  Room({&master, &other});
  auto [button, gate, lamp] = ButtonGateLamp(master);
  ASSERT_TRUE(button && gate && lamp);
  for (Client* c : {&master, &other}) {
    ASSERT_EQ(Get(*c, button)->connectedIds, std::vector<int32_t>{gate}) << c->name;
    EXPECT_FALSE(Get<Lamp>(*c, lamp)->IsLit()) << c->name;
  }

  Get<Button>(other, button)->OnInteractStart();
  if (GetParam().privateRoom) {
    // Not the other client's button: refused with a notice, nothing sent.
    Frames(10);
    EXPECT_TRUE(other.ChatSaw("<color=red>Is not your object</color>"));
    EXPECT_FALSE(Get<Lamp>(master, lamp)->IsLit());
    Get<Button>(master, button)->OnInteractStart();
  } else {
    // Nothing changes on the presser's copy until the owner's stream says so.
    EXPECT_FALSE(Get(other, button)->Signal());
  }
  ASSERT_TRUE(RunUntil([&] { return Get<Lamp>(master, lamp)->IsLit() && Get<Lamp>(other, lamp)->IsLit(); }));
  for (Client* c : {&master, &other}) {
    EXPECT_TRUE(Get(*c, button)->Signal()) << c->name;
    EXPECT_TRUE(Get(*c, gate)->Signal()) << c->name;
    EXPECT_TRUE(Get<Button>(*c, button)->animator->GetBool("Down")) << c->name;
  }

  // A push button: the release puts it out again everywhere.
  Button* presser = GetParam().privateRoom ? Get<Button>(master, button) : Get<Button>(other, button);
  presser->OnInteractEnd();
  ASSERT_TRUE(RunUntil([&] { return !Get<Lamp>(master, lamp)->IsLit() && !Get<Lamp>(other, lamp)->IsLit(); }));
  EXPECT_FALSE(Get<Button>(other, button)->animator->GetBool("Down"));
}

// A wire asked for by a client that does not own the source is made by the
// owner in a public room, and refused in a private one.
TEST_P(SignalRoad, AWireAskedForByAnotherClientIsMadeByTheOwner) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  Room({&master, &other});
  int32_t button = Device(master, "Button", Vector3(0, 0, 3), VariantDict{{"Toggle", Variant(true)}});
  int32_t lamp = Device(master, "Lamp", Vector3(2, 0, 3));
  Wire(other, button, lamp);
  EXPECT_TRUE(Get(other, button)->connectedIds.empty());
  if (GetParam().privateRoom) {
    Frames(20);
    EXPECT_TRUE(Get(master, button)->connectedIds.empty());
    EXPECT_EQ(Warnings("\"ConnectToWireComponent\" of \"Button\" from actor"), 1);
    return;
  }
  ASSERT_TRUE(RunUntil([&] { return Get(other, button)->connectedIds.size() == 1; }));
  EXPECT_EQ(Get(master, button)->connectedIds, std::vector<int32_t>{lamp});
  Get<Button>(other, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return Get<Lamp>(other, lamp)->IsLit(); }));
  // A toggle: the release changes nothing; the next press turns it off.
  Get<Button>(other, button)->OnInteractEnd();
  Frames(10);
  EXPECT_TRUE(Get<Lamp>(master, lamp)->IsLit());
  Get<Button>(other, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return !Get<Lamp>(other, lamp)->IsLit() && !Get<Lamp>(master, lamp)->IsLit(); }));
}

// Removing the gate in the middle of button -> gate -> lamp drops the wire on
// the button and the input on the lamp, on every client.
TEST_P(SignalRoad, RemovingAWiredPropRepairsBothSidesOnEveryClient) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  Room({&master, &other});
  auto [button, gate, lamp] = ButtonGateLamp(master);
  ASSERT_EQ(Get(other, lamp)->attachedWireComponents.size(), 1u);

  master.game()->RemoveObject(gate);
  ASSERT_TRUE(RunUntil([&] { return Everywhere(gate, false); }));
  Frames(10);
  for (Client* c : {&master, &other}) {
    EXPECT_TRUE(Get(*c, button)->connectedIds.empty()) << c->name;
    EXPECT_TRUE(Get(*c, button)->connectedWireComponets.empty()) << c->name;
    EXPECT_TRUE(Get(*c, lamp)->attachedWireComponents.empty()) << c->name;
  }
  // The button still works, driving nothing.
  Get<Button>(master, button)->OnInteractStart();
  ASSERT_TRUE(RunUntil([&] { return Get(other, button)->Signal(); }));
  EXPECT_FALSE(Get<Lamp>(other, lamp)->IsLit());
}

// A client that joins later is handed the wires and the signals by the streams.
TEST_P(SignalRoad, AClientJoiningLaterGetsTheWiresAndTheLitLamp) {
  Client& master = AddClient("master");
  Room({&master});
  int32_t button = Device(master, "Button", Vector3(0, 0, 3), VariantDict{{"Toggle", Variant(true)}});
  int32_t lamp = Device(master, "Lamp", Vector3(2, 0, 3));
  Wire(master, button, lamp);
  Get<Button>(master, button)->OnInteractStart();
  Frames(3);
  ASSERT_TRUE(Get<Lamp>(master, lamp)->IsLit());

  Client& late = AddClient("late");
  Connect(late);
  JoinRoom(late, "Room");
  StartGame(late);
  ASSERT_TRUE(RunUntil([&] { return Get(late, button) && Get(late, lamp) && Get<Lamp>(late, lamp)->IsLit(); }));
  EXPECT_EQ(Get(late, button)->connectedIds, std::vector<int32_t>{lamp});
}

INSTANTIATE_TEST_SUITE_P(Rooms, SignalRoad,
                         ::testing::Values(RoomKind{"Public", false}, RoomKind{"Private", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The owner replaces its one wire by another within one update: the reader,
// seeing the same number of wires, keeps the links it has.
TEST_F(WireTest, AReaderWithTheSameNumberOfWiresKeepsItsLinks) {
  Client& master = AddClient("master");
  Client& other = AddClient("other");
  PublicRoom({&master, &other});
  int32_t button = Device(master, "Button", Vector3(0, 0, 3));
  int32_t first = Device(master, "Lamp", Vector3(1, 0, 3));
  int32_t second = Device(master, "Lamp", Vector3(2, 0, 3));
  Wire(master, button, first);
  ASSERT_TRUE(RunUntil([&] { return Get(other, button)->connectedIds.size() == 1; }));

  Get(master, button)->DisconectWireComponent(first);
  Wire(master, button, second);
  Frames(20);
  EXPECT_EQ(Get(master, button)->connectedIds, std::vector<int32_t>{second});
  EXPECT_EQ(Get(other, button)->connectedIds, std::vector<int32_t>{first});

  // A different count rebuilds the reader's links from the owner's.
  Wire(master, button, first);
  ASSERT_TRUE(RunUntil([&] { return Get(other, button)->connectedIds.size() == 2; }));
  EXPECT_EQ(Get(other, button)->connectedIds, (std::vector<int32_t>{second, first}));
  EXPECT_EQ(Get(other, first)->attachedWireComponents.size(), 1u);
  EXPECT_EQ(Get(other, second)->attachedWireComponents.size(), 1u);
}

}  // namespace
}  // namespace wirestest
