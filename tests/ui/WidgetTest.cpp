/*
 * Drives the standard widgets through the ways a user or a test can reach them: the driver's calls
 * by path, raw mouse and key input, and the components' own setters. The fixture loads one canvas
 * with the widgets laid out side by side and runs a frame before the test body. Listeners append
 * to local counters or lists, so the tests check how often and in what order events arrive as well
 * as the final state. Raw input takes effect in the next tick, which is why presses and releases
 * are separated by Frames.
 */
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/ToggleGroup.h"

using namespace platform::ui;
using platform::core::Vector2;
using platform::engine::KeyCode;

namespace {

// Widgets side by side on an 800x600 canvas, each 100x40 unless said.
const char* kWidgets = R"(
  {"name": "Ok", "components": [{"type": "RectTransform", "anchoredPosition": [-300, 200], "sizeDelta": [100, 40]},
     {"type": "Image"}, {"type": "Button"}],
   "children": [{"name": "Text", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     {"type": "Text", "text": "<color=red>O</color>K", "raycastTarget": false}]}]},
  {"name": "Locked", "components": [{"type": "RectTransform", "anchoredPosition": [-150, 200], "sizeDelta": [100, 40]},
     {"type": "Image"}, {"type": "Button", "interactable": false}]},
  {"name": "Panel", "components": [{"type": "RectTransform", "anchoredPosition": [0, 200], "sizeDelta": [100, 40]},
     {"type": "CanvasGroup", "interactable": false}],
   "children": [{"name": "Inner", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button"}]}]},
  {"name": "Pvp", "components": [{"type": "RectTransform", "anchoredPosition": [150, 200], "sizeDelta": [40, 40]},
     {"type": "Image"}, {"type": "Toggle", "graphic": "Pvp/Check"}],
   "children": [{"name": "Check", "components": [{"type": "RectTransform"}, {"type": "Image", "raycastTarget": false}]}]},
  {"name": "Tabs", "components": [{"type": "RectTransform", "anchoredPosition": [300, 200]}, {"type": "ToggleGroup"}],
   "children": [{"name": "A", "components": [{"type": "RectTransform", "sizeDelta": [40, 40]}, {"type": "Image"},
                   {"type": "Toggle", "isOn": true, "group": "Tabs"}]},
                {"name": "B", "components": [{"type": "RectTransform", "anchoredPosition": [0, -50], "sizeDelta": [40, 40]},
                   {"type": "Image"}, {"type": "Toggle", "group": "Tabs"}]}]},
  {"name": "Hp", "components": [{"type": "RectTransform", "anchoredPosition": [0, 100], "sizeDelta": [200, 20]},
     {"type": "Slider", "maxValue": 100, "value": 50, "wholeNumbers": true, "fillRect": "Hp/Area/Fill"}],
   "children": [{"name": "Area", "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
     "children": [{"name": "Fill", "components": [{"type": "RectTransform", "sizeDelta": [0, 0]}, {"type": "Image"}]}]}]},
  {"name": "Password", "components": [{"type": "RectTransform", "anchoredPosition": [-300, 0], "sizeDelta": [100, 40]},
     {"type": "Image"}, {"type": "InputField", "contentType": "IntegerNumber", "textComponent": "Password/Text", "placeholder": "Password/Hint"}],
   "children": [{"name": "Text", "components": [{"type": "RectTransform"}, {"type": "Text", "raycastTarget": false}]},
                {"name": "Hint", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "digits", "raycastTarget": false}]}]},
  {"name": "Amount", "components": [{"type": "RectTransform", "anchoredPosition": [-150, 0], "sizeDelta": [100, 40]},
     {"type": "Image"}, {"type": "InputField", "contentType": "DecimalNumber"}]},
  {"name": "Nick", "components": [{"type": "RectTransform", "anchoredPosition": [0, 0], "sizeDelta": [100, 40]},
     {"type": "Image"}, {"type": "InputField", "characterLimit": 5}]},
  {"name": "Mode", "components": [{"type": "RectTransform", "anchoredPosition": [200, 0], "sizeDelta": [120, 30]},
     {"type": "Image"}, {"type": "Dropdown", "captionText": "Mode/Label",
      "options": [{"text": "Classic"}, {"text": "Private"}, {"text": "PvP"}]}],
   "children": [{"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text", "raycastTarget": false}]}]})";

