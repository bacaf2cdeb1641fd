// The physics gun in the physics of real sessions: offline, and between
// clients of a public and a private room. The crosshair is aimed at a crate
// and "Fire1" held, as a player does.
#include <cmath>

#include "platform/engine/Input.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/SphereCollider.h"
#include "platform/physics/Rigidbody.h"
#include "tools/GunLineRenderer.h"
#include "tools/PhysicGunColor.h"
#include "tools/PhysicsGun.h"
#include "platform/engine/Resources.h"
#include "tools/PhysicsGunSettings.h"
#include "platform/ui/Button.h"
#include "weapons/WeaponsFixture.h"
#include "world/TemplateNames.h"

namespace physguntest {
namespace {

using platform::core::Quaternion;
using platform::core::Vector3;
using platform::engine::GameObject;
using platform::engine::KeyCode;
using platform::physics::Rigidbody;

// The helpers form one sequence that the tests share: CrateAhead puts a floating prop in front of
// the player, Grab aims at it and holds the button until the gun has a body, and Click drops it.
// They reach the gun through the weapon in hand, so each test runs some frames after Offline
// before it uses them. Input is set first and takes effect in the frames that follow, which is why
// input changes are paired with Frames or RunUntil.
class PhysicsGunTest : public weaponstest::WeaponsTest {
 protected:
  // Looked up afresh on each call, and null when the hand is empty or holds a weapon without a
  // PhysicsGun. A test that changes weapons must keep its own pointer from before the change.
  static PhysicsGun* Gun(Client& c) {
    LocalWeapon* weapon = InHand(c);
    return weapon ? weapon->GetComponent<PhysicsGun>() : nullptr;
  }
  static Vector3 Eye(Client& c) { return Player(c)->worldCamera->position(); }
  // The height is removed before normalizing, so a crate placed along this direction sits level
  // with the eye whatever the pitch of the transform.
  static Vector3 Ahead(Client& c) {
    Vector3 ahead = Player(c)->transform().forward();
    ahead.y = 0;
    return ahead.normalized();
  }
  // A crate `distance` m straight ahead of the eye on client `c`, resting in the air.
  Prop* CrateAhead(Client& c, float distance) {
    auto& e = *c.engine;
    GameObject* crate =
        e.Instantiate(world::ResolveTemplateName(e, "Crate"), Eye(c) + Ahead(c) * distance, Quaternion::identity());
    if (!crate) return nullptr;
    // Without gravity the crate stays at eye height until the grab, so the distance passed in is
    // still true when the test aims at it.
    crate->GetComponent<Rigidbody>()->SetUseGravity(false);
    Frames(1);
    return crate->GetComponent<Prop>();
  }
  // Aims at the prop and holds "Fire1" until the gun holds something.
  bool Grab(Client& c, Prop& prop) {
    // The aim is set once, before the button goes down, so the prop has to stay put while the gun
    // takes it. TryGrab in the room fixture aims again on every check instead.
    Aim(c, prop.transform().position());
    HoldFire(c, true);
    // Gives up after 90 frames. The button is released either way, and releasing it does not drop
    // the prop: the tests go on to use the held body after this returns.
    bool held = RunUntil([&] { return Gun(c)->grabbedRigidbody; }, 90);
    HoldFire(c, false);
    Frames(1);
    return held;
  }
  // "Fire1" goes down for one frame (drops what is held).
  void Click(Client& c) {
    HoldFire(c, true);
    Frames(1);
    HoldFire(c, false);
    // The frame with the button up matters as much as the one with it down: after a drop, the gun
    // must see a release before it will grab again.
    Frames(1);
  }
  void Press(Client& c, KeyCode key) {
    c.engine->input().KeyDown(key);
    Frames(1);
    c.engine->input().KeyUp(key);
    Frames(1);
  }
};

TEST_F(PhysicsGunTest, TheGunInHandCarriesTheCrateAtTheGrabDistanceAndLetsGoOnTheNextClick) {
  Client& solo = Offline("solo");
  Frames(30);
  ASSERT_NE(Gun(solo), nullptr);
  Prop* crate = CrateAhead(solo, 5);
  ASSERT_NE(crate, nullptr);
  PlayerEventHandler* events = Events(solo);
  GameObject* announced = nullptr;
  int announcements = 0;
  // The event reports both ends of a hold: the object when it is grabbed, and null when it is let
  // go.
  events->PhysicsGunObjectGrabbed.Add([&](PhysicsGun*, GameObject* o) {
    announced = o;
    ++announcements;
  });
  ASSERT_TRUE(Grab(solo, *crate));
  EXPECT_TRUE(crate->taken.Get());
  EXPECT_EQ(announced, &crate->gameObject());
  PhysicsGun* gun = Gun(solo);
  float distance = gun->_currentGrabDistance;
  // The crate's centre is 5 m away and its near face about half a metre closer, so 4.5 is expected
  // and anything from 3.9 to 5.1 passes.
  EXPECT_NEAR(distance, 5 - 0.5f, 0.6f);  // to the crate's near face

  // The player turns; the crate follows at the same distance and keeps its
  // orientation relative to the player.
  Quaternion before = Quaternion::Inverse(Player(solo)->transform().rotation()) * crate->transform().rotation();
  // Multiplying from the left turns the player 60 degrees about the world's up axis. The crate is
  // not moved here; the frames that follow give the gun time to swing it round.
  Player(solo)->transform().SetRotation(Quaternion::Euler(0, 60, 0) * Player(solo)->transform().rotation());
  Frames(60);
  Vector3 grabbed = gun->EndPoint;
  EXPECT_NEAR(Vector3::Distance(Eye(solo), grabbed), distance, 0.3f);
  Vector3 toGrabbed = (grabbed - Eye(solo)).normalized();
  // A dot product of 0.99 allows about 8 degrees between the camera's line of sight and the
  // grabbed point.
  EXPECT_GT(Vector3::Dot(toGrabbed, Player(solo)->worldCamera->forward()), 0.99f);
  // Taking the crate's rotation relative to the player cancels the 60 degree turn, so only a slip
  // between the two would show up as an angle.
  Quaternion after = Quaternion::Inverse(Player(solo)->transform().rotation()) * crate->transform().rotation();
  EXPECT_LT(Quaternion::Angle(before, after), 3.f);

  // Holding the button after the drop does not grab again until released once.
  HoldFire(solo, true);
  Frames(1);
  EXPECT_FALSE(gun->grabbedRigidbody);
  EXPECT_FALSE(crate->taken.Get());
  EXPECT_EQ(announced, nullptr);
  Frames(20);
  EXPECT_FALSE(gun->grabbedRigidbody);
  HoldFire(solo, false);
  Frames(1);
  HoldFire(solo, true);
  EXPECT_TRUE(RunUntil([&] { return gun->grabbedRigidbody; }, 90));
  HoldFire(solo, false);
  // The first grab, the drop and the second grab make three; the 20 frames with the button still
  // down must add none.
  EXPECT_EQ(announcements, 3);
}

TEST_F(PhysicsGunTest, PushAndPullStopAtTheLimitsAndMinusWinsOverPlus) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 6);
  ASSERT_TRUE(Grab(solo, *crate));
  PhysicsGun* gun = Gun(solo);
  // The allowed directions at a given distance of the body from the player.
  struct Case {
    // A negative step pulls and a positive one pushes. Each limit blocks only the direction that
    // would go further past it: at 2.4 m pulling is refused but pushing still works, and at 50.1 m
    // the reverse. The limits themselves, 2.5 and 50, still allow the step.
    float distance, step;
    bool allowed;
  } cases[] = {{2.5f, -1, true}, {2.4f, -1, false}, {2.4f, 1, true}, {50, 1, true}, {50.1f, 1, false}, {50.1f, -1, true}};
  Rigidbody* body = gun->grabbedRigidbody.get();
  Vector3 from = Player(solo)->transform().position();
  for (const Case& c : cases) {
    // The body is put off to the side along world x, not in front of the player, because the check
    // depends on distance alone.
    body->SetPosition(from + Vector3(c.distance, 0, 0));
    EXPECT_EQ(gun->CheckObjectDistance(c.step), c.allowed) << c.distance << " " << c.step;
  }
  // The last case left the body 50.1 m away, so the gun gets some frames to bring it back before
  // the keys are tried.
  Frames(30);
  // Pulling with "Minus" (and "Plus" at once) ends near the nearest distance.
  auto& input = solo.engine->input();
  input.KeyDown(KeyCode::Minus);
  input.KeyDown(KeyCode::Equals);
  // Long enough to run into the near limit. If Equals won, or the two keys cancelled out, the
  // crate would not come in from its 6 m and the upper bound below would fail.
  Frames(400);
  input.KeyUp(KeyCode::Minus);
  input.KeyUp(KeyCode::Equals);
  float near = Vector3::Distance(Player(solo)->transform().position(), body->position());
  // The pull stops around 2.5 m; the range from 2 to 3.2 leaves room for the last step and for the
  // body still settling.
  EXPECT_LT(near, 3.2f);
  EXPECT_GT(near, 2.f);
  // The wheel pushes away.
  for (int i = 0; i < 20; ++i) {
    input.MouseWheel(1);
    Frames(1);
  }
  Frames(30);
  EXPECT_GT(Vector3::Distance(Player(solo)->transform().position(), body->position()), near + 2);
}

