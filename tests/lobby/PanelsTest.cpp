// The panel switcher the lobby and the in-game interface use.
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "ui/Panels.h"

namespace {

using platform::engine::GameObject;
using platform::engine::Ref;

// Two panels, A and B, whose lists overlap on purpose. A switches Shared on while B switches it
// off, Hint is listed by B alone, and Sub is a sub-panel of B alone. The raw pointers refer to
// objects the engine owns, so they are valid only as long as engine_ is.
class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::engine::EngineOptions options;
    options.assetsDir = SANDBOX_ASSETS_DIR;
    options.application.persistentDataPath = std::filesystem::temp_directory_path() / "sandbox-panels-test";
    options.logToStderr = false;
    engine_ = std::make_unique<platform::engine::Engine>(options);
    engine_->log().AddSink(log_);
    panels_ = &engine_->CreateGameObject("Root").AddComponent<Panels>();
    for (const char* name : {"A", "B"}) {
      Panel panel;
      panel.panel.Reset(&engine_->CreateGameObject(name));
      panels_->panels.push_back(panel);
    }
    shared_ = &engine_->CreateGameObject("Shared");
    hint_ = &engine_->CreateGameObject("Hint");
    sub_ = &engine_->CreateGameObject("Sub");
    panels_->panels[0].objectsToActivate.emplace_back(shared_);
    panels_->panels[1].objectsToDeactivate.emplace_back(shared_);
    panels_->panels[1].objectsToActivate.emplace_back(hint_);
    panels_->panels[1].subpanels.push_back(SubPanel{Ref<GameObject>(sub_)});
  }
  // The panel's own object by index: 0 is A, 1 is B.
  GameObject& Obj(int i) { return *panels_->panels[i].panel; }

  std::shared_ptr<platform::core::CaptureSink> log_ = std::make_shared<platform::core::CaptureSink>();
  std::unique_ptr<platform::engine::Engine> engine_;
  Panels* panels_ = nullptr;
  GameObject* shared_ = nullptr;
  GameObject* hint_ = nullptr;
  GameObject* sub_ = nullptr;
};

TEST_F(PanelsTest, OnePanelIsShownAndAnObjectSeveralListEndsAsTheChosenOneWants) {
  panels_->ActivePanel("B");
  EXPECT_FALSE(Obj(0).activeSelf());
  EXPECT_TRUE(Obj(1).activeSelf());
  EXPECT_TRUE(hint_->activeSelf());
  EXPECT_FALSE(shared_->activeSelf());  // A would show it, B hides it: B wins
  EXPECT_EQ(panels_->currentPanelName(), "B");

  panels_->ActivePanel("A");
  EXPECT_TRUE(Obj(0).activeSelf());
  EXPECT_FALSE(Obj(1).activeSelf());
  // B had hidden Shared, so A has to switch it on again and not merely leave it.
  EXPECT_TRUE(shared_->activeSelf());
  // A does not list Hint at all. It goes off because the panel that showed it is no longer the
  // chosen one.
  EXPECT_FALSE(hint_->activeSelf());
}

TEST_F(PanelsTest, AnUnknownNameLeavesEveryPanelOffWithAnErrorLine) {
  // A is shown first, so that the unknown name has something to switch off and a current panel to
  // clear.
  panels_->ActivePanel("A");
  panels_->ActivePanel("Nope");
  EXPECT_FALSE(Obj(0).activeSelf());
  EXPECT_FALSE(Obj(1).activeSelf());
  EXPECT_EQ(panels_->currentPanel(), nullptr);
  EXPECT_TRUE(log_->Contains("Panel didnt find"));
}

TEST_F(PanelsTest, SubPanelsBelongToTheCurrentPanelAndDisableAllKeepsTheChoice) {
  panels_->ActivePanel("B");
  // Switched off by hand, so that ActiveSubPanel is what turns it on.
  sub_->SetActive(false);
  panels_->ActiveSubPanel("Sub");
  EXPECT_TRUE(sub_->activeSelf());
  panels_->ActivePanel("A");
  EXPECT_EQ(panels_->GetSubPanelByName("Sub"), nullptr);  // not a sub-panel of A

  panels_->DisableAllPanel();
  EXPECT_FALSE(Obj(0).activeSelf());
  EXPECT_TRUE(shared_->activeSelf());  // the lists are left as they are
  // Only the panels' own objects go off. The chosen name survives, so the current panel can be A
  // while A is hidden.
  EXPECT_EQ(panels_->currentPanelName(), "A");
}

}  // namespace
