// A room at the prop limit: 980 boxes of mixed sizes dropped on a ground, 16
// character motors walking in circles, each carrying one of the boxes in front
// of it as the physics gun does (the body's velocity set to close 30 % of the
// gap each step, its rotation locked and moved), and 10 cars driving (2 by
// code, 8 by a driver's input axes, as seated drivers drive them), stepped 500 times
// through an engine; and the same scene built directly in Bullet, stepped in
// the same run (the two are stepped in turn, so machine noise hits both).
// Prints milliseconds per step (median, p99) and our overhead as the ratio of
// the medians.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/physics/Physics.h"

namespace {

using platform::core::Quaternion;
using platform::core::Vector3;
namespace ph = platform::physics;
using Clock = std::chrono::steady_clock;

constexpr int kBoxes = 980;
constexpr int kMotors = 16;
constexpr int kAICars = 2;
constexpr int kDrivenCars = 8;
constexpr int kCars = kAICars + kDrivenCars;
constexpr int kSteps = 500;
constexpr float kDt = 0.02f;
// The physics gun's share of the remaining gap covered per step.
constexpr float kCarryGap = 0.3f;

// --- the scene, shared by both builds -----------------------------------------------------
Vector3 BoxSize(int i) {
  // Reads i as base-4 digits, one per axis, giving 64 different boxes before the pattern repeats.
  // Box 27 has the digits 3, 2 and 1, so it measures 1.25 by 1 by 0.75 m.
  const float sizes[] = {0.5f, 0.75f, 1.f, 1.25f};
  return {sizes[i % 4], sizes[(i / 4) % 4], sizes[(i / 16) % 4]};
}
Vector3 BoxPosition(int i) {
  // Five layers of 14 by 14 boxes make up the 980. Box 200 is cell 4 of layer 1, at (-5, 2.6,
  // -13). Cells are 2 m apart and layers 1.6 m, more than the largest side of 1.25 m, so no two
  // boxes overlap at the start.
  int layer = i / 196, cell = i % 196;
  return {(cell % 14 - 6.5f) * 2.f, 1.f + layer * 1.6f, (cell / 14 - 6.5f) * 2.f};
}
float BoxMass(int i) {
  Vector3 s = BoxSize(i);
  // A density of 100 kg per cubic metre: the 0.5 m cube weighs 12.5 kg.
  return 100 * s.x * s.y * s.z;
}
Vector3 MotorStart(int i) {
  // The motors start 22.5 degrees apart on a circle of 40 m radius, well outside the stack of
  // boxes, with their feet 2 cm above the ground.
  float a = 2 * 3.14159265f * i / kMotors;
  return {40 * std::cos(a), 0.02f, 40 * std::sin(a)};
}
// Walking round the room's centre at 4 m/s.
Vector3 Tangent(Vector3 p) {
  // The height is dropped first, so the result is always level. At (40, 0, 0) it is (0, 0, -4); at
  // the centre, where no direction exists, it is zero.
  Vector3 t = Vector3::Cross(Vector3::up(), Vector3(p.x, 0, p.z));
  return t.sqrMagnitude() > 0 ? t.normalized() * 4.f : Vector3();
}
Vector3 CarStart(int i) {
  // The first two cars stand opposite each other 60 m out. The others form a ring at 75 m, and the
  // half step in their angle puts the first at 22.5 degrees, off the line through the other two.
  if (i < kAICars) return {i == 0 ? 60.f : -60.f, 0.05f, 0};
  float a = 2 * 3.14159265f * (i - kAICars + 0.5f) / kDrivenCars;
  return {75 * std::cos(a), 0.05f, 75 * std::sin(a)};
}
// Where motor `i` holds its box: 3 m ahead along its walk, at eye height.
Vector3 CarryPoint(Vector3 feet) {
  // Tangent returns a velocity of 4 m/s, hence the normalising before the 3 m. At the centre the
  // point falls back to straight above the feet.
  Vector3 t = Tangent(feet);
  return feet + Vector3(0, 1.6f, 0) + (t.sqrMagnitude() > 0 ? t.normalized() * 3.f : Vector3());
}
// Dividing by the step gives the speed that would close the whole gap in one step. For a gap of 1
// m that is 50 m/s, and the 0.3 makes it 15 m/s, which covers 0.3 m in 0.02 s.
Vector3 CarryVelocity(Vector3 at, Vector3 feet) { return (CarryPoint(feet) - at) / kDt * kCarryGap; }
// Front left, front right, rear left, rear right. Both scenes rely on this order: the engine's
// cars assign wheels by index, and Bullet's cars steer the first two and drive the last two.
const Vector3 kWheels[4] = {{-0.8f, 0.35f, 1.35f}, {0.8f, 0.35f, 1.35f}, {-0.8f, 0.35f, -1.35f}, {0.8f, 0.35f, -1.35f}};

struct Stats {
  double median, p99;
};
// Sorts its own copy, which must not be empty. For 500 steps the median is the value at index 250
// and the p99 the one at index 495.
Stats Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// --- through the engine ----------------------------------------------------------------------
class Walker : public platform::engine::Component {
 public:
  // Not owned. When it is null, the character just walks.
  ph::Rigidbody* carried = nullptr;
  void FixedUpdate() override {
    if (carried) {
      // The velocity is cleared first because VelocityChange adds to what is there; together the
      // two calls set exactly the carry velocity, as BulletScene::Drive does with one call.
      carried->SetVelocity(Vector3::zero());
      carried->SetAngularVelocity(Vector3::zero());
      carried->AddForce(CarryVelocity(carried->position(), transform().position()), ph::ForceMode::VelocityChange);
      // Turns the box a tenth of the way towards the walker's rotation each step, as kDt * 5 is
      // 0.1.
      carried->MoveRotation(Quaternion::Lerp(carried->rotation(), transform().rotation(), kDt * 5));
    }
    auto* motor = GetComponent<ph::CharacterMotor>();
    bool grounded = motor->isGrounded();
    // Walks at the velocity Tangent gives for the current place, so the path bends round the
    // centre without any stored heading. The four last arguments are lower off the ground, and two
    // of them drop to zero.
    motor->Move(Tangent(transform().position()), 4, grounded ? 50.f : 10.f, grounded ? 20.f : 4.f,
                grounded ? 8.f : 0.f, grounded ? 8.f : 0.f);
  }
};

struct EngineScene {
  std::unique_ptr<platform::engine::Engine> engine;

