// Offline mode: the same small scenario with no server.
#include "integration_net/NetFixture.h"

namespace nettest {
namespace {

using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::VariantList;
using core::Vector3;

class OfflineTest : public NetFixture {};

TEST_F(OfflineTest, TheSameScenarioRunsLocallyWithoutAServer) {
  network_.reset();
  Client& solo = AddClient("solo");
  NetworkClient& net = solo.net();
  LoadGame(solo);
  net.SetOfflineMode(true);
  EXPECT_TRUE(net.OfflineMode());
  EXPECT_TRUE(net.IsConnected());
  EXPECT_TRUE(net.InRoom());
  EXPECT_EQ(net.LocalActor(), -1);
  EXPECT_TRUE(net.IsMasterClient());
  Frames(1);
  EXPECT_EQ(solo.recorder.events, (std::vector<std::string>{"connected"}));

  // Instantiation (own and room objects), owned locally, with its data.
  VariantList data{VariantDict{{"Mode", Variant(1)}}};
  engine::GameObject* crate = net.Instantiate("Crate", Vector3(1, 0, 0), Quaternion(), 0, data);
  ASSERT_NE(crate, nullptr);
  auto* view = crate->GetComponent<net::NetworkView>();
  EXPECT_TRUE(view->IsMine());
  EXPECT_EQ(view->OwnerActor(), -1);
  EXPECT_EQ(*view->InstantiationData(), data);
  EXPECT_NE(net.InstantiateRoomObject("Crate", Vector3(), Quaternion()), nullptr);

  // Calls to all run here, calls to others reach no one.
  view->Rpc("Paint", net::RpcTarget::All, "red", 1);
  view->Rpc("Paint", net::RpcTarget::Others, "blue", 2);
  view->Rpc("Ping", net::RpcTarget::Master);
  EXPECT_EQ(ProbeOf(crate)->calls, (std::vector<std::string>{"Paint red 1 from -1", "Ping from -1"}));

  // Streams are written at the serialization rate (nobody reads them).
  Frames(25);
  EXPECT_GE(ProbeOf(crate)->writes, 4);

  // The local player's properties change locally, between frames.
  ASSERT_TRUE(net.SetLocalPlayerProperties(VariantDict{{"PlayerSkin", Variant("Red")}}));
  Frames(1);
  EXPECT_EQ(*net.LocalPlayer().customProperties.Find("PlayerSkin"), Variant("Red"));
  EXPECT_TRUE(solo.recorder.Saw("player props -1 {\"PlayerSkin\": \"Red\"}"));

  // Destruction.
  int32_t id = view->ViewID();
  ASSERT_TRUE(net.Destroy(*crate));
  Frames(1);
  EXPECT_EQ(net.FindView(id), nullptr);

  // Leaving offline mode by disconnecting tells the components.
  net.Disconnect();
  Frames(1);
  EXPECT_FALSE(net.OfflineMode());
  EXPECT_FALSE(net.InRoom());
  EXPECT_TRUE(solo.recorder.Saw("disconnected: disconnected by the client"));
}

TEST_F(OfflineTest, SwitchingToOfflineFromTheLobbyDisconnectsFirst) {
  Client& player = AddClient("player");
  Connect(player);
  ASSERT_TRUE(player.net().JoinLobby());
  ASSERT_TRUE(RunUntil([&] { return player.net().InLobby(); }));
  player.recorder.Clear();
  player.net().Disconnect();
  player.net().SetOfflineMode(true);
  Frames(2);
  EXPECT_EQ(player.recorder.events,
            (std::vector<std::string>{"disconnected: disconnected by the client", "connected"}));
  EXPECT_TRUE(player.net().InRoom());
  EXPECT_EQ(network_->server().clientCount(), 0u);

  // Connecting again leaves offline mode.
  Connect(player);
  EXPECT_FALSE(player.net().OfflineMode());
  EXPECT_FALSE(player.net().InRoom());
}

}  // namespace
}  // namespace nettest
