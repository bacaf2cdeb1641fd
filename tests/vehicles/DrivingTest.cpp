// Driving: what the driver gets (control, chase camera, dashboard, pedals in
// touch mode) and gives back, the dashboard's labels, the chase camera behind
// and in front of the car, and CarOld's stream on two clients.
#include <string>

#include "platform/engine/GameObject.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Light.h"
#include "platform/ui/Text.h"
#include "ui/UIController.h"
#include "vehicles/CarCamera.h"
#include "vehicles/CarDashboard.h"
#include "vehicles/WheelCenterHelper.h"
#include "platform/scene/MeshFilter.h"
#include "platform/scene/MeshRenderer.h"
#include "vehicles/VehiclesFixture.h"

namespace vehiclestest {
namespace {

using platform::core::Quaternion;
using platform::core::Vector3;
namespace ph = platform::physics;

// Picks the chase camera out of the client's additional cameras by its object name. An inactive
// one is returned as well, which lets the tests check that it was switched off; null means there
// is none of that name.
platform::engine::GameObject* CarCameraObject(SessionTest::Client& c) {
  for (const auto& camera : c.game()->additionalCameras)
    if (camera && camera->gameObject().name() == "Car") return &camera->gameObject();
  return nullptr;
}

// One offline client with a SmallCar spawned in front of it and nobody inside. Tests get in with
// Interact and out with Seats(...).ExitVehicle(), then run a few frames before looking at the view
// and the dashboard.
class DrivingTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    me_ = &Offline("me");
    id_ = SpawnEverywhere(*me_, "SmallCar", {0, 0.1f, 8});
    // A fatal failure here leaves SetUp at once and gtest then skips the test body, so no test
    // runs with car_ still null.
    ASSERT_NE(id_, 0);
    car_ = VehicleOf<Car>(*me_, id_);
  }
  CarDashboard& Dashboard() { return *CarDashboard::Instance(*me_->engine); }
  // Touch mode with its on-screen controls.
  void TouchMode() {
    me_->engine->input().SetMouseAsTouch(true);
    // ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test too.
    ASSERT_NE(me_->engine->Instantiate("UI/TouchControls", Vector3::zero(), Quaternion::identity()), nullptr);
  }
  // False covers both an object that is hidden, itself or through a parent, and a path that finds
  // nothing.
  bool Shown(const char* path) {
    auto* object = me_->engine->Find(path);
    return object && object->activeInHierarchy();
  }
  UiState State() { return UIController::Instance(*me_->engine)->UiState.Get(); }
  Client* me_ = nullptr;
  int32_t id_ = 0;
  Car* car_ = nullptr;
};

TEST_F(DrivingTest, TheDriverGetsControlTheChaseCameraAndTheDashboardAndGivesThemBackOnGettingOut) {
  EXPECT_FALSE(car_->vehicleControl->canControl) << "nobody drives a new car";
  Interact(*me_, id_);
  Frames(2);
  ASSERT_TRUE(car_->IsDriver());
  EXPECT_TRUE(car_->vehicleControl->canControl);
  EXPECT_EQ(State(), UiState::Car);
  ASSERT_NE(CarCameraObject(*me_), nullptr);
  EXPECT_TRUE(CarCameraObject(*me_)->activeSelf());
  EXPECT_EQ(Dashboard().currentCarController.get(), car_->vehicleControl.get());
  EXPECT_TRUE(Dashboard().panel->activeSelf());
  EXPECT_FALSE(Dashboard().pedals->activeSelf()) << "no pedals without touch";

  // The virtual axis stands in for a held key: it stays at 1 through the following frames until it
  // is unregistered.
  me_->engine->input().RegisterVirtualAxis("Vertical").Update(1);
  Frames(60);
  EXPECT_GT(car_->vehicleControl->speed(), 5.f);
  EXPECT_EQ(Dashboard().GearLabel->text, "1");
  EXPECT_NE(Dashboard().RPMLabel->text, "0");
  // The speed depends on the physics, so only the line break and unit after the number are
  // checked.
  EXPECT_NE(Dashboard().KMHLabel->text.find("\nKMH"), std::string::npos);
  me_->engine->input().UnregisterVirtualAxis("Vertical");

  // F gets out: control, camera and dashboard go.
  Seats(*me_).ExitVehicle();
  Frames(2);
  EXPECT_FALSE(car_->vehicleControl->canControl);
  EXPECT_EQ(State(), UiState::Player);
  // Getting out deactivates the camera object but keeps it, so the lookup still finds it.
  EXPECT_FALSE(CarCameraObject(*me_)->activeSelf());
  EXPECT_EQ(Dashboard().currentCarController.get(), nullptr);
  EXPECT_FALSE(Dashboard().panel->activeSelf());
  EXPECT_EQ(Events(*me_).PlayerState.Get(), PlayerState::Stand);
}