  // Builds everything before the first Step, so none of this work enters the timings. Sizes,
  // masses and places must stay equal to those in BulletScene, or the ratio would compare two
  // different scenes.
  EngineScene() {
    platform::engine::EngineOptions options;
    options.name = "bench";
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.application.persistentDataPath = std::filesystem::temp_directory_path() / "sandbox-bench-physics";
    options.logToStderr = false;
    // A fixed seed keeps the engine's random numbers from differing between runs.
    options.randomSeed = 1;
    engine = std::make_unique<platform::engine::Engine>(options);
    auto& e = *engine;
    auto& ground = e.CreateGameObject("Ground");
    // The ground is 1 m thick and centred at -0.5, which puts its top at height 0, the level all
    // the start positions count from.
    ground.transform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<ph::BoxCollider>().SetSize({200, 1, 200});
    std::vector<ph::Rigidbody*> carriedBodies;
    for (int i = 0; i < kBoxes; ++i) {
      auto& box = e.CreateGameObject("Prop");
      box.transform().SetPosition(BoxPosition(i));
      box.AddComponent<ph::BoxCollider>().SetSize(BoxSize(i));
      auto& body = box.AddComponent<ph::Rigidbody>();
      body.SetMass(BoxMass(i));
      // The first 16 boxes are the carried ones, box i for motor i. They are collected here
      // because the motors are created later.
      if (i < kMotors) carriedBodies.push_back(&body);
    }
    for (int i = 0; i < kMotors; ++i) {
      auto& player = e.CreateGameObject("Player");
      player.transform().SetPosition(MotorStart(i));
      player.AddComponent<ph::Rigidbody>().SetMass(70);
      auto& capsule = player.AddComponent<ph::CapsuleCollider>();
      capsule.SetRadius(0.4f);
      capsule.SetHeight(1.8f);
      // Half of the 1.8 m height, so the object's own position is at the character's feet. Walker
      // and CarryPoint depend on that.
      capsule.SetCenter({0, 0.9f, 0});
      player.AddComponent<ph::CharacterMotor>();
      auto& walker = player.AddComponent<Walker>();
      walker.carried = carriedBodies[i];
      // Contacts must not turn a carried box; Walker alone turns it, through MoveRotation.
      walker.carried->SetFreezeRotation(true);
      walker.carried->SetInterpolation(ph::RigidbodyInterpolation::Interpolate);
    }
    for (int i = 0; i < kCars; ++i) {
      auto& car = e.CreateGameObject("Car");
      car.transform().SetPosition(CarStart(i));
      auto& rb = car.AddComponent<ph::Rigidbody>();
      rb.SetMass(1200);
      rb.SetCenterOfMass({0, 0.35f, 0});
      auto& body = car.AddComponent<ph::BoxCollider>();
      body.SetSize({1.8f, 0.6f, 4.2f});
      // The body spans heights 0.5 to 1.1 m above the car's origin, while the wheel objects sit at
      // 0.35 m.
      body.SetCenter({0, 0.8f, 0});
      ph::WheelCollider* wheels[4];
      for (int w = 0; w < 4; ++w) {
        auto& child = e.CreateGameObject("Wheel");
        child.transform().SetParent(&car.transform(), false);
        child.transform().SetLocalPosition(kWheels[w]);
        wheels[w] = &child.AddComponent<ph::WheelCollider>();
      }
      auto& control = car.AddComponent<ph::CarController>();
      control.frontLeftWheel = wheels[0];
      control.frontRightWheel = wheels[1];
      control.rearLeftWheel = wheels[2];
      control.rearRightWheel = wheels[3];
      // Two cars take their gas and steering from these fields; the rest are left to the input
      // axes set below.
      if (i < kAICars) {
        control.AIDriven = true;
        control.gasInput = 0.5f;
        control.steerInput = 0.4f;
      }
    }
    // The driven cars read the input layer: half gas, steering right.
    e.input().RegisterVirtualAxis("Vertical").Update(0.5f);
    // Both axes are set once and hold for the whole run, since nothing here updates them again.
    e.input().RegisterVirtualAxis("Horizontal").Update(0.4f);
  }
  // Times one whole engine tick, which includes the walkers' FixedUpdate. BulletScene::Step
  // likewise includes its Drive.
  double Step() {
    auto start = Clock::now();
    engine->Tick(kDt);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
};

// --- directly in Bullet ------------------------------------------------------------------------
struct BulletScene {
  // The world keeps pointers to the four members above it, so they must be declared first and
  // outlive it.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  // Declared after the shapes, so the objects are destroyed before the shapes they point to.
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<btRigidBody*> motors;
  std::vector<btRigidBody*> carried;  // one box per motor
  // Slimmer than the 0.4 m capsule, so a sweep along the body doesn't begin in contact with what
  // the capsule merely touches at its side.
  btSphereShape probe{0.36f};
  // The chassis is owned by the objects list. The vehicle uses the raycaster through a plain
  // pointer, and being declared after it, is destroyed before it.
  struct Car {
    btRigidBody* chassis;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
  };
  std::vector<Car> cars;