// A new screen is loaded for each test, so changes to a widget do not carry over. If loading
// fails, SetUp stops before the first frame.
class WidgetTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_NE(Load(CanvasJson(kWidgets)), nullptr);
    Frames(1);
  }
  // Load names its copy "Screen(Clone)", so paths start there and not at the template's name.
  static std::string At(const char* name) { return std::string("Screen(Clone)/") + name; }
  // Press and release fall in different frames, so widgets see both edges. Input is in screen
  // pixels with (0, 0) at a corner, not in the centred units of the widgets' positions.
  void MouseClick(Vector2 p) {
    engine().input().MouseMove(p);
    engine().input().MouseButton(0, true);
    Frames(1);
    engine().input().MouseButton(0, false);
    Frames(1);
  }
};

TEST_F(WidgetTest, ClicksByPathAndByMouseReachTheButtonsListeners) {
  auto* ok = Get<Button>(At("Ok"));
  int clicks = 0;
  ok->onClick.Add([&] { ++clicks; });
  EXPECT_TRUE(driver().Click(At("Ok")));
  EXPECT_EQ(clicks, 1);
  // A click on the label is a click on the button.
  EXPECT_TRUE(driver().Click(At("Ok/Text")));
  EXPECT_EQ(clicks, 2);
  MouseClick(driver().ScreenCenter(At("Ok")));
  EXPECT_EQ(clicks, 3);
  // TapAt is given a path but, like the mouse, must add exactly one click.
  EXPECT_TRUE(driver().TapAt(At("Ok")));
  EXPECT_EQ(clicks, 4);
  // Pressed on the button, released elsewhere: no click.
  engine().input().MouseMove(driver().ScreenCenter(At("Ok")));
  engine().input().MouseButton(0, true);
  Frames(1);
  // No widget covers (790, 10). The move and the release share a frame, so the release must be
  // judged at the new position, not at the one where the press began.
  engine().input().MouseMove({790, 10});
  engine().input().MouseButton(0, false);
  Frames(1);
  EXPECT_EQ(clicks, 4);
  // The button has no text of its own; the answer comes from its child label, with the colour tags
  // removed.
  EXPECT_EQ(driver().ReadText(At("Ok")), "OK");
}

TEST_F(WidgetTest, NonInteractableButtonsIgnoreClicksFromEveryDoor) {
  int clicks = 0;
  // Both buttons add to one counter, so a single zero further down shows that neither was clicked.
  Get<Button>(At("Locked"))->onClick.Add([&] { ++clicks; });
  Get<Button>(At("Panel/Inner"))->onClick.Add([&] { ++clicks; });
  EXPECT_FALSE(driver().Click(At("Locked")));
  // A refused Click returns false and leaves the reason in lastError.
  EXPECT_NE(driver().lastError().find("not interactable"), std::string::npos);
  EXPECT_FALSE(Get<Button>(At("Locked"))->Press());
  MouseClick(driver().ScreenCenter(At("Locked")));
  // Inside a group that is not interactable.
  EXPECT_FALSE(driver().Click(At("Panel/Inner")));
  MouseClick(driver().ScreenCenter(At("Panel/Inner")));
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(driver().IsInteractable(At("Panel/Inner")));
  // Shown greyed out.
  EXPECT_EQ(Get<Image>(At("Locked"))->EffectiveColor(), Get<Button>(At("Locked"))->colors.disabledColor);

  // Lifting the two blocks separately shows that the group and the button's own flag each decide.
  // One click by path and one by mouse make two.
  Get<CanvasGroup>(At("Panel"))->interactable = true;
  Get<Button>(At("Locked"))->SetInteractable(true);
  EXPECT_TRUE(driver().Click(At("Panel/Inner")));
  MouseClick(driver().ScreenCenter(At("Locked")));
  EXPECT_EQ(clicks, 2);
  // A disabled button component takes no clicks either.
  Get<Button>(At("Locked"))->SetEnabled(false);
  EXPECT_FALSE(driver().Click(At("Locked")));
  EXPECT_EQ(clicks, 2);
}