TEST_F(DrivingTest, TheEngineRunsWhileSomebodySitsInsideAndTheDriverSoundsTheHorn) {
  ASSERT_NE(car_->engineSound.get(), nullptr);
  ASSERT_NE(car_->hornSound.get(), nullptr);
  Frames(2);
  EXPECT_FALSE(car_->engineSound->isPlaying());
  Interact(*me_, id_);
  Frames(2);
  EXPECT_TRUE(car_->engineSound->isPlaying());
  EXPECT_FALSE(car_->hornSound->isPlaying());
  // The button has to stay registered while the frames run, as that is when the car reads it; the
  // horn is checked after the release and must still be sounding.
  me_->engine->input().RegisterVirtualButton("Fire1").Pressed();
  Frames(2);
  me_->engine->input().UnregisterVirtualButton("Fire1");
  EXPECT_TRUE(car_->hornSound->isPlaying());
  Seats(*me_).ExitVehicle();
  Frames(2);
  EXPECT_FALSE(car_->engineSound->isPlaying());
}

TEST_F(DrivingTest, ACarRemovedUnderItsDriverGivesBackTheDriversOwnViewAndInterface) {
  Interact(*me_, id_);
  Frames(2);
  ASSERT_EQ(State(), UiState::Car);
  // The car is removed through the network, as in a room. car_ must not be used after this, so the
  // checks below go through the seats, events, camera and dashboard.
  ASSERT_TRUE(me_->net().Destroy(car_->gameObject()));
  Frames(3);
  EXPECT_FALSE(Seats(*me_).PlayerInVehicle());
  EXPECT_EQ(Events(*me_).PlayerView.Get(), PlayerView::FirstPerson);
  EXPECT_EQ(State(), UiState::Player);
  EXPECT_FALSE(CarCameraObject(*me_)->activeSelf());
  EXPECT_EQ(Dashboard().currentCarController.get(), nullptr);
}

TEST_F(DrivingTest, TheDriverDiesAtTheWheelAndTheCarStopsTakingInput) {
  Interact(*me_, id_);
  Frames(2);
  // The event is raised directly and no frame follows, so its handlers must free the seat and take
  // control away before Invoke returns.
  Events(*me_).OnPlayerDeath.Invoke(Vector3::zero());
  EXPECT_FALSE(car_->vehicleControl->canControl);
  EXPECT_EQ(Events(*me_).PlayerState.Get(), PlayerState::Stand);
  // Index 0 is the driver's seat, and the value 0 marks a seat as empty.
  EXPECT_EQ(car_->players[0], 0);
  EXPECT_TRUE(car_->CanGet()) << "an empty car can be grabbed again";
}

TEST_F(DrivingTest, InTouchModeThePedalsReplaceTheOnFootControlsAndDriveTheCar) {
  ASSERT_NO_FATAL_FAILURE(TouchMode());
  Frames(1);
  EXPECT_TRUE(Shown("TouchControls(Clone)/Fire"));
  Interact(*me_, id_);
  Frames(3);
  ASSERT_TRUE(Dashboard().pedals->activeSelf());
  // The pedals sit where the fire, jump and stick were: those go while driving; the exit stays.
  for (const char* path : {"TouchControls(Clone)/Fire", "TouchControls(Clone)/Jump", "TouchControls(Clone)/Move"})
    EXPECT_FALSE(Shown(path)) << path;
  EXPECT_TRUE(Shown("TouchControls(Clone)/ExitVehicle"));
  // A finger on the gas pedal (bottom right of the 1280x720 screen), then on the handbrake too.
  me_->engine->input().TouchDown(0, {1170, 150});
  Frames(60);
  EXPECT_GT(car_->vehicleControl->gasInput, 0.9f);
  EXPECT_GT(car_->vehicleControl->speed(), 5.f);
  // A second finger id leaves finger 0 down, so gas and handbrake are held together.
  me_->engine->input().TouchDown(1, {1010, 300});
  Frames(3);
  EXPECT_GT(car_->vehicleControl->handbrakeInput, 0.5f);
  EXPECT_TRUE(Dashboard().Park);
  // Each finger is lifted under the id it went down with; both pedals must then fall back to
  // exactly zero.
  me_->engine->input().TouchUp(0, {1170, 150});
  me_->engine->input().TouchUp(1, {1010, 300});
  Frames(3);
  EXPECT_FLOAT_EQ(car_->vehicleControl->gasInput, 0.f);
  EXPECT_FLOAT_EQ(car_->vehicleControl->handbrakeInput, 0.f);
  Seats(*me_).ExitVehicle();
  Frames(2);
  EXPECT_TRUE(Shown("TouchControls(Clone)/Fire"));
  EXPECT_FALSE(Dashboard().pedals->activeSelf());
}