  static btVector3 Bt(Vector3 v) { return {v.x, v.y, v.z}; }

  // A sweep that skips the character's own body, as any motor must.
  struct NotMe : btCollisionWorld::ClosestConvexResultCallback {
    NotMe(const btRigidBody* self, btVector3 from, btVector3 to) : ClosestConvexResultCallback(from, to), me(self) {}
    // The sweeps start inside the character's own capsule, so without this test the nearest hit
    // would be the character itself.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      return proxy->m_clientObject != me && ClosestConvexResultCallback::needsCollision(proxy);
    }
    const btRigidBody* me;
  };

  // Creates a body, hands it to the objects list and returns a plain pointer that stays valid as
  // the list grows. Bullet scales spin by (1 - damping) to the power of the step time, so the
  // damping below, 1 - 1.001 to the power -50, divides the spin by 1.001 in each step of 0.02 s.
  btRigidBody* AddBody(btCollisionShape* shape, float mass, btTransform pose) {
    btVector3 inertia(0, 0, 0);
    // A mass of 0 means a static body in Bullet, which keeps zero inertia.
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    auto body = std::make_unique<btRigidBody>(info);
    body->setWorldTransform(pose);
    // As the engine sets a default body: angular drag 0.05, its sleep thresholds.
    body->setDamping(0, 1 - std::pow(1 + 0.05f * kDt, -1 / kDt));
    body->setSleepingThresholds(0.2f, 0.25f);
    btRigidBody* raw = body.get();
    world.addRigidBody(raw);
    objects.push_back(std::move(body));
    return raw;
  }

