// The editors of tool settings: which value type each yields, how numbers are
// bounded, and which editor a setting's type gets.
#include <gtest/gtest.h>

#include <string>

#include "engine/EngineFixture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UIDriver.h"
#include "tools/FieldDrawerSettings.h"
#include "tools/SettingEditors.h"
#include "tools/ToolVariable.h"

namespace {

using platform::core::Variant;
using platform::core::VariantType;
using Kind = tools::ValueType::Kind;

// Resolution is an exact, case-sensitive match on the text: "system.boolean" resolves to None
// although "System.Boolean" is known. Unsupported types such as System.Int32 and the empty text
// give None too, so callers must handle that kind.
TEST(ToolVariableTypes, GameTypesFirstThenSystemTypesInTheirSpellings) {
  struct Case {
    const char* text;
    Kind kind;
  };
  const Case cases[] = {
      {"System.Boolean", Kind::Boolean}, {"Boolean", Kind::Boolean},       {"bool", Kind::Boolean},
      {"System.Single", Kind::Float},    {"Single", Kind::Float},          {"float", Kind::Float},
      {"System.String", Kind::String},   {"string", Kind::String},         {"System.String[]", Kind::StringArray},
      {"String[]", Kind::StringArray},   {"ToolVariable", Kind::GameType}, {"FloatField", Kind::GameType},
      {"System.Int32", Kind::None},      {"system.boolean", Kind::None},   {"", Kind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(tools::ResolveValueType(c.text).kind, c.kind) << c.text;
  // Whichever spelling came in, the resolved name is the full system one, so later comparisons
  // need only that form.
  EXPECT_EQ(tools::ResolveValueType("float").name, "System.Single");
}

TEST(ToolVariableNumbers, InvariantNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Surrounding spaces, a leading plus, an exponent and a bare trailing point are accepted, but
  // the whole text has to be a number: "5x" is refused instead of being read as 5. "1e40" exceeds
  // the largest float, about 3.4e38, and is refused like "inf" instead of becoming infinity.
  const Case cases[] = {{"2.5", 2.5f}, {" -3 ", -3.f}, {"+4", 4.f}, {"1e2", 100.f}, {"0", 0.f},
                        {"2,5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt},
                        {"inf", std::nullopt}, {"1e40", std::nullopt}, {"3.", 3.f}, {"5x", std::nullopt}};
  // Comparing optionals keeps a parsed 0 apart from a failure, since an empty optional never
  // equals 0.f.
  for (const Case& c : cases) EXPECT_EQ(tools::ParseInvariantFloat(c.text), c.value) << c.text;
  EXPECT_EQ(tools::FormatFloat(10.f), "10");
  EXPECT_EQ(tools::FormatFloat(2.5f), "2.5");
}

ToolVariable Setting(const std::string& name, const std::string& type) {
  ToolVariable variable;
  variable.name = name;
  variable.type = type;
  return variable;
}
// The default and the bounds are passed as text, as the setting stores them, so a case can also
// supply bounds that do not parse.
ToolVariable Number(const std::string& name, bool borders, const std::string& value, const std::string& min,
                    const std::string& max) {
  ToolVariable variable = Setting(name, "System.Single");
  variable.useValueBorders = borders;
  variable.defaultValue = value;
  variable.minValue = min;
  variable.maxValue = max;
  return variable;
}

// Editors made from the game's own templates inside a canvas, driven like a player does.
class EditorsTest : public EngineTest {
 protected:
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }
  void SetUp() override {
    EngineTest::SetUp();
    // Path() starts from this object's name, so the two have to change together.
    canvas_ = &engine().CreateGameObject("Panel");
    canvas_->AddComponent<platform::ui::RectTransform>();
    canvas_->AddComponent<platform::ui::Canvas>();
    drawers_ = engine().resources().Load<FieldDrawerSettings>("FieldDrawerSettings");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use drawers_
    // without checking it.
    ASSERT_NE(drawers_, nullptr);
  }
  // The editor the settings give `variable`, initialised with it; null when none.
  InspectorField* Editor(const ToolVariable& variable) {
    platform::engine::GameObject* drawer = drawers_->GetDrawerForType(engine(), tools::ResolveValueType(variable.type));
    if (!drawer) return nullptr;
    // The template is chosen by type alone and knows nothing of the setting. The name that Path()
    // looks up reaches the new editor only through Init, so Init has to come before any driver
    // call.
    auto* field = engine().Instantiate(*drawer, &canvas_->transform())->GetComponent<InspectorField>();
    field->Init(variable);
    Frames(1);
    return field;
  }
  std::string Path(const std::string& name) const { return "Panel/" + name + "/Input"; }
  // Clears the box (as a player selecting its text would) and types `text`, ending the edit.
  bool Retype(platform::ui::UIDriver& ui, const std::string& name, const std::string& text) {
    // The box is emptied without notification so that the clearing does not count as an edit of
    // its own. If the path finds nothing, this step is skipped and the result of Type tells the
    // caller.
    if (auto* go = ui.Find(Path(name)))
      if (auto* box = go->GetComponent<platform::ui::InputField>()) box->SetTextWithoutNotify("");
    return ui.Type(Path(name), text);
  }

  platform::engine::GameObject* canvas_ = nullptr;
  FieldDrawerSettings* drawers_ = nullptr;
};

TEST_F(EditorsTest, EachEditorYieldsTheValueTypeItsDeviceReads) {
  platform::ui::UIDriver ui(engine());
  ToolVariable toggle = Setting("Toggle", "System.Boolean");
  ToolVariable time = Number("Time", true, "1", "0", "60");
  ToolVariable text = Setting("Text", "System.String");
  ToolVariable mode = Setting("Mode", "System.String[]");
  mode.isDropdown = true;
  mode.dropdownArray = {"AND", "OR", "XOR"};

  InspectorField* boolean = Editor(toggle);
  ASSERT_NE(boolean, nullptr);
  EXPECT_NE(dynamic_cast<BoolField*>(boolean), nullptr);
  EXPECT_EQ(boolean->Name(), "Toggle");
  EXPECT_EQ(boolean->Value(), Variant(false)) << "the template's state";
  ASSERT_TRUE(ui.Click(Path("Toggle"))) << ui.lastError();
  EXPECT_EQ(boolean->Value(), Variant(true));

  InspectorField* number = Editor(time);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->Value(), Variant(1.f)) << "the default, as a float";
  ASSERT_TRUE(Retype(ui, "Time", "2.5")) << ui.lastError();
  EXPECT_EQ(number->Value(), Variant(2.5f));

  InspectorField* string = Editor(text);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->Value(), Variant(std::string())) << "starts empty";
  // Plain Type is enough here because the box starts empty, so there is no old text to clear.
  ASSERT_TRUE(ui.Type(Path("Text"), "Hello")) << ui.lastError();
  EXPECT_EQ(string->Value(), Variant("Hello"));

  InspectorField* choice = Editor(mode);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->Value(), Variant("AND")) << "the first option, as text";
  ASSERT_TRUE(ui.SelectOption(Path("Mode"), "XOR")) << ui.lastError();
  EXPECT_EQ(choice->Value(), Variant("XOR"));
  EXPECT_EQ(ui.ReadText(Path("Mode")), "XOR");
}

