// Game sessions with the weapons in hand: the local player's weapon manager,
// health and weapon bar on each client, and helpers to aim, hold the fire
// button, press reload and find one client's copy of another's player.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/engine/Input.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerHealth.h"
#include "player/PlayerManager.h"
#include "session/SessionFixture.h"
#include "ui/UIController.h"
#include "weapons/Crosshair.h"
#include "weapons/PlayerWeaponManager.h"
#include "weapons/WeaponSelection.h"

namespace weaponstest {

using platform::core::Quaternion;
using platform::core::Vector3;
using sessiontest::SessionTest;

class WeaponsTest : public SessionTest {
 protected:
  using Client = SessionTest::Client;

  static ::PlayerManager* Player(Client& c) { return c.game() ? c.game()->PlayerManager.get() : nullptr; }
  static PlayerWeaponManager* Weapons(Client& c) {
    auto* p = Player(c);
    return p ? p->GetComponent<PlayerWeaponManager>() : nullptr;
  }
  static PlayerHealth* Health(Client& c) {
    auto* p = Player(c);
    return p ? p->GetComponent<PlayerHealth>() : nullptr;
  }
  static PlayerEventHandler* Events(Client& c) {
    auto* p = Player(c);
    return p ? p->GetComponent<PlayerEventHandler>() : nullptr;
  }
  static WeaponSelection* Bar(Client& c) { return WeaponSelection::Instance(*c.engine); }
  static ::Crosshair* Cross(Client& c) { return ::Crosshair::Instance(*c.engine); }
  static LocalWeapon* InHand(Client& c) { return Weapons(c) ? Weapons(c)->currentLocalWeapon.get() : nullptr; }

  // `viewer`'s copy of `owner`'s player.
  static ::PlayerManager* CopyOf(Client& viewer, Client& owner);

  // Takes the weapon from the bar, as a click on its slot does.
  void Select(Client& c, const std::string& name);
  // Turns the view to look at `target`.
  static void Aim(Client& c, Vector3 target);
  static void HoldFire(Client& c, bool held) { c.engine->input().MouseButton(0, held); }
  // "Reload" goes down for one frame.
  void PressReload(Client& c);
  // Puts the player at `position` (on its owner) and lets it settle.
  void Place(Client& c, Vector3 position, int frames = 30);
  // The world centre of a body part's hit box on `player`'s object.
  static Vector3 PartCentre(::PlayerManager& player, const std::string& part);
  // Runs frames until the selected weapon's reload is over.
  bool FinishReload(Client& c);
};

}  // namespace weaponstest
