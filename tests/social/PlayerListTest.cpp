// The pause screen's player list: its texts, the rows with crown and kick
// buttons for whoever may kick, a kick carried out and a forged one ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/NetworkProperties.h"
#include "platform/net/NetworkView.h"
#include "platform/ui/Button.h"
#include "social/SocialFixture.h"

namespace socialtest {
namespace {

using platform::core::Variant;
using platform::core::VariantDict;
using platform::net::ClientState;

class PlayerListTest : public SocialTest {
 protected:
  struct Row {
    std::string name;
    bool crown = false;
    bool kick = false;
    bool operator==(const Row&) const = default;
  };
  friend std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.name << (r.crown ? " crown" : "") << (r.kick ? " kick" : "");
  }
  static PlayerListManager& List(Client& c) { return *PlayerListManager::Instance(*c.engine); }
  static std::vector<Row> Rows(Client& c) {
    std::vector<Row> rows;
    for (const auto& object : List(c).playerEntityList) {
      if (!object || !object->activeSelf()) continue;
      auto* entity = object->GetComponent<PlayerListEntity>();
      rows.push_back({entity->playerName->text, entity->crownIcon->activeSelf(), entity->kickButton->activeSelf()});
    }
    return rows;
  }
  // Presses the kick button of `target`'s row on `c`'s list (false when the
  // row or its button is not there or not usable).
  static bool ClickKick(Client& c, const std::string& target) {
    for (const auto& row : List(c).playerEntityList) {
      auto* entity = row ? row->GetComponent<PlayerListEntity>() : nullptr;
      if (entity && entity->player.nickname == target)
        return entity->kickButton->GetComponent<platform::ui::Button>()->Press();
    }
    return false;
  }
};

TEST_F(PlayerListTest, TheCreatorSeesKickButtonsOnOthersAndTheCrownOnItself) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  Client& cat = AddClient("Cat");
  PublicRoom({&ann, &bob, &cat}, VariantDict{{"MaxProps", Variant(int32_t(980))}});
  ASSERT_NE(SpawnEverywhere(ann, "Crate", {0, 1, 5}), 0);
  Frames(3);

  Ui(ann).SetPause(true);
  EXPECT_TRUE(Ui(ann).pausePanel->activeInHierarchy());
  EXPECT_FALSE(Ui(ann).mainPanel->activeInHierarchy());
  EXPECT_TRUE(List(ann).IsOpen());
  EXPECT_EQ(Ui(ann).playerListServerName->text, "Room");
  EXPECT_EQ(Ui(ann).playerListPlayersCount->text,
            "3/" + std::to_string(ann.net().CurrentRoom()->maxPlayers));
  EXPECT_EQ(Ui(ann).playerListPropsCount->text, "Props: 1/980");
  EXPECT_EQ(Rows(ann), (std::vector<Row>{{"Ann", true, false}, {"Bob", false, true}, {"Cat", false, true}}));

  // Neither creator nor master: no kick buttons, the crown on the creator.
  Ui(bob).SetPause(true);
  EXPECT_EQ(Rows(bob), (std::vector<Row>{{"Ann", true, false}, {"Bob", false, false}, {"Cat", false, false}}));

  // A player who comes or goes while the list is open changes it at once.
  Remove(cat);
  EXPECT_EQ(Rows(ann), (std::vector<Row>{{"Ann", true, false}, {"Bob", false, true}}));
  Ui(ann).SetPause(false);
  EXPECT_FALSE(Ui(ann).pausePanel->activeInHierarchy());
  EXPECT_TRUE(Ui(ann).mainPanel->activeInHierarchy());
}

TEST_F(PlayerListTest, InARoomWhoseCreatorLeftTheMasterClientKicksAndWearsTheCrown) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  Client& cat = AddClient("Cat");
  PublicRoom({&ann, &bob, &cat});
  Remove(ann);
  Frames(5);
  ASSERT_TRUE(bob.net().IsMasterClient());
  Ui(bob).SetPause(true);
  Ui(cat).SetPause(true);
  EXPECT_EQ(Rows(bob), (std::vector<Row>{{"Bob", true, false}, {"Cat", false, true}}));
  EXPECT_EQ(Rows(cat), (std::vector<Row>{{"Bob", true, false}, {"Cat", false, false}}));
}