TEST_F(WidgetTest, TogglesSwitchAndAGroupKeepsExactlyOneOn) {
  auto* pvp = Get<Toggle>(At("Pvp"));
  std::vector<bool> changes;
  pvp->onValueChanged.Add([&](bool on) { changes.push_back(on); });
  // The toggle starts off, so its check graphic starts hidden; from here on it follows isOn.
  EXPECT_FALSE(Get<Image>(At("Pvp/Check"))->enabled());
  EXPECT_TRUE(driver().Click(At("Pvp")));
  EXPECT_TRUE(pvp->isOn);
  EXPECT_TRUE(Get<Image>(At("Pvp/Check"))->enabled());
  // Switches the toggle off without an event, so the list still holds just the earlier true.
  pvp->SetIsOnWithoutNotify(false);
  EXPECT_EQ(changes, std::vector<bool>{true});

  auto* a = Get<Toggle>(At("Tabs/A"));
  auto* b = Get<Toggle>(At("Tabs/B"));
  int bChanges = 0;
  b->onValueChanged.Add([&](bool) { ++bChanges; });
  // Tab A starts on. Switching B on must also switch A off, through the group they share.
  EXPECT_TRUE(driver().Click(At("Tabs/B")));
  EXPECT_FALSE(a->isOn);
  EXPECT_TRUE(b->isOn);
  // The only toggle on cannot be switched off.
  EXPECT_TRUE(driver().Click(At("Tabs/B")));
  EXPECT_TRUE(b->isOn);
  // The second click was accepted but changed nothing, so it raised no event either.
  EXPECT_EQ(bChanges, 1);
}

TEST_F(WidgetTest, SliderFollowsTheDragClampedAndInWholeNumbers) {
  auto* hp = Get<Slider>(At("Hp"));
  std::vector<float> values;
  hp->onValueChanged.Add([&](float v) { values.push_back(v); });
  // 0.426 of the range 0 to 100 is 42.6, which rounds to 43 as the slider takes whole numbers. The
  // fill's right anchor follows the rounded value, 0.43, not the pointer.
  EXPECT_TRUE(driver().DragSlider(At("Hp"), 0.426f));
  EXPECT_FLOAT_EQ(hp->value, 43);
  EXPECT_EQ(values, std::vector<float>{43});
  EXPECT_FLOAT_EQ(Get<RectTransform>(At("Hp/Area/Fill"))->anchorMax.x, 0.43f);
  // Out of range values are clamped, not refused: 250 becomes 100.
  hp->SetValue(250);
  EXPECT_FLOAT_EQ(hp->value, 100);
  // Lowering the maximum below the current value pulls the value down to 80 and notifies listeners
  // as well.
  hp->SetMaxValue(80);
  EXPECT_FLOAT_EQ(hp->value, 80);
  EXPECT_EQ(values.back(), 80);
  // A value written directly shows after the next layout pass.
  hp->value = 20;
  Frames(1);
  EXPECT_FLOAT_EQ(Get<RectTransform>(At("Hp/Area/Fill"))->anchorMax.x, 0.25f);
}