  BulletScene() {
    // Set before any body is added, because Bullet copies the world's gravity into a body at that
    // moment.
    world.setGravity(btVector3(0, -9.81f, 0));
    // Bullet then refreshes the bounds of active objects only, so sleeping boxes don't cost this
    // work each step.
    world.setForceUpdateAllAabbs(false);
    // Bullet takes half extents: this is the same 200 by 1 by 200 m ground as in the engine's
    // scene.
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(100, 0.5f, 100)));
    auto ground = std::make_unique<btCollisionObject>();
    ground->setCollisionShape(shapes.back().get());
    ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addCollisionObject(ground.get());
    objects.push_back(std::move(ground));
    for (int i = 0; i < kBoxes; ++i) {
      Vector3 half = BoxSize(i) * 0.5f;
      auto box = std::make_unique<btBoxShape>(Bt(half));
      float smallest = std::min({half.x, half.y, half.z});
      if (smallest < 0.2f) box->setMargin(smallest * 0.2f);
      shapes.push_back(std::move(box));
      btRigidBody* body = AddBody(shapes.back().get(), BoxMass(i), btTransform(btQuaternion::getIdentity(), Bt(BoxPosition(i))));
      if (i < kMotors) {
        // Blocks all turning by contacts, the counterpart of SetFreezeRotation on the engine's
        // carried boxes.
        body->setAngularFactor(0);
        carried.push_back(body);
      }
    }
    // Bullet's height runs between the centres of the two caps: 1.0 plus twice the radius of 0.4
    // gives the full 1.8 m. One shape serves all the motors.
    shapes.push_back(std::make_unique<btCapsuleShape>(0.4f, 1.0f));
    btCollisionShape* capsule = shapes.back().get();
    for (int i = 0; i < kMotors; ++i) {
      // A Bullet body's origin is the capsule's centre, so it is raised by 0.9 m to put the feet
      // at MotorStart.
      btRigidBody* body = AddBody(capsule, 70, btTransform(btQuaternion::getIdentity(), Bt(MotorStart(i) + Vector3(0, 0.9f, 0))));
      body->setAngularFactor(0);
      // AddBody has already given the body the world's gravity, so it must be cleared here; the
      // flag below keeps the world from setting it again. Drive applies the fall by hand.
      body->setGravity(btVector3(0, 0, 0));
      body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      // Drive sets the walking velocity outright, and friction with the ground would take some of
      // it away within the step.
      body->setFriction(0);
      motors.push_back(body);
    }
    for (int i = 0; i < kCars; ++i) {
      auto compound = std::make_unique<btCompoundShape>();
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.9f, 0.3f, 2.1f)));
      // The body's origin is its centre of mass, 0.35 m above the car's own origin. The box centre
      // at 0.8 m is therefore 0.45 m up in this frame. A compound is needed because a plain box
      // would have its centre of mass in the middle.
      compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.45f, 0)), shapes.back().get());
      shapes.push_back(std::move(compound));
      Car car;
      car.chassis = AddBody(shapes.back().get(), 1200, btTransform(btQuaternion::getIdentity(), Bt(CarStart(i) + Vector3(0, 0.35f, 0))));
      // Keeps the chassis from ever falling asleep, so the vehicle is simulated in every step.
      car.chassis->setActivationState(DISABLE_DEACTIVATION);
      btRaycastVehicle::btVehicleTuning tuning;
      car.raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
      car.vehicle = std::make_unique<btRaycastVehicle>(tuning, car.chassis, car.raycaster.get());
      // Right is the x axis, up is y and forward is z, which agrees with kWheels, where the front
      // wheels have a positive z.
      car.vehicle->setCoordinateSystem(0, 1, 2);
      for (const Vector3& w : kWheels) {
        // The suspension starts 0.1 m above the wheel's place, less the 0.35 m between the car's
        // origin and its centre of mass: 0.35 + 0.1 - 0.35 leaves 0.1 m in the chassis frame. The
        // 0.2 and 0.35 are its rest length and the wheel radius.
        btWheelInfo& info = car.vehicle->addWheel(Bt(w + Vector3(0, 0.1f - 0.35f, 0)), btVector3(0, -1, 0),
                                                  btVector3(1, 0, 0), 0.2f, 0.35f, tuning, w.z > 0);
        // Bullet multiplies the suspension force by the chassis mass, so stiffness and damping are
        // given per kilogram: 35000 / 1200 is about 29.2, and 4500 / 1200 is 3.75.
        info.m_suspensionStiffness = 35000.f / 1200;
        info.m_wheelsDampingCompression = info.m_wheelsDampingRelaxation = 4500.f / 1200;
        info.m_frictionSlip = 1.2f;
      }
      // As an action of the world, the vehicle is updated inside stepSimulation and needs no call
      // of its own.
      world.addAction(car.vehicle.get());
      cars.push_back(std::move(car));
    }
  }
  ~BulletScene() {
    // The world is destroyed after the cars and objects, so it must let go of them here, while
    // they still exist. Vehicles go first because they act on the chassis bodies.
    for (Car& car : cars) world.removeAction(car.vehicle.get());
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }

  // What the motors and cars ask of the engine each step, done by hand.
  void Drive() {
    // Does for the carried boxes what Walker does in the engine, from the same CarryVelocity. The
    // feet are 0.9 m below the capsule's centre.
    for (size_t i = 0; i < carried.size(); ++i) {
      btVector3 at = carried[i]->getCenterOfMassPosition();
      btVector3 feet = motors[i]->getCenterOfMassPosition() - btVector3(0, 0.9f, 0);
      carried[i]->setLinearVelocity(Bt(CarryVelocity({at.x(), at.y(), at.z()}, {feet.x(), feet.y(), feet.z()})));
      carried[i]->setAngularVelocity(btVector3(0, 0, 0));
      // Setting a velocity doesn't wake a sleeping body in Bullet, so it is woken explicitly.
      carried[i]->activate(true);
    }
    for (btRigidBody* body : motors) {
      btVector3 p = body->getCenterOfMassPosition();
      // Despite the name, this is the centre of the capsule's lower cap, 0.4 m above the real
      // feet. The probe's lowest point is thus 0.04 m above them, and the sweep of 0.1 m finds
      // ground up to 0.06 m below them.
      btVector3 feet = p - btVector3(0, 0.5f, 0);
      NotMe down(body, feet, feet - btVector3(0, 0.1f, 0));
      world.convexSweepTest(&probe, btTransform(btQuaternion::getIdentity(), feet),
                            btTransform(btQuaternion::getIdentity(), feet - btVector3(0, 0.1f, 0)), down);
      Vector3 t = Tangent({p.x(), p.y(), p.z()});
      NotMe ahead(body, feet, feet + Bt(t) * kDt);
      world.convexSweepTest(&probe, btTransform(btQuaternion::getIdentity(), feet),
                            btTransform(btQuaternion::getIdentity(), feet + Bt(t) * kDt + Bt(t.normalized()) * 0.1f), ahead);
      btVector3 v = Bt(t);
      // On the ground the vertical speed is held at zero. In the air it falls by 25 * 0.02 = 0.5
      // m/s per step, which stands in for the gravity switched off in the constructor.
      v.setY(down.hasHit() ? 0.f : body->getLinearVelocity().y() - 25 * kDt);
      body->setLinearVelocity(v);
      body->activate(true);
    }
    for (Car& car : cars) {
      for (int w = 0; w < 4; ++w) {
        // The rear wheels drive and the front wheels steer, with the same fixed values for all ten
        // cars.
        car.vehicle->applyEngineForce(w >= 2 ? 1500.f : 0.f, w);
        if (w < 2) car.vehicle->setSteeringValue(0.2f, w);
      }
    }
  }
  double Step() {
    auto start = Clock::now();
    Drive();
    // With 0 as the number of substeps, Bullet advances by exactly the time given, in one step,
    // and neither accumulates nor interpolates time.
    world.stepSimulation(kDt, 0, kDt);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
};

}  // namespace