TEST_F(PhysicsGunTest, SnappingRoundsEveryEulerAngleToTheNotchGrid) {
  Client& solo = Offline("solo");
  Frames(5);
  PhysicsGun* gun = Gun(solo);
  ASSERT_NE(gun, nullptr);
  struct Case {
    // The grid is 45 degrees, and an exact half goes to the even multiple: 22.5 is 0.5 notches and
    // gives 0, 67.5 is 1.5 and gives 90, 112.5 is 2.5 and gives 90 again. Negative angles wrap, so
    // -30 is 330, or 7.33 notches, and gives 315.
    Vector3 in, out;
  } cases[] = {
      {{0, 22.5f, 0}, {0, 0, 0}},      {{0, 67.5f, 0}, {0, 90, 0}},   {{0, 112.5f, 0}, {0, 90, 0}},
      {{0, 30, 0}, {0, 45, 0}},        {{0, -30, 0}, {0, 315, 0}},    {{10, 100, 350}, {0, 90, 0}},
      {{40, 0, 0}, {45, 0, 0}},        {{0, 0, 200}, {0, 0, 180}},    {{0, 350, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Quaternion snapped = gun->SnapRotation(Quaternion::Euler(c.in));
    // Compared as rotations and not as Euler numbers, so that 360 and 0 count as equal, as in the
    // case of 350 degrees.
    EXPECT_LT(Quaternion::Angle(snapped, Quaternion::Euler(c.out)), 0.5f) << c.in.x << " " << c.in.y << " " << c.in.z;
  }
}

TEST_F(PhysicsGunTest, TheNearestAxesOfATurnedBodyFollowThePlayersAndAnEarlierCandidateWinsATie) {
  std::vector<Vector3> tie = {Vector3(1, 0, 0), Vector3(0, 1, 0)};
  // (1, 1, 0) is equally close to both candidates, so only their order in the list decides. With
  // no candidates the result is the zero vector, which callers must not take for a direction.
  EXPECT_EQ(PhysicsGun::GetDirectionVector(tie, Vector3(1, 1, 0)), Vector3(1, 0, 0));
  EXPECT_EQ(PhysicsGun::GetDirectionVector({}, Vector3(1, 0, 0)), Vector3::zero());

  Client& solo = Offline("solo");
  Frames(5);
  Prop* crate = CrateAhead(solo, 5);
  auto& player = Player(solo)->transform();
  // Lying on its side, 100 degrees about the player's forward axis.
  crate->transform().SetRotation(player.rotation() * Quaternion::Euler(0, 0, 100));
  Vector3 up, forward, right;
  PhysicsGun::NearestTranformDirection(crate->transform(), player, up, forward, right);
  // After a roll of 100 degrees the crate's right axis is the one nearest the player's up, 10
  // degrees off, and the reverse of its up axis is nearest the player's right. The cosine of 10
  // degrees is 0.985, which clears the 0.95 asked for here.
  EXPECT_GT(Vector3::Dot(up, player.up()), 0.95f);
  EXPECT_GT(Vector3::Dot(forward, player.forward()), 0.95f);
  EXPECT_GT(Vector3::Dot(right, player.right()), 0.95f);
}

TEST_F(PhysicsGunTest, InSnapModeSmallLookMovementsAccumulateUntilOneNotch) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  ASSERT_TRUE(Grab(solo, *crate));
  PhysicsGun* gun = Gun(solo);
  // One press switches rotate mode on and it stays on after the key is up. X is different: it is
  // held down through the snapping steps below.
  Press(solo, KeyCode::C);
  ASSERT_TRUE(Events(solo)->PhysicsGunRotateObject.Active);
  solo.engine->input().KeyDown(KeyCode::X);
  Frames(2);
  ASSERT_TRUE(gun->m_SnapRotation);
  // Taken only after snapping has started, so that a change made by entering the mode is not
  // counted as a turn.
  Quaternion start = gun->_desiredRotation;
  // 10 degrees in total: nothing turns.
  gun->_rotationInput = Vector3(10, 0, 0);
  // Two frames run on one input of 10. If it were counted in both, the sum of 20 would already
  // pass the threshold of 15 and the check below would fail.
  Frames(2);
  EXPECT_LT(Quaternion::Angle(start, gun->_desiredRotation), 0.5f);
  // 10 more: 20 > 15, so 20 + 45 = 65 about the up axis, snapped to 45.
  gun->_rotationInput = Vector3(10, 0, 0);
  Frames(2);
  EXPECT_NEAR(Quaternion::Angle(start, gun->_desiredRotation), 45, 1);
  // Nothing of the 20 degrees is carried over, so the next notch has to be built up from zero.
  EXPECT_EQ(gun->_lockedRot, Vector3::zero());
  solo.engine->input().KeyUp(KeyCode::X);
  // Letting go stops rotate mode: look is not left suspended.
  Click(solo);
  EXPECT_FALSE(Events(solo)->PhysicsGunRotateObject.Active);
}

TEST_F(PhysicsGunTest, FreezingLeavesThePropKinematicWhereItWasAndTheNextGrabMakesItDynamic) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  ASSERT_TRUE(Grab(solo, *crate));
  PhysicsGun* gun = Gun(solo);
  Frames(20);
  // The second mouse button freezes what is held and lets go of it in the same step, so no Click
  // is needed afterwards.
  solo.engine->input().MouseButton(1, true);
  Frames(1);
  solo.engine->input().MouseButton(1, false);
  Rigidbody* body = crate->GetComponent<Rigidbody>();
  EXPECT_FALSE(gun->grabbedRigidbody);
  EXPECT_TRUE(body->isKinematic());
  EXPECT_FALSE(crate->taken.Get());
  Vector3 at = body->position();
  Frames(60);
  EXPECT_LT(Vector3::Distance(at, body->position()), 0.01f);
  // Grab aims at the crate's present position, which is where it was frozen, so this also shows
  // that a kinematic prop can be picked up again.
  ASSERT_TRUE(Grab(solo, *crate));
  EXPECT_FALSE(body->isKinematic());
  Click(solo);
  // An ordinary drop, unlike a freeze, leaves the body dynamic.
  EXPECT_FALSE(body->isKinematic());
}

