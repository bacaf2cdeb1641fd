/*
 * Checks that singleton components are tracked per engine and not per process, and that a second
 * persistent one gives way to the first. Destruction is followed by a Tick before its effect is
 * checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Qwel.h"
#include "foundation/Singletons.h"

using namespace platform::engine;

namespace {

class Manager : public ComponentSingleton<Manager> {};
class Keeper : public Qwel::SingletonPersist<Keeper> {};

std::unique_ptr<Engine> Make(const std::string& name) {
  EngineOptions o;
  o.name = name;
  o.assetsDir = SANDBOX_ASSETS_DIR;
  // The engine's name is part of the path, so engines with different names do not share a data
  // directory.
  o.application.persistentDataPath = std::filesystem::temp_directory_path() / ("sandbox-singleton-" + name);
  o.logToStderr = false;
  return std::make_unique<Engine>(o);
}

TEST(SingletonTest, EachEngineHasItsOwnInstanceFoundAgainAfterDestruction) {
  auto a = Make("a");
  auto b = Make("b");
  EXPECT_EQ(Manager::Instance(*a), nullptr);
  auto& ma = a->CreateGameObject("m").AddComponent<Manager>();
  auto& mb = b->CreateGameObject("m").AddComponent<Manager>();
  EXPECT_EQ(Manager::Instance(*a), &ma);
  EXPECT_EQ(Manager::Instance(*b), &mb);
  a->Destroy(&ma.gameObject());
  a->Tick(0.02f);
  EXPECT_EQ(Manager::Instance(*a), nullptr);
  auto& again = a->CreateGameObject("m2").AddComponent<Manager>();
  EXPECT_EQ(Manager::Instance(*a), &again);
  EXPECT_EQ(Manager::Instance(*b), &mb);
}

TEST(SingletonTest, SecondPersistentSingletonDestroysItsOwnObject) {
  auto e = Make("persist");
  auto& first = e->CreateGameObject("first").AddComponent<Keeper>();
  EXPECT_TRUE(first.gameObject().survivesSceneLoad());
  GameObject& second = e->CreateGameObject("second");
  second.AddComponent<Keeper>();
  // The plain reference must not be used once the object is destroyed; the Ref can still be tested
  // and then reads as false.
  Ref<GameObject> secondRef(&second);
  e->Tick(0.02f);
  EXPECT_FALSE(secondRef);
  // The newcomer was removed together with its object, and the first instance stays registered.
  EXPECT_EQ(Keeper::Instance(*e), &first);
}

}  // namespace