int main() {
  EngineScene ours;
  BulletScene reference;
  std::vector<double> oursMs, referenceMs;
  oursMs.reserve(kSteps);
  referenceMs.reserve(kSteps);
  for (int i = 0; i < kSteps; ++i) {
    oursMs.push_back(ours.Step());
    referenceMs.push_back(reference.Step());
  }
  Stats a = Summarise(oursMs), b = Summarise(referenceMs);
  int awake = 0;
  // Shows how much of the engine's scene was still moving at the end, out of 980 + 16 + 10 = 1006
  // bodies. A scene mostly asleep would make the timings look cheaper.
  for (auto* rb : ours.engine->FindObjectsOfType<ph::Rigidbody>()) awake += rb->IsSleeping() ? 0 : 1;
  std::printf("bodies: %d count\n", kBoxes + kMotors + kCars);
  std::printf("cars: %d count (%d driven by input)\n", kCars, kDrivenCars);
  std::printf("carried_props: %d count\n", kMotors);
  std::printf("steps: %d count\n", kSteps);
  std::printf("step_median: %.3f ms\n", a.median);
  std::printf("step_p99: %.3f ms\n", a.p99);
  std::printf("bullet_step_median: %.3f ms\n", b.median);
  std::printf("bullet_step_p99: %.3f ms\n", b.p99);
  std::printf("awake_bodies_at_end: %d count\n", awake);
  // The target is only printed: a higher ratio doesn't change the exit code.
  std::printf("ratio: %.3f (target <= 1.3)\n", a.median / b.median);
  return 0;
}
