// Seats on three clients in a public room: the order of the seats, seated
// players following the seat everywhere, the ways a seat is freed, damage,
// the explosion, and chairs.
#include <cmath>
#include <limits>

#include "foundation/GameExtensions.h"
#include "platform/net/NetworkView.h"
#include "ui/UIController.h"
#include "vehicles/VehiclesFixture.h"

namespace vehiclestest {
namespace {

using platform::core::Quaternion;
using platform::core::Vector3;

float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }

class SeatsTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    a_ = &AddClient("a");
    b_ = &AddClient("b");
    c_ = &AddClient("c");
    PublicRoom({a_, b_, c_});
    for (Client* c : {a_, b_, c_}) RecordDamage(*c);
  }
  // A pick-up (four seats) spawned by the master client, a room object.
  int32_t SpawnPickUp() { return SpawnEverywhere(*a_, "PickUp", {0, 0.1f, 8}); }
  // b drives, c and then a ride along.
  int32_t FullPickUp() {
    int32_t id = SpawnPickUp();
    Interact(*b_, id);
    EXPECT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), 0, 0, 0}); }));
    Interact(*c_, id);
    Interact(*a_, id);
    EXPECT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), c_->actor(), a_->actor(), 0}); }));
    return id;
  }
  Client *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
};

TEST_F(SeatsTest, TheDriverSeatGoesToTheFirstTakerWhoTakesTheCarAndPassengersFillTheNextSeats) {
  int32_t id = FullPickUp();
  ASSERT_NE(id, 0);
  // Sitting in the free driver's seat took the room object's ownership.
  EXPECT_EQ(VehicleOf(*a_, id)->networkView()->OwnerActor(), b_->actor());
  EXPECT_TRUE(VehicleOf(*b_, id)->IsDriver());
  EXPECT_FALSE(VehicleOf(*c_, id)->IsDriver());
  for (Client* c : {a_, b_, c_}) {
    EXPECT_EQ(Seats(*c).currentVehicle.get(), VehicleOf(*c, id)) << c->name;
    EXPECT_EQ(Events(*c).PlayerState.Get(), PlayerState::Sit) << c->name;
    EXPECT_EQ(Events(*c).PlayerView.Get(), PlayerView::Vehicle) << c->name;
  }
  // Only the driver controls the car.
  EXPECT_TRUE(VehicleOf<Car>(*b_, id)->vehicleControl->canControl);
  EXPECT_FALSE(VehicleOf<Car>(*a_, id)->vehicleControl->canControl);
  EXPECT_FALSE(VehicleOf<Car>(*c_, id)->vehicleControl->canControl);
  // The fourth seat is free: anybody may still sit; an occupied car cannot be grabbed.
  EXPECT_TRUE(VehicleOf(*a_, id)->CanSit());
  EXPECT_FALSE(VehicleOf(*b_, id)->CanGet());
}

TEST_F(SeatsTest, ASeatedPlayerFollowsTheSeatOnEveryClientAsTheCarMoves) {
  int32_t id = FullPickUp();
  ASSERT_NE(id, 0);
  // The owner (the driver) moves the car; every copy follows.
  VehicleOf(*b_, id)->transform().SetPositionAndRotation({20, 0.5f, -10}, Quaternion::Euler(0, 90, 0));
  Frames(40);
  const Vector3 there = VehicleOf(*b_, id)->transform().position();
  EXPECT_LT(Distance(there, {20, 0.5f, -10}), 1.f);
  for (Client* viewer : {a_, b_, c_}) {
    Vehicle* car = VehicleOf(*viewer, id);
    ASSERT_NE(car, nullptr);
    EXPECT_LT(Distance(car->transform().position(), there), 0.2f) << viewer->name;
    for (auto [seat, who] : {std::pair{0, b_}, {1, c_}, {2, a_}}) {
      PlayerManager* player = PlayerOn(*viewer, *who);
      ASSERT_NE(player, nullptr);
      EXPECT_LT(Distance(player->transform().position(), car->sittingPoints[seat]->position()), 1e-3f)
          << who->name << " on " << viewer->name << "'s copy";
    }
  }
}

TEST_F(SeatsTest, ExitDeathAndLeavingTheRoomEachFreeTheSeat) {
  int32_t id = FullPickUp();
  ASSERT_NE(id, 0);
  Vehicle& carOnC = *VehicleOf(*c_, id);
  // c gets out: put 2 units... the car's leave distance to the right and 1 up, facing forward.
  Seats(*c_).ExitVehicle();
  Frames(1);
  const Vector3 expected = carOnC.transform().position() + carOnC.transform().right() * carOnC.leaveDistance +
                           Vector3(0, 1, 0);
  EXPECT_LT(Distance(c_->game()->PlayerManager->transform().position(), expected), 0.3f);
  EXPECT_EQ(Events(*c_).PlayerState.Get(), PlayerState::Stand);
  EXPECT_EQ(Events(*c_).PlayerView.Get(), PlayerView::FirstPerson);
  EXPECT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), 0, a_->actor(), 0}); }));

  // a dies in its seat: the seat is freed and a stands.
  Events(*a_).OnPlayerDeath.Invoke(Vector3::zero());
  EXPECT_FALSE(Seats(*a_).PlayerInVehicle());
  EXPECT_EQ(Events(*a_).PlayerState.Get(), PlayerState::Stand);
  EXPECT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), 0, 0, 0}); }));

  // c sits again, then leaves the room: the owner frees its seat.
  Interact(*c_, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), c_->actor(), 0, 0}); }));
  const int32_t cActor = c_->actor();
  Remove(*c_);
  EXPECT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), 0, 0, 0}); }));
  EXPECT_EQ(VehicleOf(*b_, id)->players[1], 0) << "seat of actor " << cActor;
}

