// Players in game sessions around the in-process server: each client's own
// player and its copies of the others', found through the registry.
#pragma once

#include "session/SessionFixture.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "player/PlayerSync.h"

namespace playertest {

using namespace sessiontest;

class PlayerTest : public SessionTest {
 protected:
  // `c`'s own player.
  static PlayerManager* Own(Client& c) { return c.game() ? c.game()->PlayerManager.get() : nullptr; }
  // `viewer`'s copy of `owner`'s player.
  static PlayerManager* CopyOf(Client& viewer, Client& owner) {
    return viewer.registry() ? viewer.registry()->GetPlayer(owner.actor()) : nullptr;
  }
  static PlayerEventHandler& Events(PlayerManager* p) { return *p->playerEvent; }
  // Taps an input button in `c`'s next frame.
  static void Tap(Client& c, const std::string& button) {
    c.engine->input().Script().Tap(c.engine->time().frameCount + 1, button);
  }
  // Two clients in a public room, each seeing the other's player.
  void TwoInARoom(Client*& a, Client*& b) {
    a = &AddClient("alice");
    b = &AddClient("bob");
    PublicRoom({a, b});
    ASSERT_TRUE(RunUntil([&] { return CopyOf(*a, *b) && CopyOf(*b, *a); }));
  }
};

}  // namespace playertest
