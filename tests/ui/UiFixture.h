// An engine with a UI system on an 800x600 screen, screens built from JSON
// templates, and a driver.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "engine/EngineFixture.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UISystem.h"

class UiTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Set before a test loads its screens, whose expected positions are worked out for 800x600.
    ui().SetScreenSize({800, 600});
    driver_ = std::make_unique<platform::ui::UIDriver>(*engine_);
  }
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }
  void TearDown() override {
    // The driver was built on the engine, so it goes before the base class tears the engine down.
    driver_.reset();
    EngineTest::TearDown();
  }

  platform::ui::UISystem& ui() { return engine_->Service<platform::ui::UISystem>(); }
  platform::ui::UIDriver& driver() { return *driver_; }
  // One tick is 0.02 s, so Frames(5) advances the engine by 0.1 s. Script times in the tests rely
  // on this step.
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) engine_->Tick(0.02f);
  }

  // A copy of the template, named "<name>(Clone)".
  platform::engine::GameObject* Load(const std::string& json) {
    std::string error;
    // The counter gives each template a name of its own, "Test/Screen1", "Test/Screen2" and so on,
    // so one test can load several screens. On bad JSON the failure is recorded with its error and
    // null is returned.
    auto* prototype = engine_->resources().AddTemplate("Test/Screen" + std::to_string(++loaded_), json, error);
    EXPECT_NE(prototype, nullptr) << error;
    return prototype ? engine_->Instantiate(*prototype) : nullptr;
  }

  // A missing object is recorded as a failure and gives null. A missing component is not reported
  // here, so callers that use the pointer at once must know it is there.
  template <class T>
  T* Get(const std::string& path) {
    platform::engine::GameObject* go = driver_->Find(path);
    EXPECT_NE(go, nullptr) << path;
    return go ? go->GetComponent<T>() : nullptr;
  }

  platform::ui::Rect ScreenRect(const std::string& path) {
    auto* rt = Get<platform::ui::RectTransform>(path);
    return rt ? rt->screenRect() : platform::ui::Rect{};
  }

  std::unique_ptr<platform::ui::UIDriver> driver_;
  int loaded_ = 0;
};

// A root canvas at one pixel per unit covering the 800x600 screen.
inline std::string CanvasJson(const std::string& children, const std::string& name = "Screen") {
  // Both strings are pasted in unescaped: children must be JSON objects separated by commas, and
  // name must hold no quotes.
  return R"({"name": ")" + name + R"(", "layer": "UI", "components": [{"type": "RectTransform"}, {"type": "Canvas"}],
            "children": [)" + children + "]}";
}