TEST_F(SeatsTest, TheDriverLeavingFreesTheWheelAndACarRemovedUnderItsPassengersLeavesThemStanding) {
  int32_t id = FullPickUp();
  ASSERT_NE(id, 0);
  Remove(*b_);
  // The room keeps the car; its new owner frees the driver's seat, the passengers stay.
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {0, c_->actor(), a_->actor(), 0}); }));
  EXPECT_TRUE(Seats(*c_).PlayerInVehicle());

  // The car goes while they sit in it.
  ASSERT_TRUE(a_->net().Destroy(VehicleOf(*a_, id)->gameObject()));
  ASSERT_TRUE(RunUntil([&] { return Everywhere(id, false); }));
  Frames(2);
  for (Client* c : {a_, c_}) {
    EXPECT_FALSE(Seats(*c).PlayerInVehicle()) << c->name;
    EXPECT_EQ(Events(*c).PlayerState.Get(), PlayerState::Stand) << c->name;
    EXPECT_EQ(Events(*c).PlayerView.Get(), PlayerView::FirstPerson) << c->name;
    EXPECT_EQ(UIController::Instance(*c->engine)->UiState.Get(), UiState::Player) << c->name;
  }
}

TEST_F(SeatsTest, OwnershipMovesWithTheDriverAndOnlyTheDriversInputDrives) {
  int32_t id = SpawnPickUp();
  ASSERT_NE(id, 0);
  Interact(*b_, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), 0, 0, 0}); }));
  Interact(*c_, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), c_->actor(), 0, 0}); }));

  // The passenger's pedal does nothing.
  const Vector3 start = VehicleOf(*b_, id)->transform().position();
  c_->engine->input().RegisterVirtualAxis("Vertical").Update(1);
  Frames(60);
  EXPECT_LT(Distance(VehicleOf(*b_, id)->transform().position(), start), 0.3f);
  c_->engine->input().UnregisterVirtualAxis("Vertical");

  // The driver's gas and steer move the car, and the others see its wheels turn and steer.
  b_->engine->input().RegisterVirtualAxis("Vertical").Update(1);
  b_->engine->input().RegisterVirtualAxis("Horizontal").Update(1);
  Frames(60);
  EXPECT_GT(Distance(VehicleOf(*b_, id)->transform().position(), start), 3.f);
  for (Client* viewer : {a_, c_}) {
    Car& car = *VehicleOf<Car>(*viewer, id);
    EXPECT_GT(car.wheelRpmNetwork, 10.f) << viewer->name;
    EXPECT_GT(car.steerInputLerp, 1.f) << viewer->name;
    EXPECT_GT(Distance(car.transform().position(), start), 3.f) << viewer->name;
    // The front wheel's model is steered to the right on the viewer's copy.
    platform::engine::Transform& model = *car.vehicleControl->frontLeftWheel->model;
    Vector3 axle = car.transform().InverseTransformDirection(model.right());
    EXPECT_LT(axle.z, -0.1f) << viewer->name;
  }
  b_->engine->input().UnregisterVirtualAxis("Vertical");
  b_->engine->input().UnregisterVirtualAxis("Horizontal");

  // b gets out; a takes the driver's seat and with it the car.
  Seats(*b_).ExitVehicle();
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {0, c_->actor(), 0, 0}); }));
  Interact(*a_, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {a_->actor(), c_->actor(), 0, 0}); }));
  EXPECT_EQ(VehicleOf(*c_, id)->networkView()->OwnerActor(), a_->actor());
  EXPECT_TRUE(VehicleOf<Car>(*a_, id)->vehicleControl->canControl);
  EXPECT_FALSE(VehicleOf<Car>(*b_, id)->vehicleControl->canControl);
}