TEST_F(PhysicsGunTest, AThrowKeepsTheVelocityOfTheLastSteps) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 4);
  ASSERT_TRUE(Grab(solo, *crate));
  Rigidbody* body = crate->GetComponent<Rigidbody>();
  // A fast push, then the click while it moves.
  auto& input = solo.engine->input();
  for (int i = 0; i < 3; ++i) {
    input.MouseWheel(3);
    Frames(1);
  }
  Vector3 moving = body->velocity();
  // The comparison of directions below means nothing for a body at rest, so the test stops here if
  // the wheel did not get the crate moving.
  ASSERT_GT(moving.magnitude(), 2.f);
  HoldFire(solo, true);
  Frames(1);
  HoldFire(solo, false);
  EXPECT_FALSE(Gun(solo)->grabbedRigidbody);
  EXPECT_GT(body->velocity().magnitude(), 1.f);
  // The direction may differ by up to about 37 degrees, and the speed only has to stay above 1,
  // since the body goes on moving during the frame of the click.
  EXPECT_GT(Vector3::Dot(body->velocity().normalized(), moving.normalized()), 0.8f);
}

TEST_F(PhysicsGunTest, TheNonCollisionModeTurnsOnlyTheSolidCollidersIntoTriggersWhileHeld) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  // Collected before the sensor is added, so this list holds only the crate's own colliders, and
  // its size is the number the gun should have switched.
  auto colliders = crate->gameObject().GetComponentsInChildren<platform::physics::Collider>(true);
  ASSERT_FALSE(colliders.empty());
  // One collider that was a trigger before the grab.
  GameObject& sensor = crate->engine().CreateGameObject("Sensor");
  sensor.transform().SetParent(&crate->transform(), false);
  auto& trigger = sensor.AddComponent<platform::physics::SphereCollider>();
  trigger.SetTrigger(true);
  ASSERT_TRUE(Grab(solo, *crate));
  PhysicsGun* gun = Gun(solo);
  Events(solo)->PhysicsGunMode.Set(PhysicsGunMode::NonCollision);  // while holding: at once
  for (auto* c : colliders) EXPECT_TRUE(c->isTrigger());
  // The sensor must not be in the gun's list. If it were, leaving the mode would make it solid
  // although it was a trigger before the grab.
  EXPECT_EQ(gun->nonCollision.size(), colliders.size());
  Events(solo)->PhysicsGunMode.Set(PhysicsGunMode::Classic);
  for (auto* c : colliders) EXPECT_FALSE(c->isTrigger());
  EXPECT_TRUE(trigger.isTrigger());
  Events(solo)->PhysicsGunMode.Set(PhysicsGunMode::NonCollision);
  // This drop happens while the mode is still NonCollision, so letting go has to restore the
  // colliders by itself, without a change of mode.
  Click(solo);
  for (auto* c : colliders) EXPECT_FALSE(c->isTrigger());
  EXPECT_TRUE(trigger.isTrigger());
  EXPECT_TRUE(gun->nonCollision.empty());
}

