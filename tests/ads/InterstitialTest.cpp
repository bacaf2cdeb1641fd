// Interstitials in the real lobby and game: one at each game start (single
// player, creating a room, joining one), the game starting without waiting,
// and one on every fifth death of the local player.
#include <map>
#include <memory>

#include "ads/Advertising.h"
#include "lobby/LobbyFixture.h"
#include "platform/ads/LocalAdvertising.h"
#include "player/PlayerEventHandler.h"
#include "session/GameManager.h"

namespace lobbytest {
namespace {

using platform::ads::LocalAdvertising;

class InterstitialTest : public LobbyTest {
 protected:
  // A lobby client with the program's advertising: the local provider, whose
  // adverts can be closed a fifth of a second after they open.
  Client& Player(const std::string& name) {
    Client& c = AddClient(name);
    platform::ads::LocalAdvertisingSettings settings;
    settings.closeAfterSeconds = 0.2f;
    auto owned = std::make_unique<LocalAdvertising>(*c.engine, settings);
    providers_[&c] = owned.get();
    platform::ads::InstallService(*c.engine, std::move(owned));
    Advertising::CreateInstance(*c.engine);
    Frames(2);
    EXPECT_TRUE(Advertising::Instance(*c.engine)->isInit);
    return c;
  }
  LocalAdvertising& Ads(Client& c) { return *providers_[&c]; }
  // Lets the advert on screen play and closes it, as the viewer does.
  void CloseAdvert(Client& c) {
    EXPECT_TRUE(RunUntil([&] { return Ads(c).Close(); }, 30));
    Frames(1);
  }

  std::map<Client*, LocalAdvertising*> providers_;
};

TEST_F(InterstitialTest, EachGameStartShowsOneAndTheGameDoesNotWaitForIt) {
  // Single player.
  Client& ann = Player("ann");
  ann.lobby()->OpenSingle();
  ann.rooms()->PlayerSingle();
  EXPECT_EQ(Ads(ann).interstitialsShown(), 1);
  ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) && GameManager::Instance(*ann.engine)->Player; }, 8));
  EXPECT_TRUE(Ads(ann).IsShowing());  // the map plays beneath the advert

  // Creating a room.
  Client& bob = Player("bob");
  ToMultiplayer(bob);
  bob.rooms()->maxPropsInputField->SetText("500");
  ASSERT_TRUE(bob.ui->Type(kForm + "/RoomName", "Harbour"));
  bob.rooms()->CreateRoom();
  EXPECT_EQ(Ads(bob).interstitialsShown(), 1);
  ASSERT_TRUE(RunUntil([&] { return bob.net().InRoom(); }, 8));
  EXPECT_TRUE(Ads(bob).IsShowing());

  // Joining it.
  Client& cy = Player("cy");
  ToMultiplayer(cy);
  ASSERT_TRUE(RunUntil([&] { return cy.line("Harbour") != nullptr; }));
  EXPECT_EQ(Ads(cy).interstitialsShown(), 0);
  cy.line("Harbour")->OnClick();
  EXPECT_EQ(Ads(cy).interstitialsShown(), 1);
  ASSERT_TRUE(RunUntil([&] { return cy.net().InRoom(); }, 8));

  // A room form the lobby refuses has asked for its interstitial already.
  Client& dee = Player("dee");
  ToMultiplayer(dee);
  dee.rooms()->maxPropsInputField->SetText("many");
  dee.rooms()->CreateRoom();
  EXPECT_EQ(Ads(dee).interstitialsShown(), 1);
  Frames(5);
  EXPECT_FALSE(dee.net().InRoom());
}

TEST_F(InterstitialTest, EveryFifthDeathOfTheLocalPlayerShowsOne) {
  Client& ann = Player("ann");
  ann.lobby()->OpenSingle();
  ann.rooms()->PlayerSingle();
  ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) && GameManager::Instance(*ann.engine)->Player; }));
  CloseAdvert(ann);  // the game start's
  auto* events = GameManager::Instance(*ann.engine)->Player->GetComponent<PlayerEventHandler>();
  ASSERT_NE(events, nullptr);

  // Interstitials shown after each death, the game start's included.
  const int shownAfterDeath[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4};
  for (int death = 0; death < 15; ++death) {
    SCOPED_TRACE("death " + std::to_string(death + 1));
    events->OnPlayerDeath.Invoke(platform::core::Vector3::zero());
    EXPECT_EQ(Ads(ann).interstitialsShown(), shownAfterDeath[death]);
    if (Ads(ann).IsShowing()) CloseAdvert(ann);
    events->OnPlayerRespawn.Invoke();
    Frames(1);
  }
}

}  // namespace
}  // namespace lobbytest