TEST_F(SeatsTest, DamageCountsOnTheOwnerAndTheExplosionPutsOutAndHurtsTheOccupantsAndRemovesTheCar) {
  int32_t id = FullPickUp();
  ASSERT_NE(id, 0);
  // A passenger's hit is sent to the owner, who lowers the hit points; the stream brings them back.
  VehicleOf(*c_, id)->TakeDamage(120);
  EXPECT_FLOAT_EQ(VehicleOf(*c_, id)->hp, 500.f);
  ASSERT_TRUE(RunUntil([&] {
    for (Client* c : {a_, b_, c_})
      if (VehicleOf(*c, id)->hp != 380.f) return false;
    return true;
  }));

  VehicleOf(*a_, id)->TakeDamage(400);
  ASSERT_TRUE(RunUntil([&] { return VehicleOf(*a_, id)->exploded && VehicleOf(*c_, id)->exploded; }));
  for (Client* c : {a_, b_, c_}) {
    EXPECT_NE(c->engine->Find("VehicleExplosion(Clone)"), nullptr) << c->name << " shows the explosion";
    EXPECT_FLOAT_EQ(damage_[c->name], Vehicle::kOccupantDamage) << c->name;
    EXPECT_FALSE(Seats(*c).PlayerInVehicle()) << c->name;
    EXPECT_EQ(Events(*c).PlayerState.Get(), PlayerState::Stand) << c->name;
    EXPECT_FALSE(VehicleOf(*c, id)->CanSit()) << c->name;
  }
  // More damage does not explode it again.
  VehicleOf(*b_, id)->TakeDamage(100);
  Frames(5);
  EXPECT_FLOAT_EQ(damage_["a"], Vehicle::kOccupantDamage);
  // Gone everywhere some 3 s later.
  EXPECT_TRUE(Everywhere(id));
  EXPECT_TRUE(RunUntil([&] { return Everywhere(id, false); }, 250));
  for (Client* c : {a_, b_, c_}) EXPECT_EQ(Events(*c).PlayerView.Get(), PlayerView::FirstPerson) << c->name;
}

TEST_F(SeatsTest, RequestsForAnotherPlayersSeatAForgedExplosionAndNegativeDamageAreRefused) {
  int32_t id = SpawnPickUp();
  ASSERT_NE(id, 0);
  Interact(*b_, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b_->actor(), 0, 0, 0}); }));
  auto* view = VehicleOf(*c_, id)->networkView();
  // c asks to seat a, to free b's seat, and tells everybody the car exploded.
  view->Rpc("AddPlayer", platform::net::RpcTarget::All, a_->actor());
  view->Rpc("AddPlayerOnPassengerPlace", platform::net::RpcTarget::All, a_->actor());
  view->Rpc("RemovePlayer", platform::net::RpcTarget::All, b_->actor());
  view->Rpc("OnVehicleDeath", platform::net::RpcTarget::Others);
  Frames(10);
  EXPECT_TRUE(SeatsEverywhere(id, {b_->actor(), 0, 0, 0}));
  for (Client* c : {a_, b_, c_}) EXPECT_FALSE(VehicleOf(*c, id)->exploded) << c->name;
  EXPECT_TRUE(Seats(*b_).PlayerInVehicle());
  EXPECT_FLOAT_EQ(damage_["b"], 0.f);
  // Damage that would heal or poison the hit points is no hit.
  for (float bad : {-1000.f, std::nanf(""), std::numeric_limits<float>::infinity()}) VehicleOf(*c_, id)->TakeDamage(bad);
  Frames(10);
  EXPECT_FLOAT_EQ(VehicleOf(*b_, id)->hp, 500.f);
  EXPECT_FALSE(VehicleOf(*b_, id)->exploded);
}

TEST_F(SeatsTest, AChairSeatsInTheOrderTheRequestsReachItsOwnerAndTakesNoDamage) {
  int32_t id = SpawnEverywhere(*a_, "ParkBench", {3, 0.1f, 3});
  ASSERT_NE(id, 0);
  Interact(*c_, id);
  Interact(*b_, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {c_->actor(), b_->actor(), 0}); }));
  // A chair never changes owner.
  EXPECT_EQ(VehicleOf(*b_, id)->networkView()->OwnerActor(), VehicleOf(*a_, id)->networkView()->OwnerActor());
  EXPECT_EQ(Events(*c_).PlayerState.Get(), PlayerState::Sit);
  EXPECT_FALSE(VehicleOf(*a_, id)->CanDestroy());
  VehicleOf(*a_, id)->TakeDamage(10000);
  Frames(5);
  EXPECT_FALSE(VehicleOf(*a_, id)->exploded);
  EXPECT_FLOAT_EQ(VehicleOf(*b_, id)->hp, 500.f);
  Seats(*c_).ExitVehicle();
  Seats(*b_).ExitVehicle();
  EXPECT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {0, 0, 0}); }));
  EXPECT_TRUE(VehicleOf(*a_, id)->CanDestroy());
}

// A private room: a non-owner only gets passenger seats.
class PrivateSeatsTest : public VehicleTest {};

TEST_F(PrivateSeatsTest, ANonOwnerTakesOnlyPassengerSeatsWhileTheOwnerMayStillDrive) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  PrivateRoom({&a, &b});
  int32_t id = SpawnEverywhere(b, "SmallCar", {0, 0.1f, 6});
  ASSERT_NE(id, 0);
  ASSERT_TRUE(VehicleOf(b, id)->IsMine());
  Interact(a, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {0, a.actor()}); }));
  EXPECT_FALSE(VehicleOf(a, id)->CanSit());
  EXPECT_TRUE(VehicleOf(b, id)->CanSit());
  Interact(b, id);
  EXPECT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b.actor(), a.actor()}); }));
  EXPECT_TRUE(VehicleOf(b, id)->IsMine());
}

}  // namespace
}  // namespace vehiclestest