TEST_F(WidgetTest, NumberFieldsRefuseWhatIsNotANumberAndLimitsCountCharacters) {
  auto* password = Get<InputField>(At("Password"));
  std::vector<std::string> changes, ends;
  password->onValueChanged.Add([&](const std::string& t) { changes.push_back(t); });
  password->onEndEdit.Add([&](const std::string& t) { ends.push_back(t); });
  // Characters are judged one by one. The letters are dropped, and so is the minus, because it
  // does not come first; "1", "2" and "3" remain.
  EXPECT_TRUE(driver().Type(At("Password"), "1a2b-3"));
  EXPECT_EQ(password->text, "123");
  // One event for each accepted character; refused ones raise none.
  EXPECT_EQ(changes, (std::vector<std::string>{"1", "12", "123"}));
  // Type ends the edit by default, which gives the single end event and takes the focus away.
  EXPECT_EQ(ends, std::vector<std::string>{"123"});
  EXPECT_FALSE(password->isFocused());
  EXPECT_EQ(driver().ReadText(At("Password/Text")), "123");
  // The hint is hidden as soon as the field holds text.
  EXPECT_FALSE(Get<Text>(At("Password/Hint"))->enabled());

  struct Case {
    const char* field;
    const char* typed;
    const char* text;
  };
  // A minus counts only at the start and a decimal field takes one point, so "-1.2.3x" becomes
  // "-1.23"; the comma is refused. Nick's limit of 5 counts characters, not bytes: the first
  // expected text there is ten bytes long. In the last case the tab and the line break are
  // dropped, and "d" would be the sixth character.
  const Case cases[] = {
      {"Password", "-5-5", "-55"}, {"Password", "12.5", "125"}, {"Password", "\xD0\x96 7", "7"},
      {"Amount", "-1.2.3x", "-1.23"}, {"Amount", "3,5", "35"},
      {"Nick", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 all", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5"},
      {"Nick", "a<b>\tc\nd", "a<b>c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto* field = Get<InputField>(At(c.field));
    // Typing adds to what is there, so the field is emptied between cases that share it.
    field->SetText("");
    EXPECT_TRUE(driver().Type(At(c.field), c.typed));
    EXPECT_EQ(field->text, c.text);
  }
  // Text set by code passes the same checks.
  password->SetText("7a7");
  EXPECT_EQ(password->text, "77");
}

TEST_F(WidgetTest, ReturnSubmitsAfterEndingTheEditAndEscapeRestoresTheText) {
  auto* nick = Get<InputField>(At("Nick"));
  nick->SetText("Bob");
  std::vector<std::string> events;
  nick->onEndEdit.Add([&](const std::string& t) { events.push_back("end " + t); });
  nick->onSubmit.Add([&](const std::string& t) { events.push_back("submit " + t); });

  MouseClick(driver().ScreenCenter(At("Nick")));
  ASSERT_TRUE(nick->isFocused());
  EXPECT_TRUE(ui().isTyping());
  // Typed text is applied before the Backspace of the same frame: "Bob" grows to "Bobby" and
  // shrinks to "Bobb". The other order would give "Boby".
  ui().TypeText("by");
  engine().input().KeyDown(KeyCode::Backspace);
  Frames(1);
  engine().input().KeyUp(KeyCode::Backspace);
  engine().input().KeyDown(KeyCode::Return);
  Frames(1);
  engine().input().KeyUp(KeyCode::Return);
  // The end event comes before the submit, and both carry the finished text.
  EXPECT_EQ(events, (std::vector<std::string>{"end Bobb", "submit Bobb"}));
  EXPECT_FALSE(nick->isFocused());

  events.clear();
  // The false keeps the edit open. Only one "x" fits, as "Bobb" already uses four of the five
  // characters.
  EXPECT_TRUE(driver().Type(At("Nick"), "xx", false));
  EXPECT_EQ(nick->text, "Bobbx");
  engine().input().KeyDown(KeyCode::Escape);
  Frames(1);
  // Escape returns to the text the edit began with, "Bobb", not to the "Bob" set earlier. The end
  // event reports the restored text, and nothing is submitted.
  EXPECT_EQ(nick->text, "Bobb");
  EXPECT_EQ(events, std::vector<std::string>{"end Bobb"});

  // A press elsewhere ends the edit.
  events.clear();
  EXPECT_TRUE(driver().Type(At("Nick"), "!", false));
  // An empty spot of the screen. Losing the focus keeps the typed text and ends the edit without a
  // submit.
  MouseClick({790, 590});
  EXPECT_EQ(events, std::vector<std::string>{"end Bobb!"});
}

// Keys typed into a focused field belong to the field: the game's buttons and
// axes ("w" walks, Space jumps) do not see them until the edit ends.
TEST_F(WidgetTest, KeysTypedIntoAFocusedFieldDoNotReachTheGameInput) {
  auto& input = engine().input();
  // Binds "Vertical" and "Jump" to the keys pressed below; without the bindings the zero readings
  // would prove nothing.
  input.ResetToDefaultBindings();
  auto* nick = Get<InputField>(At("Nick"));
  MouseClick(driver().ScreenCenter(At("Nick")));
  ASSERT_TRUE(nick->isFocused());

  // Key presses and typed text arrive separately, so both are sent, as for a real keystroke.
  input.KeyDown(KeyCode::W);
  input.KeyDown(KeyCode::Space);
  ui().TypeText("w ");
  Frames(3);
  EXPECT_EQ(input.GetAxisRaw("Vertical"), 0.f);
  EXPECT_FALSE(input.GetButton("Jump"));
  EXPECT_FALSE(input.GetButtonDown("Jump"));
  // Released while the field still has the focus, so that the presses after the edit are new ones
  // and can raise GetButtonDown.
  input.KeyUp(KeyCode::W);
  input.KeyUp(KeyCode::Space);
  // Backspace and Return still work the field.
  input.KeyDown(KeyCode::Return);
  Frames(1);
  input.KeyUp(KeyCode::Return);
  Frames(1);
  EXPECT_FALSE(nick->isFocused());

  // With the edit over the same keys play again.
  input.KeyDown(KeyCode::W);
  input.KeyDown(KeyCode::Space);
  Frames(1);
  EXPECT_EQ(input.GetAxisRaw("Vertical"), 1.f);
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  input.KeyUp(KeyCode::W);
  input.KeyUp(KeyCode::Space);
  Frames(1);
}

TEST_F(WidgetTest, DropdownOptionsAreChosenFromTheOpenedList) {
  auto* mode = Get<Dropdown>(At("Mode"));
  std::vector<int> values;
  mode->onValueChanged.Add([&](int v) { values.push_back(v); });
  // Without a value in the template the first option is chosen, and the caption shows it from the
  // start.
  EXPECT_EQ(driver().ReadText(At("Mode/Label")), "Classic");
  EXPECT_TRUE(driver().SelectOption(At("Mode"), "Private"));
  EXPECT_EQ(mode->value, 1);
  EXPECT_EQ(mode->selectedText(), "Private");
  EXPECT_EQ(driver().ReadText(At("Mode/Label")), "Private");
  EXPECT_FALSE(mode->isExpanded());
  // An unknown text and an index past the last option, 2, are both refused and leave the choice as
  // it was.
  EXPECT_FALSE(driver().SelectOption(At("Mode"), "Deathmatch"));
  EXPECT_FALSE(driver().SelectOption(At("Mode"), 3));

  // With the mouse: open the list, press the third item.
  MouseClick(driver().ScreenCenter(At("Mode")));
  ASSERT_TRUE(mode->isExpanded());
  // The open list is an object of its own with one child for each option.
  EXPECT_EQ(mode->list()->transform().childCount(), 3);
  // The list sits under the dropdown, and its items are named by index and text, which is how they
  // are found here.
  MouseClick(driver().ScreenCenter(At("Mode/Dropdown List/Item 2: PvP")));
  EXPECT_EQ(mode->value, 2);
  EXPECT_FALSE(mode->isExpanded());
  // A press elsewhere closes the list and does nothing else.
  int okClicks = 0;
  Get<Button>(At("Ok"))->onClick.Add([&] { ++okClicks; });
  MouseClick(driver().ScreenCenter(At("Mode")));
  ASSERT_TRUE(mode->isExpanded());
  // Ok lies under this press, yet its listener stays silent: the press is used up by closing the
  // list.
  MouseClick(driver().ScreenCenter(At("Ok")));
  EXPECT_FALSE(mode->isExpanded());
  EXPECT_EQ(okClicks, 0);
  // Just the two real choices raised events; refusals, opening and closing did not.
  EXPECT_EQ(values, (std::vector<int>{1, 2}));

  mode->ClearOptions();
  mode->AddOptions({"2", "4", "8"});
  // An index past the end is clamped to the last option, so 7 becomes 2 and selects "8".
  mode->SetValue(7);
  EXPECT_EQ(mode->selectedText(), "8");

  // The screen going away with the list open takes the list with it.
  MouseClick(driver().ScreenCenter(At("Mode")));
  ASSERT_TRUE(mode->isExpanded());
  engine().DestroyImmediate(driver().Find("Screen(Clone)"));
  Frames(2);
  // Looked up at the root, to show that the list was not left behind there after its dropdown was
  // destroyed.
  EXPECT_EQ(driver().Find("Dropdown List"), nullptr);
  EXPECT_TRUE(ui().CollectDrawList().empty());
}

}  // namespace