// The controls hidden while driving come back as the weapon in hand then
// wants them, not as they were on getting in: a weapon changed at the wheel
// (a respawn gives the physics gun back) leaves no reload button behind, and
// the physics gun's buttons come with it.
TEST_F(DrivingTest, GettingOutShowsTheControlsOfTheWeaponInHandNow) {
  ASSERT_NO_FATAL_FAILURE(TouchMode());
  UIController* ui = UIController::Instance(*me_->engine);
  ASSERT_NE(ui, nullptr);
  Frames(1);
  ui->OnSelectWeapon("Pistol");
  Frames(1);
  // Reload has to be visible first, otherwise its absence later would prove nothing about the
  // weapon change.
  ASSERT_TRUE(Shown("TouchControls(Clone)/Reload"));
  Interact(*me_, id_);
  Frames(3);
  ASSERT_FALSE(Shown("TouchControls(Clone)/Reload"));
  ui->OnSelectWeapon("PhysicsGun");
  Frames(1);
  Seats(*me_).ExitVehicle();
  Frames(2);
  EXPECT_FALSE(Shown("TouchControls(Clone)/Reload")) << "no reload with the physics gun";
  EXPECT_TRUE(Shown("TouchControls(Clone)/Fire"));
  // The panel is optional, and the check is skipped when the interface has none.
  if (ui->physicsGunButtonPanel) EXPECT_TRUE(ui->physicsGunButtonPanel->activeInHierarchy());
}

TEST_F(DrivingTest, TheDashboardLabelsReadTheUnitsTheGearAndTheLamps) {
  CarDashboard& d = Dashboard();
  struct Case {
    ph::SpeedUnit units;
    float kmh;
    int direction;
    bool changing;
    float gear;
    const char* speed;
    const char* gearText;
  };
  // Gear counts from zero and the label from one, so 2 reads "3". Direction -1 reads "R" and a
  // change in progress reads "N", whatever the gear number. Speeds are given in km/h and shown
  // whole: 100 km/h is about 62.1 mph and reads 62.
  const Case cases[] = {
      {ph::SpeedUnit::KMH, 100.4f, 1, false, 2, "100\nKMH", "3"},
      {ph::SpeedUnit::MPH, 100, 1, false, 0, "62\nMPH", "1"},
      {ph::SpeedUnit::KMH, 12, -1, false, 0, "12\nKMH", "R"},
      {ph::SpeedUnit::KMH, 50, 1, true, 1, "50\nKMH", "N"},
  };
  // The fields are set by hand and UpdateLabels is called directly, with no frame in between and
  // nobody driving, so a running car cannot overwrite the values.
  for (const Case& c : cases) {
    ph::CarController::Settings(*me_->engine).units = c.units;
    d.KMH = c.kmh;
    d.direction = c.direction;
    d.NGear = c.changing;
    d.Gear = c.gear;
    d.UpdateLabels();
    EXPECT_EQ(d.KMHLabel->text, c.speed);
    EXPECT_EQ(d.GearLabel->text, c.gearText);
  }
  d.ABS = true;
  d.Headlights = true;
  // ESP is left unset to show the unlit colour, white, beside the lit ABS and headlight lamps.
  d.UpdateLabels();
  EXPECT_EQ(d.ABSImage->color, platform::core::Color::red());
  EXPECT_EQ(d.ESPImage->color, platform::core::Color::white());
  EXPECT_EQ(d.HeadlightsImage->color, platform::core::Color::green());
}

