// The in-game interface shell on a started game: the state panels, the
// counters, the pause and the exit, and the settings screen applied in the
// game scene.
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/GlobalSettings.h"
#include "platform/scene/Light.h"
#include "platform/scene/RenderSettings.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Toggle.h"
#include "ui/Panels.h"
#include "ui/SettingsManager.h"
#include "weapons/WeaponsFixture.h"

namespace weaponstest {
namespace {

// Runs the interface shell on a started game and checks what a player would see: which objects are
// active, what the labels read, where the sliders and rectangles stand. The tests drive it by
// direct calls on the UIController, by stored settings and by scripted input, then read the result
// at once or after a few frames. The small static helpers turn a client into its controller and
// the names of its visible state panels. Most cases use one offline client; the exit and restart
// cases bring in more.
class ShellTest : public WeaponsTest {
 protected:
  static UIController& Ui(Client& c) { return *UIController::Instance(*c.engine); }
  // A null object counts as hidden, and so does an active object under an inactive parent. A
  // missing object therefore passes a "not shown" check, which is why tests assert first that the
  // pointers they use exist.
  static bool Shown(platform::engine::GameObject* go) { return go && go->activeInHierarchy(); }
  // Gives null both when the panel list is missing and when it has no panel of that name; Shown
  // then reports either as hidden.
  static platform::engine::GameObject* StatePanel(Client& c, const std::string& name) {
    Panel* panel = Ui(c).panels ? Ui(c).panels->GetPanelByName(name) : nullptr;
    return panel ? panel->panel.get() : nullptr;
  }
  // Names come back in the fixed order of the list below, whatever order the panels opened in.
  // Comparing the whole vector with a single name proves both that this panel is shown and that
  // the other three are hidden.
  static std::vector<std::string> ShownPanels(Client& c) {
    std::vector<std::string> shown;
    for (const char* name : {"Player", "Car", "FreeLook", "Ragdoll"})
      if (Shown(StatePanel(c, name))) shown.push_back(name);
    return shown;
  }
};

TEST_F(ShellTest, EachInterfaceStateShowsItsPanelAndTheOthersHide) {
  Client& c = Offline("solo");
  UIController& ui = Ui(c);
  ASSERT_TRUE(ui.panels);
  const std::pair<::UiState, std::string> states[] = {
      {::UiState::Car, "Car"}, {::UiState::FreeLook, "FreeLook"}, {::UiState::Ragdoll, "Ragdoll"}, {::UiState::Player, "Player"}};
  ASSERT_TRUE(ui.weaponSlotImage);
  for (const auto& [state, name] : states) {
    ui.UiState.Set(state);
    Frames(1);
    EXPECT_EQ(ShownPanels(c), std::vector<std::string>{name});
    // The weapon bar would cover the car's dashboard.
    EXPECT_EQ(Shown(&ui.weaponSlotImage->gameObject()), name != "Car") << name;
  }
  // Through the engine's interface state, by name; an unknown name changes nothing.
  EXPECT_TRUE(world::Provider<world::InterfaceState>(*c.engine)->SetInterfaceState("Car"));
  EXPECT_FALSE(world::Provider<world::InterfaceState>(*c.engine)->SetInterfaceState("Boat"));
  EXPECT_EQ(ShownPanels(c), std::vector<std::string>{"Car"});
}

TEST_F(ShellTest, ThePauseRemembersThePanelAndADeadPlayerComesBackToTheRagdoll) {
  Client& c = Offline("solo");
  UIController& ui = Ui(c);
  ui.UiState.Set(::UiState::Car);
  ui.SetPause(true);
  EXPECT_TRUE(ui.paused());
  // Pausing hides the state panels as well as the main panel, so the list is empty rather than
  // still holding Car.
  EXPECT_TRUE(ShownPanels(c).empty());
  EXPECT_FALSE(Shown(ui.mainPanel.get()));
  // No state is set again here: the Car panel has to come back from what the controller kept
  // through the pause.
  ui.SetPause(false);
  EXPECT_EQ(ShownPanels(c), std::vector<std::string>{"Car"});
  EXPECT_TRUE(Shown(ui.mainPanel.get()));

  ui.UiState.Set(::UiState::Player);
  ui.SetPause(true);
  // The player dies while paused, with Player as the remembered panel. Resuming has to look at the
  // death flag, since bringing back the remembered panel would show Player instead of Ragdoll.
  Player(c)->Death = true;
  ui.SetPause(false);
  EXPECT_EQ(ShownPanels(c), std::vector<std::string>{"Ragdoll"});
  Player(c)->Death = false;
}

TEST_F(ShellTest, TheCountersFollowHealthShieldAmmunitionAndFuel) {
  Client& c = Offline("solo");
  UIController& ui = Ui(c);
  PlayerHealth* health = Health(c);
  ASSERT_TRUE(health && ui.hpSlider && ui.shield && ui.hpText && ui.shieldText);
  struct Case {
    float shield, damage;
    const char* hp;
    const char* shieldText;
    bool shieldShown;
  };
  // The shield takes damage before health does. With no shield, 30 damage leaves 100 - 30 = 70
  // health; with a shield of 50, 20 damage leaves 30 shield and full health. The last row parts
  // the label from the visibility: the label drops the fraction, while the bar stays up as long as
  // anything is left.
  const Case cases[] = {
      {0, 30, "70", "0", false},
      {50, 20, "100", "30", true},
      {20.4f, 20, "100", "0", true},  // 0.4 left: shown, reads 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hp);
    // Both values are reset for each row, because the damage of the row before would otherwise
    // carry over.
    health->CurrentHealth = 100;
    health->CurrentShield = k.shield;
    health->TakeDamage(k.damage);
    // No frame runs between TakeDamage and these checks, so the counters must already be up to
    // date when the call returns.
    EXPECT_EQ(ui.hpText->text, k.hp);
    EXPECT_EQ(ui.shieldText->text, k.shieldText);
    EXPECT_EQ(ui.shield->gameObject().activeSelf(), k.shieldShown);
    EXPECT_FLOAT_EQ(ui.hpSlider->value, health->CurrentHealth);
    EXPECT_FLOAT_EQ(ui.hpSlider->maxValue, 100);
  }
  ui.UpdateAmmoText(12, 48);
  EXPECT_TRUE(ui.ammo->gameObject().activeSelf());
  EXPECT_EQ(ui.ammo->text, "12 | 48");
  ui.UpdateJetpackFuelUI(0.25f);
  EXPECT_FLOAT_EQ(ui.jetpackFuel->value, 0.25f);
  // The fuel bar is a fraction from 0 to 1; a larger value such as 3 ends at the full bar.
  ui.UpdateJetpackFuelUI(3);
  EXPECT_FLOAT_EQ(ui.jetpackFuel->value, 1);
  // Minutes and seconds are each padded to two digits: 65 seconds is one minute and 5 seconds,
  // "01:05". Only the first entry spells out std::pair, as the list takes its element type from
  // it.
  for (auto [seconds, shown] : {std::pair{45.f, "00:45"}, {90.f, "01:30"}, {65.f, "01:05"}}) {
    ui.UpdateImmortalTimer(seconds);
    EXPECT_EQ(ui.immortalTimerText->text, shown);
  }
}

TEST_F(ShellTest, TheRespawnCountdownCountsSecondsAndThenFreesTheButton) {
  Client& c = Offline("solo");
  UIController& ui = Ui(c);
  ui.ActiveRespawnTimer(3);
  std::vector<std::string> seen;
  // Stops at the fourth distinct text, with a cap of 250 frames so that a stuck countdown fails
  // the comparison below instead of looping for ever.
  for (int i = 0; i < 250 && seen.size() < 4; ++i) {
    Frames(1);
    // Stores a text only when it differs from the last one, which folds the many frames of one
    // second into a single entry and keeps the order.
    if (seen.empty() || seen.back() != ui.respawnText->text) seen.push_back(ui.respawnText->text);
    // Skipped once the fourth text is in, because the button becomes usable along with the plain
    // "Respawn".
    if (seen.size() < 4) EXPECT_FALSE(ui.respawnButton->interactable);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Respawn(3)", "Respawn(2)", "Respawn(1)", "Respawn"}));
  EXPECT_TRUE(ui.respawnButton->interactable);
  EXPECT_EQ(ui.respawnText->color, ui.respawnTextNormalColor);
  // A wait of zero skips the countdown: one frame later the button is already free.
  ui.ActiveRespawnTimer(0);
  Frames(1);
  EXPECT_EQ(ui.respawnText->text, "Respawn");
  EXPECT_TRUE(ui.respawnButton->interactable);
}

TEST_F(ShellTest, ButtonsOpenThePanelsAndThePhysicsGunModeIsChosenByName) {
  Client& c = Offline("solo");
  UIController& ui = Ui(c);
  // Scripted input is keyed by frame number, so the tap is placed on the next frame, and three
  // frames are run to get past it and let the interface react.
  auto press = [&](const char* button) {
    c.engine->input().Script().Tap(c.engine->time().frameCount + 1, button);
    Frames(3);
  };
  ASSERT_TRUE(ui.emotionsPanel && ui.physicsGunPanel);
  press("Emotions");
  EXPECT_TRUE(Shown(ui.emotionsPanel.get()));
  press("Emotions");
  EXPECT_FALSE(Shown(ui.emotionsPanel.get()));
  press("PhysicsGunSettings");
  EXPECT_TRUE(Shown(ui.physicsGunPanel.get()));
  ui.SetPhysicsGunMode("Sideways");  // no such mode
  EXPECT_TRUE(Shown(ui.physicsGunPanel.get()));
  // An unknown mode name leaves the panel open and the mode as it was; a known one, below, sets
  // the mode and closes the panel too.
  EXPECT_EQ(Events(c)->PhysicsGunMode.Get(), ::PhysicsGunMode::Classic);
  ui.SetPhysicsGunMode("NonCollision");
  EXPECT_FALSE(Shown(ui.physicsGunPanel.get()));
  EXPECT_EQ(Events(c)->PhysicsGunMode.Get(), ::PhysicsGunMode::NonCollision);
  // Escape with the spawn menu closed does not open it.
  c.engine->input().KeyDown(platform::engine::KeyCode::Escape);
  // The key is held over one whole frame, so that press and release do not fall into the same one.
  Frames(1);
  c.engine->input().KeyUp(platform::engine::KeyCode::Escape);
  Frames(1);
  EXPECT_FALSE(ui.SpawnMenuIsOpen);
  // The weapon in hand picks the bars.
  ui.OnSelectWeapon("PhysicsGun");
  EXPECT_TRUE(Shown(ui.physicsGunButtonPanel.get()));
  ui.OnPhysicsGunGrab(true);
  for (auto& b : ui.physicsGunButtons) EXPECT_TRUE(Shown(b.get()));
  // The grab is never ended by a call; changing the weapon alone has to put the grab buttons away.
  ui.OnSelectWeapon("ToolBaton");
  EXPECT_FALSE(Shown(ui.physicsGunButtonPanel.get()));
  // Reads each button's own flag rather than Shown, since a hidden parent would make Shown false
  // even if the button had been left on.
  for (auto& b : ui.physicsGunButtons) EXPECT_FALSE(b->activeSelf());
  EXPECT_TRUE(ui.toolBatonInfoMain->gameObject().activeSelf());
}

TEST_F(ShellTest, ExitToLobbyLoadsTheLobbyOfflineAndLeavesTheRoomOnline) {
  Client& solo = Offline("solo");
  Ui(solo).ExitToLobby();
  Frames(2);
  EXPECT_EQ(solo.engine->activeSceneName(), "Lobby");

  Client& host = AddClient("host");
  Client& guest = AddClient("guest");
  PublicRoom({&host, &guest});
  Ui(guest).ExitToLobby();
  // Online the lobby comes after leaving the room, which takes an exchange over the network, so
  // the test waits for the scene instead of counting frames as it does offline.
  EXPECT_TRUE(RunUntil([&] { return guest.engine->activeSceneName() == "Lobby"; }));
  EXPECT_FALSE(guest.net().InRoom());
}

// --- settings ------------------------------------------------------------------------------

TEST_F(ShellTest, WithNothingStoredTheGameHasSoftShadowsNoFogAndAVisibleInterface) {
  Client& c = Offline("solo");
  auto* light = platform::scene::Light::First(*c.engine);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->shadows, platform::scene::LightShadows::Soft);
  EXPECT_FALSE(c.engine->Service<platform::scene::RenderSettings>().fog);
  for (auto& group : Ui(c).invisibleGroups) EXPECT_FLOAT_EQ(group->alpha, 1);
  auto* settings = SettingsManager::Instance(*c.engine);
  ASSERT_NE(settings, nullptr);
  // The loop over the outlines would pass on an empty list, so the list is checked first.
  ASSERT_FALSE(settings->outlineEffects.empty());
  for (auto& e : settings->outlineEffects) EXPECT_FALSE(e->enabled());
  for (auto& b : settings->blooms) EXPECT_FALSE(b->enabled());
}

TEST_F(ShellTest, EverySettingIsAppliedLiveStoredAndRestoredAfterARestart) {
  Client& c = Offline("solo");
  auto& e = *c.engine;
  auto* settings = SettingsManager::Instance(e);
  // Each setting is checked straight after it is written, with no frame in between: writing the
  // value is what applies it.
  GlobalSettings::SetSettingValue(e, "Shadows", false);
  EXPECT_EQ(platform::scene::Light::First(e)->shadows, platform::scene::LightShadows::None);
  GlobalSettings::SetSettingValue(e, "Fog", true);
  EXPECT_TRUE(e.Service<platform::scene::RenderSettings>().fog);
  GlobalSettings::SetSettingValue(e, "Outline", true);
  for (auto& x : settings->outlineEffects) EXPECT_TRUE(x->enabled());
  for (auto& x : settings->outlineAnimations) EXPECT_TRUE(x->enabled());
  GlobalSettings::SetSettingValue(e, "Post Processing", true);
  for (auto& x : settings->blooms) EXPECT_TRUE(x->enabled());
  GlobalSettings::SetSettingValue(e, "Invisible UI", true);
  ASSERT_FALSE(Ui(c).invisibleGroups.empty());
  for (auto& g : Ui(c).invisibleGroups) EXPECT_FLOAT_EQ(g->alpha, 0);
  GlobalSettings::SetSettingValue(e, "Invisible Hands", true);
  GlobalSettings::SetSettingValue(e, "Sensivity", 1.26f);
  // The copy below reads the files on disk, so the values must be written out before it.
  e.prefs().Save();

  // The same installation starting again: its data folder as it was left.
  std::filesystem::copy(root_ / "solo", root_ / "again", std::filesystem::copy_options::recursive);
  // A client's name picks its data folder under root_, so the copy has to be in place before this
  // client is made.
  Client& again = AddClient("again");
  // From here on c, e and settings belong to a removed client and must not be used; the checks go
  // through e2 and settings2.
  Remove(c);
  again.net().SetOfflineMode(true);
  StartGame(again);
  Frames(2);
  auto& e2 = *again.engine;
  EXPECT_EQ(platform::scene::Light::First(e2)->shadows, platform::scene::LightShadows::None);
  EXPECT_TRUE(e2.Service<platform::scene::RenderSettings>().fog);
  auto* settings2 = SettingsManager::Instance(e2);
  ASSERT_NE(settings2, nullptr);
  ASSERT_FALSE(settings2->outlineEffects.empty());
  for (auto& x : settings2->outlineEffects) EXPECT_TRUE(x->enabled());
  for (auto& x : settings2->blooms) EXPECT_TRUE(x->enabled());
  for (auto& g : Ui(again).invisibleGroups) EXPECT_FLOAT_EQ(g->alpha, 0);
  // The fallback of 1 differs from the stored 1.26, so a lost value cannot pass for a restored
  // one.
  EXPECT_FLOAT_EQ(GlobalSettings::GetSettingValue(e2, "Sensivity", 1.f), 1.26f);
  // A switch shows the stored value; one never written shows its own default.
  auto& go = e2.CreateGameObject("Switch");
  auto& toggle = go.AddComponent<platform::ui::Toggle>();
  auto& bound = go.AddComponent<BoolSetting>();
  bound.settingName = "Fog";
  // Called by hand after settingName is set, so that the switch looks up "Fog" and not an empty
  // name.
  bound.Awake();
  EXPECT_TRUE(toggle.isOn);
  toggle.SetIsOn(false);
  EXPECT_FALSE(e2.Service<platform::scene::RenderSettings>().fog);
  // The fallback is true, so false can only come from the value the switch stored.
  EXPECT_FALSE(GlobalSettings::GetSettingValue(e2, "Fog", true));
}

TEST_F(ShellTest, TheSensitivityScalesHowFarTheMouseTurnsTheView) {
  Client& c = Offline("solo");
  auto turn = [&](float sensitivity) {
    GlobalSettings::SetSettingValue(*c.engine, "Sensivity", sensitivity);
    const float before = Player(c)->transform().eulerAngles().y;
    const int64_t frame = c.engine->time().frameCount + 1;
    // The mouse moves for five frames and is then put back to 0; the rest of the 60 frames let the
    // turn finish.
    c.engine->input().Script().SetAxis(frame, "Mouse X", 1);
    c.engine->input().Script().SetAxis(frame + 5, "Mouse X", 0);
    Frames(60);
    // Angles wrap at 360, so a turn from 350 to 10 gives -340 here and becomes 20 once 360 is
    // added.
    float delta = Player(c)->transform().eulerAngles().y - before;
    while (delta < 0) delta += 360;
    return delta;
  };
  const float slow = turn(1);
  const float fast = turn(2);
  // Without a real turn the comparison below would hold trivially, as zero is twice zero.
  ASSERT_GT(slow, 0.5f);
  // The margin is a tenth of the slow turn: if that is 10 degrees, the fast one must lie between
  // 19 and 21.
  EXPECT_NEAR(fast, 2 * slow, 0.1f * slow);
}

TEST_F(ShellTest, TheSensitivitySliderStoresTheValueAndShowsOneDecimal) {
  Client& c = Offline("solo");
  auto& go = c.engine->CreateGameObject("Sensitivity");
  auto& slider = go.AddComponent<SensitivitySlider>();
  auto& text = go.AddComponent<platform::ui::Text>();
  slider.valueText.Reset(&text);
  slider.SetValue(1.26f);
  // Only the label is rounded; the stored value keeps its full 1.26.
  EXPECT_EQ(text.text, "1.3");
  EXPECT_FLOAT_EQ(GlobalSettings::GetSettingValue(*c.engine, "Sensivity", 1.f), 1.26f);
}

// The on-screen joystick takes the bottom left corner where the chat sits
// with a mouse: in touch mode the chat's lines, log and typing field move
// clear of every on-screen control, and back when the mouse returns.
TEST_F(ShellTest, InTouchModeTheChatSitsClearOfTheOnScreenControls) {
  Client& c = Offline("solo");
  UIController& ui = Ui(c);
  ASSERT_TRUE(ui.temporaryChatRoot && ui.mainChat && ui.chatInputField);
  auto rect = [](platform::engine::GameObject& object) {
    auto* rt = object.GetComponent<platform::ui::RectTransform>();
    return rt ? rt->screenRect() : platform::ui::Rect{};
  };
  // The overlay's lines, and the log and the typing field of the open chat.
  platform::engine::GameObject* chat[] = {&ui.temporaryChatRoot->gameObject(), &ui.mainChat->gameObject(),
                                          &ui.chatInputField->gameObject()};
  // The parts are switched on by hand, so that all three have a place on screen to measure.
  for (platform::engine::GameObject* part : chat) part->SetActive(true);
  Frames(1);
  // The places in mouse mode, kept to compare with after touch mode is switched off again.
  std::vector<platform::ui::Rect> mouse;
  for (platform::engine::GameObject* part : chat) {
    mouse.push_back(rect(*part));
    ASSERT_GT(mouse.back().width, 0) << part->name();
  }

  c.engine->input().SetMouseAsTouch(true);
  platform::engine::GameObject* controls =
      c.engine->Instantiate("UI/TouchControls", Vector3::zero(), Quaternion::identity());
  ASSERT_NE(controls, nullptr);
  Frames(2);
  int measured = 0;
  for (platform::engine::GameObject* part : chat)
    for (platform::engine::Transform* control : controls->transform().children()) {
      // The look pad is the open screen itself; hidden controls take no place.
      if (control->gameObject().name() == "Look" || !control->gameObject().activeInHierarchy()) continue;
      EXPECT_FALSE(rect(*part).Overlaps(rect(control->gameObject()))) << part->name() << " under " << control->gameObject().name();
      ++measured;
    }
  // Guards against a loop that skipped everything. Each visible control is measured against three
  // chat parts, so more than 10 means at least four controls (4 x 3 = 12).
  EXPECT_GT(measured, 10);

  c.engine->input().SetMouseAsTouch(false);
  Frames(1);
  for (size_t i = 0; i < std::size(chat); ++i) EXPECT_EQ(rect(*chat[i]), mouse[i]) << chat[i]->name();
}

// The on-screen reload button (a canvas of its own, made after the
// interface) shows only for a weapon that reloads.
TEST_F(ShellTest, TheOnScreenReloadButtonShowsOnlyForAWeaponThatReloads) {
  Client& c = Offline("solo");
  UIController& ui = Ui(c);
  ui.OnSelectWeapon("PhysicsGun");
  c.engine->input().SetMouseAsTouch(true);
  platform::engine::GameObject* controls =
      c.engine->Instantiate("UI/TouchControls", Vector3::zero(), Quaternion::identity());
  ASSERT_NE(controls, nullptr);
  Frames(2);
  platform::engine::Transform* reload = controls->transform().Find("Reload");
  ASSERT_NE(reload, nullptr);
  // Shown and hidden alternate, so every step needs a change and a button stuck in either state
  // fails.
  for (const auto& [weapon, shown] : {std::pair{"Pistol", true}, std::pair{"ToolBaton", false},
                                      std::pair{"Rifle", true}, std::pair{"PhysicsGun", false}}) {
    ui.OnSelectWeapon(weapon);
    Frames(1);
    EXPECT_EQ(reload->gameObject().activeSelf(), shown) << weapon;
  }
}

}  // namespace
}  // namespace weaponstest