TEST_F(PhysicsGunTest, PushedAtAWallTheCrateStopsInTheClassicModeAndPassesInTheNonCollisionMode) {
  // Each mode gets its own offline client, removed at the end of the pass, so no wall or crate is
  // left over for the second one.
  for (PhysicsGunMode mode : {PhysicsGunMode::Classic, PhysicsGunMode::NonCollision}) {
    Client& solo = Offline(mode == PhysicsGunMode::Classic ? "classic" : "noncollision");
    Frames(30);
    Events(solo)->PhysicsGunMode.Set(mode);
    Prop* crate = CrateAhead(solo, 4);
    GameObject& wall = solo.engine->CreateGameObject("Wall");
    wall.transform().SetPosition(Eye(solo) + Ahead(solo) * 7);
    wall.transform().SetRotation(Quaternion::LookRotation(Ahead(solo)));
    // The wall is centred 7 m ahead and 0.5 m thick, so its faces are at 6.75 and 7.25 m. At 20 m
    // wide and high, the crate cannot slip round it.
    wall.AddComponent<platform::physics::BoxCollider>().SetSize(Vector3(20, 20, 0.5f));
    Frames(1);
    ASSERT_TRUE(Grab(solo, *crate));
    for (int i = 0; i < 30; ++i) {
      solo.engine->input().MouseWheel(1);
      Frames(1);
    }
    Frames(60);
    // Projecting on the direction ahead gives the depth of the crate's centre and ignores sideways
    // drift. Below 7 it has not got past the middle of the wall; above 7.5 it is beyond the far
    // face.
    float along = Vector3::Dot(crate->transform().position() - Eye(solo), Ahead(solo));
    if (mode == PhysicsGunMode::Classic) EXPECT_LT(along, 7.f);
    else EXPECT_GT(along, 7.5f);
    Click(solo);
    for (auto* c : crate->gameObject().GetComponentsInChildren<platform::physics::Collider>(true))
      EXPECT_FALSE(c->isTrigger());
    Remove(solo);
  }
}