TEST_F(DrivingTest, TheChaseCameraStaysBehindTheCarAndTurnsRoundWhenItReversesFast) {
  Interact(*me_, id_);
  Frames(2);
  auto* camera = CarCameraObject(*me_)->GetComponent<CarCamera>();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->playerCar.get(), &car_->transform());
  ASSERT_NE(camera->playerRigid.get(), nullptr);
  // The camera's position along the car's own forward axis: negative is behind the car, positive
  // in front, whichever way the car points in the world.
  auto side = [&] { return car_->transform().InverseTransformPoint(camera->transform().position()).z; };
  Frames(100);
  EXPECT_LT(side(), -3.f) << "behind the parked car";

  // Backwards faster than 10/3 m/s: the camera comes round to the front.
  me_->engine->input().RegisterVirtualAxis("Vertical").Update(-1);
  Frames(250);
  // A precondition for the next check: the car's forward speed must be below about -3.33 m/s, or
  // the camera would have no reason to come round.
  ASSERT_LT(car_->transform().InverseTransformDirection(car_->rigidbody->velocity()).z, -10.f / 3);
  EXPECT_GT(side(), 3.f) << "in front of the reversing car";
  me_->engine->input().UnregisterVirtualAxis("Vertical");
}

// The catalogue's vehicles: each loads with its seats; cars with four wheels,
// their models, sounds and lights.
class VehicleTemplatesTest : public VehicleTest {};

TEST_F(VehicleTemplatesTest, EachVehicleOfTheCatalogueHasItsSeatsAndTheCarsTheirWheels) {
  Client& me = Offline("me");
  const std::pair<const char*, size_t> kinds[] = {{"SmallCar", 2}, {"PickUp", 4}, {"Chair", 1}, {"ParkBench", 3}};
  float x = -12;
  for (auto [name, seats] : kinds) {
    // The step is added before use, so the vehicles stand at x = -6, 0, 6 and 12, apart from each
    // other.
    int32_t id = SpawnEverywhere(me, name, {x += 6, 0.1f, 10});
    ASSERT_NE(id, 0) << name;
    Vehicle* v = VehicleOf(me, id);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->sittingPoints.size(), seats) << name;
    // A new vehicle has one entry for each seat, all zero, so nobody sits in it yet.
    EXPECT_EQ(v->players, std::vector<int32_t>(seats, 0)) << name;
    for (const auto& seat : v->sittingPoints) EXPECT_NE(seat.get(), nullptr) << name;
    // The template decides the class: whatever is not a Car must be a Chair, and wheels, sounds
    // and lights are asked of cars only.
    if (auto* car = dynamic_cast<Car*>(v)) {
      for (auto* wheel : {car->vehicleControl->frontLeftWheel.get(), car->vehicleControl->frontRightWheel.get(),
                          car->vehicleControl->rearLeftWheel.get(), car->vehicleControl->rearRightWheel.get()}) {
        ASSERT_NE(wheel, nullptr) << name;
        EXPECT_NE(wheel->model.get(), nullptr) << name;
      }
      EXPECT_NE(car->engineSound.get(), nullptr) << name;
      EXPECT_NE(car->hornSound.get(), nullptr) << name;
      EXPECT_GE(car->gameObject().GetComponentsInChildren<platform::scene::Light>().size(), 2u) << name << "'s headlights";
    } else {
      EXPECT_TRUE(dynamic_cast<Chair*>(v)) << name;
    }
  }
}

