// Level and inventory files: what the reference serializer wrote loads with
// exact types, and what we write reads back exactly.
#include "levels/LevelFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "BigLevel.h"
#include "TestFiles.h"

namespace levels {
namespace {

using platform::core::FloatList;
using platform::core::Quaternion;
using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::VariantType;
using platform::core::Vector3;
using testing::Exact;
using testing::Fixture;

// These tests load stored level and inventory files and levels built in memory, then check the
// records by field and by writing them out and reading them back. Whole results are compared
// through Exact on both sides, while single lookups go through Find and a typed Get.
// EveryValueLevel builds the level for the widest round trip, and the write tests check which
// values and depths WriteLevel refuses. Dict unwraps a Variant that holds a dictionary, so lookups
// through nested dictionaries can be chained in one expression.
const VariantDict& Dict(const Variant& v) { return v.Get<VariantDict>(); }

TEST(LevelFileFixtures, ReferenceLevelLoadsWithExactTypes) {
  // Both files must pass the same checks, so whichever record form a file uses has no effect on
  // the result. SCOPED_TRACE puts the file name into a failure message.
  for (const char* name : {"level-mixed.save", "level-mixed-untyped.save"}) {
    SCOPED_TRACE(name);
    SerializableLevel level = ReadLevel(Fixture(name));
    EXPECT_EQ(level.map, "Город");
    // This is an ASSERT because props[0] to props[2] are indexed below; with fewer props those
    // accesses would run out of range.
    ASSERT_EQ(level.props.size(), 3u);

    const SerializableProp& lamp = level.props[0];
    EXPECT_EQ(lamp.name, "Lamp");
    EXPECT_EQ(lamp.uniqueId, 12.5f);
    EXPECT_EQ(lamp.position, SerializableVector3(1.5f, -2.25f, 3.f));
    EXPECT_EQ(lamp.rotation, SerializableQuaternion(0.f, 0.7071068f, 0.f, 0.7071068f));
    EXPECT_TRUE(lamp.isKinematic);
    // The optional must hold a value before it is dereferenced on the next line, so a missing
    // dictionary stops the test here.
    ASSERT_TRUE(lamp.instantiationData.has_value());
    const VariantDict& inst = *lamp.instantiationData;

    // An integer stays an integer and a float a float.
    EXPECT_EQ(inst.Find("int")->type(), VariantType::Int);
    EXPECT_EQ(inst.Find("int")->Get<int32_t>(), 42);
    EXPECT_EQ(inst.Find("negative")->Get<int32_t>(), INT32_MIN);
    EXPECT_EQ(inst.Find("float")->type(), VariantType::Float);
    // 0.1 has no exact binary form, so this holds only if the very float nearest to 0.1 came back.
    EXPECT_EQ(inst.Find("float")->Get<float>(), 0.1f);
    EXPECT_EQ(inst.Find("bool")->type(), VariantType::Bool);
    EXPECT_FALSE(inst.Find("bool")->Get<bool>());
    EXPECT_EQ(inst.Find("text")->Get<std::string>(), "Привет, 世界 😀");
    EXPECT_EQ(inst.Find("empty text")->Get<std::string>(), "");
    // The key is present with a null value. Find must return a pointer to a null Variant here, not
    // a null pointer, because the result is dereferenced.
    EXPECT_TRUE(inst.Find("none")->IsNull());
    EXPECT_EQ(inst.Find("ключ")->Get<std::string>(), "значение");

    const FloatList& floats = inst.Find("floats")->Get<FloatList>();
    ASSERT_EQ(floats.size(), 5u);
    // -0.f == 0.f is true, so the comparison alone would accept a lost sign; signbit tells the two
    // zeros apart.
    EXPECT_TRUE(std::signbit(floats[2]) && floats[2] == 0.f);
    EXPECT_EQ(floats[3], std::numeric_limits<float>::max());
    // denorm_min is the smallest positive float, about 1.4e-45. Code that flushes subnormals to
    // zero would fail here.
    EXPECT_EQ(floats[4], std::numeric_limits<float>::denorm_min());
    EXPECT_TRUE(inst.Find("no floats")->Get<FloatList>().empty());

    // Find returns a pointer to the entry, so it is dereferenced before Dict unwraps the
    // dictionary inside.
    const VariantDict& properties = Dict(*inst.Find("propertiesData"));
    EXPECT_EQ(properties.Find("count")->type(), VariantType::Int);
    EXPECT_EQ(properties.Find("brightness")->type(), VariantType::Float);
    EXPECT_EQ(Dict(*Dict(*Dict(*inst.Find("nested")).Find("level2")).Find("level3")).Find("deep")->Get<int32_t>(), 1);

    // Dictionary order is insertion order, as the devices wrote it.
    std::vector<std::string> keys;
    for (const auto& [key, value] : inst) keys.push_back(key);
    // Comparing whole vectors checks order and count together: a surplus key, a missing one or a
    // sorted dictionary would fail, which the lookups by name above cannot show.
    EXPECT_EQ(keys, (std::vector<std::string>{"propertiesData", "int", "negative", "float", "bool", "text",
                                              "empty text", "none", "floats", "no floats", "nested", "ключ"}));

    EXPECT_EQ(lamp.runtimeData->Find("connectedIds")->Get<FloatList>(), (FloatList{14.f, 40.5f}));

    // A dictionary that held entries and was emptied is an empty dictionary,
    // and a missing one stays missing.
    const SerializableProp& button = level.props[1];
    EXPECT_FALSE(button.instantiationData.has_value());
    ASSERT_TRUE(button.runtimeData.has_value());
    EXPECT_TRUE(button.runtimeData->empty());
    // The crate has the two states the other way round from the button, so both optional fields
    // are seen empty and missing.
    const SerializableProp& crate = level.props[2];
    ASSERT_TRUE(crate.instantiationData.has_value());
    EXPECT_TRUE(crate.instantiationData->empty());
    EXPECT_FALSE(crate.runtimeData.has_value());
  }
}

TEST(LevelFileFixtures, TypedAndUntypedRecordsGiveTheSameLevel) {
  // Comparing the two results with each other also covers what the field checks above leave out,
  // such as the remaining fields of the second and third props.
  EXPECT_EQ(Exact(ReadLevel(Fixture("level-mixed.save"))), Exact(ReadLevel(Fixture("level-mixed-untyped.save"))));
}

// A serialized List stores an _items array and a separate _size. The array may be longer than the
// list, so the reader must take its length from _size and ignore the spare slots.
TEST(LevelFileFixtures, ListsWithSpareCapacityAndNoPropsLoad) {
  SerializableLevel roomy = ReadLevel(Fixture("level-capacity-300.save"));
  ASSERT_EQ(roomy.props.size(), 2u);
  EXPECT_FALSE(roomy.props[0].isKinematic);
  EXPECT_TRUE(roomy.props[1].isKinematic);
  EXPECT_FALSE(roomy.props[1].runtimeData.has_value());
  SerializableLevel empty = ReadLevel(Fixture("level-empty.save"));
  EXPECT_EQ(empty.map, "Flatland");
  EXPECT_TRUE(empty.props.empty());
}

// The first item's fourth field is nullopt while the third item's is 0, so an unset number must
// stay distinct from a stored zero. Text fields have no such state: the first item's are expected
// as empty strings.
TEST(LevelFileFixtures, OfflineInventoryLoadsWithUnsetFields) {
  InventoryList items = ReadInventory(Fixture("offline-items.save"));
  ASSERT_EQ(items.size(), 3u);
  // A shared text (the class "Item") and a UInt32 price above the Int32 range.
  EXPECT_EQ(Exact(items), Exact(InventoryList{{"Prisoner", "", "Player", std::nullopt, 0, "", ""},
                                              {"Medkit", "5F2A9C01", "Item", 5, 250, "GM", "Аптечка"},
                                              {"Jetpack", "77AB", "Item", 0, 4000000000u, "VM", "Jetpack"}}));
  EXPECT_TRUE(ReadInventory(Fixture("offline-items-empty.save")).empty());
}

// The caller does not say which kind it expects; ReadLevelFile returns a std::variant, and the
// alternative it holds tells the kind. A level without props must still be recognised as a level.
TEST(LevelFileFixtures, EitherKindIsRecognisedByItsRoot) {
  EXPECT_TRUE(std::holds_alternative<SerializableLevel>(ReadLevelFile(Fixture("level-empty.save"))));
  EXPECT_TRUE(std::holds_alternative<InventoryList>(ReadLevelFile(Fixture("offline-items.save"))));
}

// Every value type, at the top and nested, with the floats that are easy to
// lose (-0, NaN payloads, subnormals, infinities).
SerializableLevel EveryValueLevel() {
  // This quiet NaN has its lowest payload bit set. Code that replaced NaNs with the usual
  // 0x7fc00000 would change the bits and be noticed.
  const float nan = std::bit_cast<float>(0x7fc00001u);
  VariantDict all{
      {"int", int32_t{7}},
      {"min", INT32_MIN},
      {"max", INT32_MAX},
      {"float", 0.1f},
      {"negative zero", -0.0f},
      {"nan", nan},
      {"infinity", std::numeric_limits<float>::infinity()},
      {"subnormal", std::numeric_limits<float>::denorm_min()},
      {"true", true},
      {"false", false},
      {"text", "Ünïcödé Ωμέγα 漢字 🚀"},
      {"empty", ""},
      {"null", nullptr},
      {"floats", FloatList{1.f, -0.0f, nan, 3.5e-42f}},
      {"no floats", FloatList{}},
      {"empty dict", VariantDict{}},
  };
  // The order of these steps sets the depth: "inner" is filled from all before all gains "nested".
  // The finished value is three dictionaries deep, all, then nested, then inner, and inner has the
  // 16 plain entries without a further "nested".
  VariantDict nested = all;
  nested.Set("inner", all);
  all.Set("nested", nested);
  SerializableLevel level;
  level.map = "Карта";
  SerializableProp prop;
  prop.name = "Лампа";
  prop.uniqueId = 3.25f;
  prop.position = Vector3(1.f, -2.f, 1e-30f);
  prop.rotation = Quaternion(0.f, 0.7071068f, 0.f, 0.7071068f);
  prop.isKinematic = true;
  prop.instantiationData = all;
  prop.runtimeData = VariantDict{{"connectedIds", FloatList{3.25f}}, {"text", "Ünïcödé Ωμέγα 漢字 🚀"}};
  level.props.push_back(prop);
  // push_back stored a copy, so changing prop now leaves the first entry alone. The second one has
  // a missing instantiationData and an empty runtimeData, two states that must not be merged.
  prop.instantiationData.reset();
  prop.runtimeData = VariantDict{};
  level.props.push_back(prop);
  return level;
}

TEST(LevelFileRoundTrip, EveryValueTypeAndNestingComesBackExactly) {
  SerializableLevel level = EveryValueLevel();
  SerializableLevel back = ReadLevel(WriteLevel(level));
  EXPECT_EQ(Exact(back), Exact(level));
  const VariantDict& inner = Dict(*Dict(*back.props[0].instantiationData->Find("nested")).Find("inner"));
  // A NaN compares unequal even to itself, so the float is checked by its bits. Reading it from
  // the innermost dictionary shows that the payload survives nesting too.
  EXPECT_EQ(std::bit_cast<uint32_t>(inner.Find("nan")->Get<float>()), 0x7fc00001u);
  // INT32_MAX is not representable as a float and would round to 2147483648, so the type must
  // still be Int.
  EXPECT_EQ(inner.Find("max")->type(), VariantType::Int);
}

// Records are compared, not bytes: our writer may lay a stream out differently from the fixture as
// long as it reads back the same.
TEST(LevelFileRoundTrip, ReferenceFixturesSurviveOurWriter) {
  for (const char* name : {"level-mixed.save", "level-mixed-untyped.save", "level-capacity-300.save", "level-empty.save"}) {
    SCOPED_TRACE(name);
    SerializableLevel level = ReadLevel(Fixture(name));
    EXPECT_EQ(Exact(ReadLevel(WriteLevel(level))), Exact(level));
  }
  InventoryList items = ReadInventory(Fixture("offline-items.save"));
  EXPECT_EQ(Exact(ReadInventory(WriteInventory(items))), Exact(items));
}

TEST(LevelFileRoundTrip, LargeLevelOf980WiredDevices) {
  SerializableLevel level = testing::BigLevel(980);
  auto bytes = WriteLevel(level);
  SerializableLevel back = ReadLevel(bytes);
  ASSERT_EQ(back.props.size(), 980u);
  EXPECT_EQ(Exact(back), Exact(level));
  // Wires refer to props by their saved UniqueId, which must come back bit for bit.
  const FloatList& ids = back.props[979].runtimeData->Find("connectedIds")->Get<FloatList>();
  // The id list comes from the level read back and uniqueId from the one written. In the generated
  // level the last prop's first wire goes to its own id plus 1.
  EXPECT_EQ(ids[0], level.props[979].uniqueId + 1.f);
}

TEST(LevelFileRoundTrip, InventoryKeepsUnsetFieldsUnset) {
  InventoryList items{
      {"Medkit", "A1", "Item", 5, 250, "GM", "Аптечка"},
      {"Prisoner", "", "Player", std::nullopt, 0, "", ""},
      {"Jetpack", "B2", "Item", -1, UINT32_MAX, "VM", ""},
  };
  // The values sit at edges that are easily confused: nullopt against -1, and UINT32_MAX, which
  // has the same bits as -1 if taken as signed.
  EXPECT_EQ(Exact(ReadInventory(WriteInventory(items))), Exact(items));
  EXPECT_TRUE(ReadInventory(WriteInventory({})).empty());
}

// Every case puts its value under "bad" in the runtimeData of a prop named Lamp. The exception
// must name that place and the refused type. The nested case must report the Quaternion inside,
// not the dictionary around it; since the path is searched as a substring, the deeper key may
// follow it.
TEST(LevelFileWrite, RefusesValuesALevelCannotHold) {
  struct Case {
    const char* what;
    Variant value;
    const char* message;
  };
  const Case cases[] = {
      {"vector", Variant(Vector3(1, 2, 3)), "Vector3"},
      {"byte", Variant(uint8_t{3}), "byte"},
      {"list", Variant(platform::core::VariantList{Variant(1)}), "List"},
      {"nested vector", Variant(VariantDict{{"deep", Variant(Quaternion())}}), "Quaternion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SerializableLevel level;
    SerializableProp prop;
    prop.name = "Lamp";
    prop.runtimeData = VariantDict{{"bad", c.value}};
    level.props.push_back(prop);
    try {
      WriteLevel(level);
      // Reached only when WriteLevel returned without throwing. An exception of another type is
      // not caught here and fails the test as well.
      ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("props[0] (Lamp) runtimeData.bad"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(LevelFileWrite, RefusesDictionariesNestedTooDeepForTheReader) {
  VariantDict deep{{"leaf", 1}};
  // One dictionary exists before the loop and each pass wraps another around it, giving
  // kMaxDictionaryNesting + 1, one more than allowed. With a limit of 100 that is 101.
  for (int i = 0; i < kMaxDictionaryNesting; ++i) deep = VariantDict{{"d", deep}};
  SerializableLevel level;
  level.props.push_back({});
  level.props[0].instantiationData = deep;
  EXPECT_THROW(WriteLevel(level), std::invalid_argument);
  // Taking the value under "d" peels off the outermost dictionary and leaves exactly the permitted
  // depth. This must be written and also read back, so writer and reader have to agree on the
  // limit.
  level.props[0].instantiationData = Dict(*deep.Find("d"));
  EXPECT_EQ(Exact(ReadLevel(WriteLevel(level))), Exact(level));
}

TEST(SerializableVector3Text, GeneralFormatOfSevenDigits) {
  struct Case {
    SerializableVector3 v;
    const char* text;
  };
  // Rounding is to seven significant digits: 123456789.f needs nine and becomes 1.234568E+08,
  // while 1234567 fits and stays plain. Small numbers turn to an exponent between 0.0001 and
  // 1E-05. Negative zero loses its sign in this text.
  const Case cases[] = {
      {{1.5f, -2.25f, 3.f}, "[1.5, -2.25, 3]"},
      {{0.1f, 123456789.f, 1e-5f}, "[0.1, 1.234568E+08, 1E-05]"},
      {{-0.0f, 0.0001f, 1234567.f}, "[0, 0.0001, 1234567]"},
      {{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()},
       "[Infinity, -Infinity, NaN]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.ToString(), c.text);
}

TEST(SerializableRecords, ConvertToAndFromEngineMath) {
  // The inner call converts from Vector3 and the initialisation converts back implicitly, so one
  // line covers both directions.
  Vector3 v = SerializableVector3(Vector3(1, 2, 3));
  EXPECT_EQ(v, Vector3(1, 2, 3));
  Quaternion q = SerializableQuaternion(Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
  EXPECT_EQ(q.w, 0.9f);
  // A default SerializableQuaternion has w 0, so it is not the identity rotation, which needs w 1.
  EXPECT_EQ(SerializableQuaternion().w, 0.f);
}

}  // namespace
}  // namespace levels