TEST_F(PhysicsGunTest, TheBeamTakesThePlayersChosenColourFromTheGameData) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  ASSERT_TRUE(Grab(solo, *crate));
  // The beam component sits on the player and not on the weapon, which is also how the room test
  // finds it on another client's copy of the player.
  auto* beam = Player(solo)->GetComponent<GunLineRenderer>();
  ASSERT_TRUE(beam && beam->Shown());
  std::string error;
  // The asset is reached through the interface that looks up colours. The cast gives null if
  // loading failed or the asset does not implement it, and the error text is printed with the
  // failure.
  auto* colors = dynamic_cast<PhysicGunColorSource*>(solo.engine->resources().LoadDataAsset("GameData", error));
  ASSERT_NE(colors, nullptr) << error;
  const PhysicGunColor* blue = colors->FindPhysicGunColor("Blue");  // the default choice
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(beam->lineRenderer->startColor, blue->color);
  EXPECT_EQ(beam->lineRenderer->endColor, blue->color);
  EXPECT_EQ(beam->attachEffect->startColor, blue->color);
  // Drawn from the muzzle to the grabbed point.
  auto points = beam->lineRenderer->positions;
  ASSERT_EQ(points.size(), 12u);
  EXPECT_LT(Vector3::Distance(points.back(), Gun(solo)->EndPoint), 1e-3f);
  // The first point may be 5 cm off the muzzle, a looser bound than the one for the far end.
  EXPECT_LT(Vector3::Distance(points.front(), Gun(solo)->_laserStartPoint->position()), 0.05f);
}