TEST_F(VehicleTemplatesTest, TheWheelCentringToolParentsAWheelModelAtItsVisualCentre) {
  Client& me = Offline("me");
  platform::engine::Engine& e = *me.engine;
  auto& car = e.CreateGameObject("Car");
  car.transform().SetPosition({10, 0, 0});
  auto& wheel = e.CreateGameObject("Wheel");
  wheel.transform().SetParent(&car.transform(), false);
  // A mesh whose middle is 0.5 m to the side of its object's origin.
  wheel.transform().SetLocalPosition({1, 0.3f, 1.4f});
  auto mesh = std::make_shared<platform::scene::Mesh>(platform::scene::CreatePrimitiveMesh(platform::scene::PrimitiveType::Cube));
  // The vertices are shifted before the filter gets the mesh, so the renderer's bounds already
  // include the offset.
  for (Vector3& v : mesh->vertices) v.x += 0.5f;
  wheel.AddComponent<platform::scene::MeshFilter>().SetSharedMesh(mesh);
  wheel.AddComponent<platform::scene::MeshRenderer>();
  wheel.transform().SetLocalScale({0.3f, 0.6f, 0.6f});
  // Both points are taken before the tool changes the hierarchy. The 0.5 shift shrinks with the x
  // scale of 0.3 to 0.15 m in the world, which is why the check below asks for more than 0.1.
  const Vector3 centre = wheel.GetComponent<platform::scene::Renderer>()->bounds().center;
  const Vector3 before = wheel.transform().position();
  // The tool puts a new object between car and wheel, giving Car, Wheel fix, Wheel. The new object
  // sits at the visual centre, so turning it spins the wheel about its middle, and the wheel's
  // local position must make up for the offset.
  platform::engine::GameObject* fix = wheel.AddComponent<WheelCenterHelper>().FindCenter();
  ASSERT_NE(fix, nullptr);
  EXPECT_EQ(fix->name(), "Wheel fix");
  EXPECT_EQ(fix->transform().parent(), &car.transform());
  EXPECT_EQ(wheel.transform().parent(), &fix->transform());
  EXPECT_GT((centre - before).magnitude(), 0.1f) << "the test's mesh is off its origin";
  EXPECT_LT((fix->transform().position() - centre).magnitude(), 1e-4f);
  EXPECT_LT((wheel.transform().position() - before).magnitude(), 1e-4f) << "the wheel stays where it was";
}

// A car with seats only: its owner streams gas and engine speed after the seats.
const char* kOldCarTemplate = R"({
  "name": "OldCar",
  "components": [
    {"type": "NetworkView", "ownership": "Takeover", "observed": ["CarOld", "TransformSync"]},
    {"type": "Rigidbody", "mass": 800},
    {"type": "BoxCollider", "size": [1.6, 1, 3]},
    {"type": "TransformSync"},
    {"type": "CarOld", "sittingPoints": ["Driver", "Passenger"]}
  ],
  "children": [{"name": "Driver", "position": [-0.4, 0.5, 0]}, {"name": "Passenger", "position": [0.4, 0.5, 0]}]
})";

class CarOldTest : public VehicleTest {};

TEST_F(CarOldTest, BothSidesOfTheStreamAgreeTheOthersHearTheDriversGasAndTheOwnerReadsZero) {
  Client& a = AddClient("a");
  Client& b = AddClient("b");
  for (Client* c : {&a, &b}) {
    std::string error;
    // Each client builds its own copy of the car, so the template has to be registered in both
    // engines before the spawn.
    ASSERT_TRUE(c->engine->resources().AddTemplate("Test/OldCar", kOldCarTemplate, error)) << error;
  }
  PublicRoom({&a, &b});
  int32_t id = SpawnEverywhere(a, "OldCar", {0, 0.1f, 5});
  ASSERT_NE(id, 0);
  Interact(b, id);
  // Waiting for b's seat to reach both clients before a presses fixes the order: b drives and
  // takes the car over from a, who spawned it, and a becomes the passenger.
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b.actor(), 0}); }));
  Interact(a, id);
  ASSERT_TRUE(RunUntil([&] { return SeatsEverywhere(id, {b.actor(), a.actor()}); }));
  b.engine->input().RegisterVirtualAxis("Vertical").Update(1);
  Frames(80);
  CarOld& onOwner = *VehicleOf<CarOld>(b, id);
  CarOld& onOther = *VehicleOf<CarOld>(a, id);
  EXPECT_TRUE(onOwner.IsMine());
  // The pedal is fully down, yet the driver's own copy reports zero; the values show up on the
  // copy that receives the stream.
  EXPECT_FLOAT_EQ(onOwner.gas(), 0.f);
  EXPECT_FLOAT_EQ(onOwner.engineRPM(), 0.f);
  EXPECT_NEAR(onOther.gas(), 1.f, 0.05f);
  EXPECT_GT(onOther.engineRPM(), 3000.f);
  // The stream stayed in step: the seats and hit points after it are right.
  VehicleOf(a, id)->TakeDamage(50);
  // The hit is made on a's copy but counted by the owner, b, so a sees 500 - 50 = 450 only once
  // the stream brings it back. Gas and engine speed read out of step would spoil this number or
  // the seat list.
  EXPECT_TRUE(RunUntil([&] { return VehicleOf(a, id)->hp == 450.f; }));
  EXPECT_EQ(VehicleOf(a, id)->players, (std::vector<int32_t>{b.actor(), a.actor()}));
}

}  // namespace
}  // namespace vehiclestest