TEST_F(PlayerListTest, AKickShowsTheKickedWindowAndTheMasterThenRemovesThePlayer) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  Client& cat = AddClient("Cat");
  PublicRoom({&ann, &bob, &cat});
  Ui(ann).SetPause(true);
  Ui(bob).SetPause(true);
  ASSERT_TRUE(ClickKick(ann, "Cat"));
  EXPECT_EQ(Rows(ann), (std::vector<Row>{{"Ann", true, false}, {"Bob", false, true}})) << "the row goes at once";
  Frames(5);
  EXPECT_TRUE(Ui(cat).kickedPanel->activeInHierarchy());
  EXPECT_TRUE(cat.net().InRoom()) << "the kicked player reads the window first";
  ASSERT_TRUE(RunUntil([&] { return !cat.net().InRoom(); }, 150));  // about 2 s
  EXPECT_EQ(cat.net().lastDisconnectCause(), platform::net::DisconnectCause::ClosedByMaster);
  Frames(3);
  EXPECT_EQ(ann.net().CurrentRoom()->playerCount(), 2);
  EXPECT_EQ(Rows(bob), (std::vector<Row>{{"Ann", true, false}, {"Bob", false, false}}));
  EXPECT_TRUE(bob.ChatSaw("Cat has left the game."));
}

TEST_F(PlayerListTest, AKickFromAnOrdinaryPlayerChangesNothing) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  Client& cat = AddClient("Cat");
  PublicRoom({&ann, &bob, &cat});

  // Through the list: Bob may not kick, so nothing is sent.
  const platform::net::Player* catOnBob = bob.net().FindPlayer(cat.actor());
  ASSERT_NE(catOnBob, nullptr);
  EXPECT_FALSE(List(bob).CanKick());
  List(bob).Kick(*catOnBob);
  // A modified client sends the call anyway, even to the creator.
  platform::net::NetworkView* view = bob.game()->networkView();
  view->RpcTo("KickPlayer", cat.actor());
  view->RpcTo("KickPlayer", ann.actor());
  Frames(200);  // past every delay of a kick
  for (Client* c : {&ann, &cat}) {
    SCOPED_TRACE(c->name);
    ASSERT_TRUE(c->net().InRoom());
    EXPECT_FALSE(Ui(*c).kickedPanel->activeInHierarchy());
  }
  EXPECT_EQ(ann.net().CurrentRoom()->playerCount(), 3);
  auto lines = log_->Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.text.find("\"KickPlayer\" from actor") != std::string::npos; }),
            2);
}

TEST_F(PlayerListTest, ACreatorWhoIsNotTheMasterKicksAndTheKickedPlayerLeavesByItself) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  Client& cat = AddClient("Cat");
  PublicRoom({&ann, &bob, &cat});
  // The creator hands the master client role to Bob.
  ASSERT_TRUE(ann.net().SetMasterClient(bob.actor()));
  Frames(5);
  ASSERT_TRUE(bob.net().IsMasterClient());
  Ui(ann).SetPause(true);
  EXPECT_EQ(Rows(ann), (std::vector<Row>{{"Ann", true, false}, {"Bob", false, true}, {"Cat", false, true}}));
  ASSERT_TRUE(ClickKick(ann, "Cat"));
  Frames(5);
  EXPECT_TRUE(Ui(cat).kickedPanel->activeInHierarchy());
  Frames(120);  // 2.4 s: the creator cannot close the connection
  EXPECT_TRUE(cat.net().InRoom());
  ASSERT_TRUE(RunUntil([&] { return !cat.net().InRoom(); }, 100));
  Frames(3);
  EXPECT_EQ(ann.net().CurrentRoom()->playerCount(), 2);
}

TEST_F(PlayerListTest, OfflineTheListStaysAsItWas) {
  Client& solo = Offline("solo");
  Ui(solo).playerListServerName->SetText("before");
  Ui(solo).SetPause(true);
  EXPECT_TRUE(Ui(solo).pausePanel->activeInHierarchy());
  EXPECT_EQ(Ui(solo).playerListServerName->text, "before");
  EXPECT_TRUE(Rows(solo).empty());
}

}  // namespace
}  // namespace socialtest