TEST_F(PhysicsGunTest, SwitchingWeaponsDropsTheHeldProp) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  ASSERT_TRUE(Grab(solo, *crate));
  // Rotate mode is switched on first so that changing weapons has both a held prop and an active
  // mode to clear.
  Press(solo, KeyCode::C);
  ASSERT_TRUE(Events(solo)->PhysicsGunRotateObject.Active);
  // Kept from before the change, because Gun() looks at the weapon in hand and that will be the
  // pistol.
  PhysicsGun* gun = Gun(solo);
  Select(solo, "Pistol");
  EXPECT_FALSE(gun->grabbedRigidbody);
  EXPECT_FALSE(crate->taken.Get());
  EXPECT_FALSE(Events(solo)->PhysicsGunRotateObject.Active);
}


// Two players of one room, 4 m apart, both facing +z; `a` spawns a crate in front of them.
class PhysicsGunRoomTest : public PhysicsGunTest {
 protected:
  // Both clients must see each other before the crate is spawned. A failed ASSERT ends only this
  // helper and not the test that called it; crateId_ is then still 0 if the spawn was not reached.
  void Meet(bool privateRoom) {
    a_ = &AddClient("a");
    b_ = &AddClient("b");
    if (privateRoom) PrivateRoom({a_, b_});
    else PublicRoom({a_, b_});
    ASSERT_TRUE(Player(*a_) && Player(*b_));
    Place(*a_, Vector3(-2, 1.2f, -3), 1);
    Place(*b_, Vector3(2, 1.2f, -3), 60);
    ASSERT_TRUE(CopyOf(*a_, *b_) && CopyOf(*b_, *a_));
    // The crate is 4 m in front of the line the players stand on and 2 m to the side of each, so
    // both are about 4.5 m from it. It belongs to `a`, the client that spawns it.
    crateId_ = SpawnEverywhere(*a_, "Crate", Vector3(0, 0.6f, 1));
    ASSERT_NE(crateId_, 0);
    Frames(60);
  }
  // Aims at the crate and holds "Fire1" for `frames` frames (or until the gun holds something).
  bool TryGrab(Client& c, int frames = 120) {
    // Each client has its own Prop for the shared id, so the one looked up must be that of the
    // client that aims.
    Prop* crate = c.prop(crateId_);
    if (!crate) return false;
    HoldFire(c, true);
    bool held = RunUntil(
        [&] {
          // Aiming again on each check keeps the crosshair on a crate that moves, as it does when
          // the other player is carrying it.
          Aim(c, crate->transform().position());
          return Gun(c)->grabbedRigidbody;
        },
        frames);
    HoldFire(c, false);
    Frames(1);
    return held;
  }
  static bool ChatHas(Client& c, const std::string& text) {
    for (const auto& line : c.chat()->lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  Client* a_ = nullptr;
  Client* b_ = nullptr;
  // The same number names the crate on both clients; 0 means that nothing has been spawned.
  int32_t crateId_ = 0;
};

TEST_F(PhysicsGunRoomTest, InAPublicRoomTheGrabWaitsForOwnershipAndAHeldPropIsRefusedSilently) {
  Meet(false);
  Prop* onB = b_->prop(crateId_);
  ASSERT_NE(onB, nullptr);
  ASSERT_FALSE(onB->IsMine());
  ASSERT_TRUE(TryGrab(*b_));
  EXPECT_TRUE(onB->IsMine());  // ownership came first
  EXPECT_FALSE(onB->GetComponent<Rigidbody>()->isKinematic());
  Prop* onA = a_->prop(crateId_);
  // The flag has to travel from `b` to `a`, so it is polled for and not expected at once.
  EXPECT_TRUE(RunUntil([&] { return onA->taken.Get(); }, 60));

  // `a` aims at the held crate with the button down: nothing, and no notice.
  size_t lines = a_->chat()->lines().size();
  EXPECT_FALSE(TryGrab(*a_, 60));
  EXPECT_TRUE(onB->IsMine());
  EXPECT_EQ(a_->chat()->lines().size(), lines);

  // `b` carries it; `a` sees the beam, whose points glide toward b's.
  GunLineRenderer* beamOnA = CopyOf(*a_, *b_)->GetComponent<GunLineRenderer>();
  ASSERT_NE(beamOnA, nullptr);
  EXPECT_TRUE(RunUntil([&] { return beamOnA->Shown(); }, 60));
  PhysicsGun* gun = Gun(*b_);
  Frames(60);
  // The points `a` draws are compared with those of the gun on `b`, so this covers the whole way
  // from the owner to the remote beam.
  EXPECT_LT(Vector3::Distance(beamOnA->MidPointLerp, gun->MidPoint), 0.2f);
  EXPECT_LT(Vector3::Distance(beamOnA->EndPointLerp, gun->EndPoint), 0.2f);
  // The owner turns: the remote end glides rather than jumps, and arrives.
  Player(*b_)->transform().SetRotation(Quaternion::Euler(0, -40, 0) * Player(*b_)->transform().rotation());
  Vector3 before = beamOnA->EndPointNetwork;
  // EndPointNetwork is the target the drawn point glides to. The wait ends as soon as that target
  // has moved 0.3 m, so that the next check catches the drawn end while it still lags behind.
  ASSERT_TRUE(RunUntil([&] { return Vector3::Distance(beamOnA->EndPointNetwork, before) > 0.3f; }, 60));
  EXPECT_GT(Vector3::Distance(beamOnA->EndPointLerp, beamOnA->EndPointNetwork), 0.05f);
  Frames(60);
  EXPECT_LT(Vector3::Distance(beamOnA->EndPointLerp, gun->EndPoint), 0.2f);

  // The holder leaves: the held flag is cleared for the others.
  Remove(*b_);
  // Only the copy on `a` is read once `b` has gone. The wait is longer than the others, up to 200
  // frames.
  EXPECT_TRUE(RunUntil([&] { return onA->taken.Get() == false; }, 200));
}

TEST_F(PhysicsGunRoomTest, InAPrivateRoomAForeignPropIsRefusedWithTheNoticeAtMostTwiceASecond) {
  Meet(true);
  Prop* onB = b_->prop(crateId_);
  ASSERT_NE(onB, nullptr);
  // In the private room the prop is refused by this rule, even though nobody is holding it.
  ASSERT_FALSE(onB->CanGet());
  auto notices = [&] {
    int n = 0;
    for (const auto& line : b_->chat()->lines())
      if (line.find("Is not your object") != std::string::npos) ++n;
    return n;
  };
  // One second of aiming at it with the button down (50 frames of 0.02 s).
  EXPECT_FALSE(TryGrab(*b_, 50));
  EXPECT_FALSE(onB->IsMine());
  EXPECT_GE(notices(), 1);
  // With half a second between notices, one second has room for one at the start, one in the
  // middle and one right at the end, hence 3 and not 2.
  EXPECT_LE(notices(), 3);
  // The owner grabs its own crate at once.
  EXPECT_TRUE(TryGrab(*a_));
}


TEST_F(PhysicsGunTest, TheSettingsPanelOpensOnItsButtonAndSetsTheModeByName) {
  Client& solo = Offline("solo");
  Frames(5);
  auto* settings = solo.engine->FindObjectOfType<PhysicsGunSettings>();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->panel);
  EXPECT_FALSE(settings->IsOpen());
  Press(solo, KeyCode::G);
  EXPECT_TRUE(settings->IsOpen());
  platform::ui::Button* noCollision = nullptr;
  // The mode buttons are told apart by the names of their objects, so renaming one in the panel
  // breaks this lookup.
  for (auto* b : settings->panel->GetComponentsInChildren<platform::ui::Button>(true))
    if (b->gameObject().name() == "NonCollision") noCollision = b;
  ASSERT_NE(noCollision, nullptr);
  EXPECT_TRUE(noCollision->Press());
  EXPECT_EQ(Events(solo)->PhysicsGunMode.Get(), PhysicsGunMode::NonCollision);
  EXPECT_TRUE(settings->SetMode("Classic"));
  EXPECT_EQ(Events(solo)->PhysicsGunMode.Get(), PhysicsGunMode::Classic);
  // An unknown name is reported by the return value and leaves the current mode as it was.
  EXPECT_FALSE(settings->SetMode("Sideways"));
  EXPECT_EQ(Events(solo)->PhysicsGunMode.Get(), PhysicsGunMode::Classic);
  Press(solo, KeyCode::G);
  EXPECT_FALSE(settings->IsOpen());
}


TEST_F(PhysicsGunTest, SweepingTheCrosshairOntoACrateWithTheButtonDownGrabsIt) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  // Ten metres up for one metre ahead is a pitch of about 84 degrees, well away from the crate.
  Aim(solo, Eye(solo) + Vector3(0, 10, 0) + Ahead(solo));  // at the sky
  HoldFire(solo, true);
  Frames(10);
  EXPECT_FALSE(Gun(solo)->grabbedRigidbody);
  // With nothing under the crosshair no grab may even be started, or it could stand in the way of
  // the real one once the crate is in view.
  EXPECT_FALSE(Gun(solo)->takingProcess);
  Aim(solo, crate->transform().position());
  // The button has been down all along and still grabs, since nothing was dropped during this
  // press. After a drop, a button that stays down does not.
  EXPECT_TRUE(RunUntil([&] { return Gun(solo)->grabbedRigidbody; }, 30));
  HoldFire(solo, false);
}