TEST_F(EditorsTest, BoundedNumbersAreClampedAndBadTextKeepsTheLastGoodValue) {
  platform::ui::UIDriver ui(engine());
  struct Case {
    const char* what;
    ToolVariable variable;
    // The value right after Init, before anything is typed.
    float start;
    const char* typed;
    float value;
    // The text left in the box after the edit, which can differ from the value: after "-" the box
    // still shows "-" while the value stays 2.
    const char* shown;
  };
  // Each case has its own name because earlier editors stay under the canvas and Path() finds them
  // by name. In A, 25 is cut to 10 and the box is rewritten to "10". In E, without borders, the
  // default 5 is ignored and 25 stands. In G, the default 50 is already cut to 10 at the start. In
  // H, neither bound parses, so 5 is kept but -1 is raised to 0.
  const Case cases[] = {
      {"above the bound", Number("A", true, "2", "1", "10"), 2, "25", 10, "10"},
      {"below the bound", Number("B", true, "2", "1", "10"), 2, "-4", 1, "1"},
      {"within", Number("C", true, "2", "1", "10"), 2, "7.5", 7.5f, "7.5"},
      {"not a number", Number("D", true, "2", "1", "10"), 2, "-", 2, "-"},
      {"letters the box refuses", Number("I", true, "2", "1", "10"), 2, "abc", 2, ""},
      {"no borders start at 0", Number("E", false, "5", "1", "10"), 0, "25", 25, "25"},
      {"a negative default within its bounds", Number("F", true, "-5", "-10", "10"), -5, "-20", -10, "-10"},
      {"a default outside its bounds", Number("G", true, "50", "0", "10"), 10, "3", 3, "3"},
      {"bad bounds keep 0 and no upper bound", Number("H", true, "5", "x", "y"), 5, "-1", 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InspectorField* field = Editor(c.variable);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Value(), Variant(c.start));
    ASSERT_TRUE(Retype(ui, c.variable.name, c.typed)) << ui.lastError();
    EXPECT_EQ(field->Value(), Variant(c.value));
    EXPECT_EQ(ui.ReadText(Path(c.variable.name)), c.shown);
  }
}

TEST_F(EditorsTest, ASettingWithoutAnEditorGetsNone) {
  // Two different routes lead to null: System.Int32 and the empty text resolve to None, while
  // ToolVariable resolves to a game type for which the settings hold no drawer. Editor() passes
  // this null on to its caller.
  for (const char* type : {"System.Int32", "ToolVariable", ""})
    EXPECT_EQ(drawers_->GetDrawerForType(engine(), tools::ResolveValueType(type)), nullptr) << type;
}

}  // namespace