TEST_F(PhysicsGunTest, ACrateDestroyedWhileHeldIsAnnouncedAsLetGoAndRotateModeStops) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  ASSERT_TRUE(Grab(solo, *crate));
  Press(solo, KeyCode::C);
  ASSERT_TRUE(Events(solo)->PhysicsGunRotateObject.Active);
  bool letGo = false;
  // Once set, the flag stays set, so a later announcement cannot hide the one with null. The
  // listener is added after the grab and sees only what follows.
  Events(solo)->PhysicsGunObjectGrabbed.Add([&](PhysicsGun*, GameObject* o) { letGo = letGo || o == nullptr; });
  solo.engine->Destroy(&crate->gameObject());
  // The gun finds out that its body is gone while these frames run. The crate pointer must not be
  // used from here on.
  Frames(3);
  EXPECT_TRUE(letGo);
  EXPECT_FALSE(Gun(solo)->taking);
  EXPECT_FALSE(Events(solo)->PhysicsGunRotateObject.Active);
  auto* beam = Player(solo)->GetComponent<GunLineRenderer>();
  ASSERT_NE(beam, nullptr);
  EXPECT_FALSE(beam->Shown());
}


TEST_F(PhysicsGunTest, AClickWhileTheSpawnMenuIsOpenGrabsNothing) {
  Client& solo = Offline("solo");
  Frames(30);
  Prop* crate = CrateAhead(solo, 5);
  UIController* ui = UIController::Instance(*solo.engine);
  ASSERT_NE(ui, nullptr);
  ui->SetSpawnMenuOpen(true);
  Aim(solo, crate->transform().position());
  HoldFire(solo, true);
  Frames(20);
  EXPECT_FALSE(Gun(solo)->grabbedRigidbody);
  EXPECT_FALSE(crate->taken.Get());
  HoldFire(solo, false);
  ui->SetSpawnMenuOpen(false);
  // The same crate can be taken once the menu is closed, which shows that the menu stopped the
  // first try and not a poor aim or a crate out of reach.
  EXPECT_TRUE(Grab(solo, *crate));
}

}  // namespace
}  // namespace physguntest
