// The reader: the record kinds the standard serializer uses are accepted,
// everything else is refused with what is wrong and where.
#include "levels/Nrbf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "ClaimedCountFile.h"
#include "HostileInput.h"
#include "TestFiles.h"
#include "levels/LevelFile.h"

namespace levels {
namespace {

using nrbf::ClassShape;
using nrbf::FormatError;
using nrbf::MemberType;
using nrbf::PrimitiveType;
using nrbf::RecordWriter;
using platform::core::VariantType;
using testing::Exact;
using testing::Fixture;
using Bytes = std::vector<uint8_t>;
using P = PrimitiveType;

// ---------------------------------------------------------------------------
// A stream builder for one-prop levels: ids 1 level, 2 library, 3 list,
// 4 array, 5 prop, 6/7 pose, 8 dictionary, 9 comparer, 10 pairs, 11 pair;
// `value` writes the value of the single entry "k", `more` any objects after.
// ---------------------------------------------------------------------------

const std::string kDict = "System.Collections.Generic.Dictionary`2[[System.String, mscorlib],[System.Object, mscorlib]]";
// The name is shared by the pair array's element type and by the class record of the pair itself,
// which have to agree.
const std::string kPair = "System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib],[System.Object, mscorlib]]";

// The values after the name say whether it is a system class and which library it belongs to. Here
// that is library 2, which OnePropLevel defines before the first class; system classes pass true
// and 0. The members follow in the order their values are written.
const ClassShape kLevel{"SerializableLevel", false, 2,
                        {{"map", MemberType::Text()}, {"props", MemberType::SystemClass("List")}}};
// _items holds the elements, possibly with spare room, and _size says how many of them count.
const ClassShape kList{"System.Collections.Generic.List`1[[SerializableProp, Game]]", true, 0,
                       {{"_items", MemberType::Class("SerializableProp[]", 2)},
                        {"_size", MemberType::Of(P::Int32)},
                        {"_version", MemberType::Of(P::Int32)}}};
// Values carry no member names in the stream, so OnePropLevel must write them in exactly this
// order: text, float, two pose objects, bool, two dictionaries. A change here needs the same
// change there.
const ClassShape kProp{"SerializableProp", false, 2,
                       {{"name", MemberType::Text()},
                        {"uniqueId", MemberType::Of(P::Single)},
                        {"position", MemberType::Class("SerializableVector3", 2)},
                        {"rotation", MemberType::Class("SerializableQuaternion", 2)},
                        {"isKinematic", MemberType::Of(P::Boolean)},
                        {"instantiationData", MemberType::SystemClass(kDict)},
                        {"runtimeData", MemberType::SystemClass(kDict)}}};
const ClassShape kVector{"SerializableVector3", false, 2,
                         {{"x", MemberType::Of(P::Single)}, {"y", MemberType::Of(P::Single)}, {"z", MemberType::Of(P::Single)}}};
const ClassShape kQuaternion{"SerializableQuaternion", false, 2,
                             {{"x", MemberType::Of(P::Single)},
                              {"y", MemberType::Of(P::Single)},
                              {"z", MemberType::Of(P::Single)},
                              {"w", MemberType::Of(P::Single)}}};
// Comparer and KeyValuePairs are references to objects written later, and HashSize is a plain
// number that the reader checks against the pairs.
const ClassShape kDictionary{kDict, true, 0,
                             {{"Version", MemberType::Of(P::Int32)},
                              {"Comparer", MemberType::AnyObject()},
                              {"HashSize", MemberType::Of(P::Int32)},
                              {"KeyValuePairs", MemberType::AnyObject()}}};
// This class has no members, so no values follow its record.
const ClassShape kComparer{"System.Collections.Generic.GenericEqualityComparer`1[[System.String, mscorlib]]", true, 0, {}};
// The value is declared as any object, so its slot may take a typed primitive, a text, a
// reference, a nested class record or a null. The tests rely on this to put different records
// there.
const ClassShape kPairShape{kPair, true, 0, {{"key", MemberType::Text()}, {"value", MemberType::AnyObject()}}};
// _items is declared as an array of Single, but the array itself is a separate object that a
// record refers to by id.
const ClassShape kFloats{"System.Collections.Generic.List`1[[System.Single, mscorlib]]", true, 0,
                         {{"_items", MemberType::ArrayOf(P::Single)},
                          {"_size", MemberType::Of(P::Int32)},
                          {"_version", MemberType::Of(P::Int32)}}};

using Step = std::function<void(RecordWriter&)>;

// The defaults describe a valid level whose single dictionary entry is "k" with the integer 5. A
// test changes just the part it is about, so an error can be traced to that change.
struct LevelParts {
  Step value = [](RecordWriter& w) { w.PrimitiveTyped(P::Int32, 5); };
  // Runs after the pair array and before the end record, the place for objects that `value` refers
  // to by id.
  Step more = [](RecordWriter&) {};
  // The reader refuses 0 when pairs are present, so the default must not be 0. The default of 3
  // with one pair is accepted, so the number need not equal the pair count.
  int32_t hashSize = 3;
  // This is just the count declared in the array record. Unless `pairs` is set, one pair is
  // written whatever the count says, which lets a test declare more than there is.
  int32_t pairCount = 1;
  Step pairs;  // replaces the pair array's elements when set
};

// Writes the stream in the order header, library, then objects, with the values of a class
// directly after its record. Some members hold their object in place, others hold a reference to
// an object written further down, so both forms occur in the valid level.
Bytes OnePropLevel(const LevelParts& parts) {
  RecordWriter w;
  w.Header(1);
  w.Library(2, "Game");
  w.ClassRecord(1, kLevel);
  w.String(20, "Flatland");
  w.Reference(3);
  w.ClassRecord(3, kList);
  w.Reference(4);
  // The first of these two numbers is the list's _size, matching the one element in array 4; the
  // second is its _version.
  w.Int32(1);
  w.Int32(1);
  w.BinaryArray(4, 1, MemberType::Class("SerializableProp", 2));
  w.Reference(5);
  w.ClassRecord(5, kProp);
  w.String(21, "Lamp");
  w.Single(1.f);
  // The two pose objects are written in place as member values, while the dictionary below is a
  // reference. The values of isKinematic and what follows therefore come only after the pose is
  // complete.
  w.ClassRecord(6, kVector);
  for (int i = 0; i < 3; ++i) w.Single(0.f);
  w.ClassRecord(7, kQuaternion);
  // Gives 0, 0, 0, 1 for x, y, z, w, the identity rotation.
  for (int i = 0; i < 4; ++i) w.Single(i == 3 ? 1.f : 0.f);
  w.Boolean(false);
  w.Reference(8);
  // runtimeData stays null, so the tests look at instantiationData.
  w.Null();
  w.ClassRecord(8, kDictionary);
  w.Int32(1);
  w.Reference(9);
  w.Int32(parts.hashSize);
  w.Reference(10);
  w.ClassRecord(9, kComparer);
  w.BinaryArray(10, parts.pairCount, MemberType::SystemClass(kPair));
  // When `pairs` is set it writes all the elements, including the pair records themselves, and
  // `value` is not called.
  if (parts.pairs) {
    parts.pairs(w);
  } else {
    w.ClassRecord(11, kPairShape);
    w.String(22, "k");
    parts.value(w);
  }
  parts.more(w);
  w.End();
  return w.Take();
}

// Catches FormatError alone; an exception of another type escapes and fails the test. The text
// returned without an error holds none of the expected messages, so a file accepted by mistake
// fails the comparison and shows up readably.
std::string ErrorOf(const Bytes& bytes) {
  try {
    ReadLevel(bytes);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(no error)";
}

// ---------------------------------------------------------------------------
// Accepted record kinds
// ---------------------------------------------------------------------------

TEST(NrbfReader, BuilderMakesAValidLevel) {
  // Checks the builder itself. The refusal tests mean something only if the unchanged level is
  // accepted.
  SerializableLevel level = ReadLevel(OnePropLevel({}));
  ASSERT_EQ(level.props.size(), 1u);
  EXPECT_EQ(level.props[0].instantiationData->Find("k")->Get<int32_t>(), 5);
}

TEST(NrbfReader, AcceptsTheOtherWaysOfWritingAValue) {
  struct Case {
    const char* what;
    LevelParts parts;
    VariantType type;
  };
  LevelParts boxed;  // a boxed primitive written as a class with "m_value"
  boxed.value = [](RecordWriter& w) {
    static const ClassShape shape{"System.Single", true, 0, {{"m_value", MemberType::Of(P::Single)}}};
    // The value is an object with one member, yet the reader must unwrap it and give a plain
    // Float, not refuse an unknown class.
    w.ClassRecord(30, shape);
    w.Single(2.5f);
  };
  LevelParts forward;  // a reference to an object written later
  // Object 30 does not exist yet when this reference is read, so it can be resolved only once
  // later records are in.
  forward.value = [](RecordWriter& w) { w.Reference(30); };
  forward.more = [](RecordWriter& w) {
    w.ClassRecord(30, kFloats);
    w.Reference(31);
    w.Int32(1);
    w.Int32(1);
    // The array has two slots while the list's _size is 1, so the second float is spare capacity.
    const float f[] = {4.f, 0.f};
    w.SingleArray(31, f);
  };
  LevelParts primitiveBinaryArray;  // float[] as a BinaryArray of primitives
  primitiveBinaryArray.value = [](RecordWriter& w) { w.Reference(30); };
  primitiveBinaryArray.more = [](RecordWriter& w) {
    w.ClassRecord(30, kFloats);
    w.Reference(31);
    w.Int32(1);
    w.Int32(1);
    // The element type is given once in the array record, and the value follows as four raw bytes
    // without a record of its own.
    w.BinaryArray(31, 1, MemberType::Of(P::Single));
    w.Single(4.f);
  };
  LevelParts libraryInside;  // a library record just before the value that needs it
  libraryInside.value = [](RecordWriter& w) {
    w.Library(40, "Other");
    w.String(30, "text");
  };
  LevelParts sharedText;  // the key's text object shared as the value
  // Id 22 is the text "k" that the builder writes as the key, so key and value are the same
  // object.
  sharedText.value = [](RecordWriter& w) { w.Reference(22); };
  const Case cases[] = {
      {"boxed float", boxed, VariantType::Float},
      {"forward reference", forward, VariantType::FloatList},
      {"primitive BinaryArray", primitiveBinaryArray, VariantType::FloatList},
      {"library between records", libraryInside, VariantType::String},
      {"shared string", sharedText, VariantType::String},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SerializableLevel level;
    // The level is declared outside the macro because the macro puts its statement in a block of
    // its own. ASSERT leaves the test if reading throws, before props[0] is touched.
    ASSERT_NO_THROW(level = ReadLevel(OnePropLevel(c.parts)));
    EXPECT_EQ(level.props[0].instantiationData->Find("k")->type(), c.type);
  }
}

TEST(NrbfReader, ParsesSingleObjectAndStringArraysWithNullRuns) {
  RecordWriter w;
  w.Header(1);
  w.bytes().push_back(16);  // ArraySingleObject 1 of 304 elements
  w.Int32(1);
  w.Int32(304);
  w.String(2, "first");
  // 300 does not fit in one byte, so this run needs the record with a wider count. The positions
  // work out as 0 for the text, 1 to 300 for nulls, 301 for the integer, 302 for a null and 303
  // for the reference, 304 in all.
  w.NullRun(300);
  w.PrimitiveTyped(P::Int32, 9);
  w.NullRun(1);
  w.Reference(3);
  w.bytes().push_back(17);  // ArraySingleString 3 of 3 elements
  w.Int32(3);
  w.Int32(3);
  w.NullRun(2);
  w.Reference(2);
  w.End();
  nrbf::Graph graph = nrbf::Parse(w.bytes(), {});
  const nrbf::Object& root = graph.Root();
  // length counts the nulls, while elements keeps just the values that are not null, paired with
  // their index. A long run of nulls therefore costs no storage per element.
  EXPECT_EQ(root.length, 304);
  ASSERT_EQ(root.elements.size(), 3u);
  EXPECT_EQ(root.elements[1].first, 301);
  EXPECT_EQ(root.elements[1].second.AsInt32(), 9);
  EXPECT_EQ(root.elements[2].first, 303);
  const nrbf::Object* strings = graph.Find(root.elements[2].second.objectId);
  ASSERT_NE(strings, nullptr);
  // The two nulls leave no trace except in the index, and the one element left refers to text 2,
  // which was defined inside the other array.
  ASSERT_EQ(strings->elements.size(), 1u);
  EXPECT_EQ(graph.Find(strings->elements[0].second.objectId)->text, "first");
}

TEST(NrbfReader, TypeNamesCompareWithoutAssemblies) {
  EXPECT_EQ(nrbf::CanonicalTypeName("System.Collections.Generic.Dictionary`2[[System.String, mscorlib, Version=4.0.0.0, "
                                    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Object, "
                                    "System.Private.CoreLib, Version=6.0.0.0]]"),
            "System.Collections.Generic.Dictionary`2[[System.String],[System.Object]]");
  EXPECT_EQ(nrbf::CanonicalTypeName("System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib],[System.Object, "
                                    "mscorlib]][]"),
            "System.Collections.Generic.KeyValuePair`2[[System.String],[System.Object]][]");
  // Assembly names are dropped at each depth: ", x" belongs to the inner argument and ", y" comes
  // after the inner brackets close. Cutting at the first comma would lose the outer brackets.
  EXPECT_EQ(nrbf::CanonicalTypeName("A`1[[B`1[[C, x]], y]]"), "A`1[[B`1[[C]]]]");
  EXPECT_EQ(nrbf::CanonicalTypeName("SerializableProp"), "SerializableProp");
}

// ---------------------------------------------------------------------------
// Refused files
// ---------------------------------------------------------------------------

TEST(NrbfReader, EveryTruncationIsRefusedWithAnOffset) {
  for (const char* name : {"level-mixed.save", "level-mixed-untyped.save", "offline-items.save"}) {
    Bytes full = Fixture(name);
    // Tries all lengths from 0 up to one byte short of the whole file. ReadLevelFile is used so
    // that levels and inventories go through the same loop.
    for (size_t n = 0; n < full.size(); ++n) {
      Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
      try {
        ReadLevelFile(cut);
        ADD_FAILURE() << name << " cut to " << n << " bytes was accepted";
      } catch (const FormatError& e) {
        // The offset may point at the end of the cut file but not beyond it, so it names a place
        // that exists in the input.
        EXPECT_LE(e.offset(), n) << e.what();
      }
    }
  }
}

TEST(NrbfReader, MalformedFilesAreRefusedWithTheirFault) {
  Bytes good = OnePropLevel({});
  // Overwrites bytes in place and keeps the length, which suits the header and the type byte of
  // the first record. `at` plus the number of bytes must stay within the stream.
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    size_t i = at;
    for (uint8_t v : bytes) b[i++] = v;
    return b;
  };
  auto appended = [&](std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    b.insert(b.end(), bytes);
    return b;
  };
  // Applies one edit to fresh default parts and builds the level from them, so no case affects
  // another.
  auto level = [](auto edit) {
    LevelParts p;
    edit(p);
    return OnePropLevel(p);
  };
  // The header is one type byte and four Int32 numbers, 1 + 4 * 4 = 17 bytes, so index 17 is the
  // type byte of the first record after it. In the same way the major version starts at 1 + 4 + 4
  // = 9, the offset patched in the version case.
  const size_t afterHeader = 17;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  };
  const Case cases[] = {
      {"empty file", {}, "offset 0: empty file"},
      {"not a stream", patched(0, {0x42}), "offset 0: not a serialized object stream"},
      {"wrong version", patched(9, {2}), "offset 9: format version 2.0"},
      {"unknown record", patched(afterHeader, {99}), "unknown record type 99"},
      {"remote call record", patched(afterHeader, {21}), "MethodCall records"},
      {"second header", patched(afterHeader, {0}), "a second header"},
      {"bytes after the end", appended({1, 2, 3}), "3 bytes follow the end record"},
      {"missing object",
       level([](LevelParts& p) { p.value = [](RecordWriter& w) { w.Reference(77); }; }),
       "reference to object 77, which the file never defines"},
      {"metadata not yet defined",
       level([](LevelParts& p) {
         p.value = [](RecordWriter& w) {
           w.bytes().push_back(1);  // ClassWithId of object 30 with metadata 31, defined nowhere before
           // Writes both ids as four bytes, lowest first, so 30 becomes 1e 00 00 00.
           for (int32_t v : {30, 31})
             for (int k = 0; k < 4; ++k) w.bytes().push_back(static_cast<uint8_t>(v >> (8 * k)));
         };
       }),
       "class metadata 31 is not defined before its use"},
      {"library not defined",
       level([](LevelParts& p) {
         p.value = [](RecordWriter& w) {
           static const ClassShape shape{"Mine", false, 55, {}};
           w.ClassRecord(30, shape);
         };
       }),
       "library 55 of class Mine is not defined"},
      {"object defined twice", level([](LevelParts& p) { p.value = [](RecordWriter& w) { w.String(21, "again"); }; }),
       "object id 21 is defined twice"},
      {"dictionary containing itself", level([](LevelParts& p) { p.value = [](RecordWriter& w) { w.Reference(8); }; }),
       "object 8 contains itself"},
      {"text longer than the file",
       level([](LevelParts& p) {
         p.value = [](RecordWriter& w) {
           // After the record type 6 and the id 30 comes the length, stored seven bits a byte with
           // the lowest first: 0x7f + (0x7f << 7) + (3 << 14) = 127 + 16256 + 49152 = 65535.
           for (uint8_t b : {6, 30, 0, 0, 0, 0xff, 0xff, 0x03}) w.bytes().push_back(b);
         };
       }),
       "a string of 65535 bytes runs past the end of the file"},
      {"array longer than the file",
       // 2^31-1 pairs declared: the reader reads the one there is, then meets
       // the end record where the next should be, without reserving room.
       level([](LevelParts& p) { p.pairCount = 0x7fffffff; }),
       "the end record comes before the object"},
      {"primitive array longer than the file",
       level([](LevelParts& p) {
         p.value = [](RecordWriter& w) { w.Reference(30); };
         p.more = [](RecordWriter& w) {
           w.ClassRecord(30, kFloats);
           w.Reference(31);
           w.Int32(1);
           w.Int32(1);
           // A primitive array record of type 15 with id 31 and the length ff ff ff 7f, lowest
           // byte first, which is 2147483647. At four bytes a value that would be about 8 GB, so
           // the length has to be checked against the remaining bytes before room is made.
           for (uint8_t b : {15, 31, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 11}) w.bytes().push_back(b);
         };
       }),
       "array of 2147483647 Single values runs past the end"},
      {"member count beyond the file",
       level([](LevelParts& p) {
         p.value = [](RecordWriter& w) {
           // The class name is one byte long, and the member count after it is ff ff ff 0f, lowest
           // byte first, 0x0fffffff or 268435455. The count must be refused before member names
           // are read or stored.
           for (uint8_t b : {4, 30, 0, 0, 0, 1, 0x58, 0xff, 0xff, 0xff, 0x0f}) w.bytes().push_back(b);
         };
       }),
       "member count 268435455 is more than the"},
      {"null run overrunning its array",
       level([](LevelParts& p) { p.pairs = [](RecordWriter& w) { w.NullRun(5); }; }),
       "5 nulls at element 0 overrun the array of 1"},
      {"null run outside an array",
       level([](LevelParts& p) { p.value = [](RecordWriter& w) { w.NullRun(3); }; }),
       "ObjectNullMultiple256 record outside an array"},
      {"end record inside an object", level([](LevelParts& p) { p.value = [](RecordWriter& w) { w.End(); }; }),
       "the end record comes before the object"},
      {"invalid UTF-8", level([](LevelParts& p) { p.value = [](RecordWriter& w) { w.String(30, "\xc3\x28"); }; }),
       "is not valid UTF-8"},
      {"a Double value",
       level([](LevelParts& p) { p.value = [](RecordWriter& w) { w.PrimitiveTyped(P::Double, 0); }; }),
       "instantiationData.k is a Double"},
      {"an unknown class as value",
       level([](LevelParts& p) {
         p.value = [](RecordWriter& w) {
           // The record itself is well formed, so the object stream parses. The refusal comes from
           // turning the object into a dictionary value, which is why the message has a field
           // path.
           static const ClassShape shape{"System.Version", true, 0, {}};
           w.ClassRecord(30, shape);
         };
       }),
       "instantiationData.k is an object of class System.Version"},
      {"pairs missing", level([](LevelParts& p) { p.pairs = [](RecordWriter& w) { w.Null(); }; }),
       "a key-value pair is null"},
      {"entries but HashSize 0", level([](LevelParts& p) { p.hashSize = 0; }), "1 KeyValuePairs but HashSize 0"},
      {"duplicate key",
       level([](LevelParts& p) {
         // The declared count must match the two pairs written below, or the stream would fail for
         // its length before the keys are compared.
         p.pairCount = 2;
         p.pairs = [](RecordWriter& w) {
           for (int32_t id : {11, 12}) {
             w.ClassRecord(id, kPairShape);
             // The second pair refers to text 22 instead of writing it again, since a second
             // definition would be refused as a duplicate id, a different error from the one
             // wanted here.
             if (id == 11) w.String(22, "k");
             else w.Reference(22);
             w.Null();
           }
         };
       }),
       "key \"k\" appears twice"},
      {"null key",
       level([](LevelParts& p) {
         p.pairs = [](RecordWriter& w) {
           w.ClassRecord(11, kPairShape);
           w.Null();
           w.Null();
         };
       }),
       "key is null"},
      {"records nested too deep",
       level([](LevelParts& p) {
         p.value = [](RecordWriter& w) {
           static const ClassShape shape{"Box", true, 0, {{"inner", MemberType::AnyObject()}}};
           // Each record stands in place as the "inner" value of the one before, so 80 are open at
           // once when the null is reached. The ids 100 to 179 are all different and clash with
           // none in the builder.
           for (int i = 0; i < 80; ++i) w.ClassRecord(100 + i, shape);
           w.Null();
         };
       }),
       "records nested deeper than 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error = ErrorOf(c.bytes);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the offset.
    EXPECT_EQ(error.rfind("offset ", 0), 0u) << error;
  }
}

TEST(NrbfReader, TextMustBeValidUtf8) {
  auto withText = [](std::string text) {
    LevelParts p;
    p.value = [text](RecordWriter& w) { w.String(30, text); };
    return OnePropLevel(p);
  };
  // Covers sequences of one to four bytes and the empty text. The last one puts a four-byte
  // character after sixteen ASCII bytes, so a check that handles ASCII in blocks must still find
  // the character that follows.
  for (const char* good : {"", "plain ascii longer than eight", "aé漢😀", "0123456789abcdef\xf0\x9f\x98\x80"})
    EXPECT_NO_THROW(ReadLevel(withText(good))) << good;
  // In order: an overlong form of "/", the surrogate U+D800, U+110000 just above the highest code
  // point, a character cut short, a lone continuation byte, a bad byte after exactly eight ASCII
  // ones, and a five-byte form.
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "abc\xe6\xbc", "\x80", "12345678\xff",
                          "\xf8\x88\x80\x80\x80"}) {
    std::string error = ErrorOf(withText(bad));
    EXPECT_NE(error.find("is not valid UTF-8"), std::string::npos) << error;
  }
}

TEST(NrbfReader, RootOfTheWrongTypeIsRefused) {
  // Stays empty if nothing is thrown, and then the search for "not a level" below fails the test.
  std::string error;
  try {
    ReadLevel(Fixture("offline-items.save"));
  } catch (const FormatError& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("not a level"), std::string::npos) << error;
  EXPECT_THROW(ReadInventory(Fixture("level-mixed.save")), FormatError);

  RecordWriter w;  // a stream whose root is a bare string
  w.Header(1);
  w.String(1, "hello");
  w.End();
  // A root that is neither a level nor a list must give a FormatError too, since ReadLevelFile has
  // to choose by the root.
  EXPECT_THROW(ReadLevelFile(w.bytes()), FormatError);
}

TEST(NrbfReader, DictionariesNestedTooDeepAreRefused) {
  LevelParts p;
  p.value = [](RecordWriter& w) { w.Reference(30); };
  p.more = [](RecordWriter& w) {
    // 150 dictionaries, each holding the next under "k".
    for (int i = 0; i < 150; ++i) {
      // Each dictionary takes three ids: itself, its pair array and its pair. The first uses 30,
      // 31 and 32 and its value refers to 33, the next dictionary; the last one, 477, holds a
      // null. They are linked by references, so records hardly nest and the limit of 64 open
      // records is not what stops the file. The comparer 9 and the key text 22 are the builder's,
      // shared by all of them.
      int32_t id = 30 + 3 * i;
      w.ClassRecord(id, kDictionary);
      w.Int32(1);
      w.Reference(9);
      w.Int32(3);
      w.Reference(id + 1);
      w.BinaryArray(id + 1, 1, MemberType::SystemClass(kPair));
      w.ClassRecord(id + 2, kPairShape);
      w.Reference(22);
      if (i + 1 < 150) w.Reference(id + 3);
      else w.Null();
    }
  };
  std::string error = ErrorOf(OnePropLevel(p));
  EXPECT_NE(error.find("dictionaries nested deeper than 100"), std::string::npos) << error;
}

// Under a memory limit, a count the bytes cannot back must give a format
// error, never an attempt to reserve for it (which ends the program).
TEST(NrbfReaderDeathTest, AClaimedCountReservesNothingTheFileCannotHold) {
  for (bool inventory : {false, true}) {
    SCOPED_TRACE(inventory ? "offline inventory" : "level");
    const Bytes bytes = testing::ListClaimingTwoBillionItems(inventory);
    // Confirms that the stream is tiny, so the count it claims cannot be backed by its bytes.
    ASSERT_LT(bytes.size(), 600u);
    // The statement runs in a child process, so the memory limit and the exit do not touch the
    // test program. Status 0 stands for a FormatError and 3 for a file that was accepted. The last
    // argument is a pattern matched against standard error, hence the escaped brackets.
    EXPECT_EXIT(
        {
          testing_hostile::LimitAddressSpace(256u << 20);
          try {
            if (inventory) (void)ReadInventory(bytes);
            else (void)ReadLevel(bytes);
          } catch (const FormatError& e) {
            // The death test sees only the exit status and standard error of the child, so the
            // message has to be printed there to be matched.
            std::fprintf(stderr, "%s\n", e.what());
            std::exit(0);
          }
          std::exit(3);
        },
        ::testing::ExitedWithCode(0), inventory ? "items\\[0\\] is null" : "props\\[0\\] is null");
  }
}

// A well-formed file that takes more memory to hold than there is gives a
// format error that says so, not an end of the program.
TEST(NrbfReaderDeathTest, AFileLargerThanMemoryCanHoldIsRefusedAsSuch) {
  SerializableLevel level;
  level.map = "Track";
  SerializableProp prop;
  prop.name = "Crate";
  prop.runtimeData.emplace();
  // The keys are all different, so the dictionary really grows to 100000 entries instead of
  // overwriting one.
  for (int i = 0; i < 100'000; ++i) prop.runtimeData->Set("key" + std::to_string(i), i);
  level.props.push_back(std::move(prop));
  // The file is written before the limit applies. Inside the child just the read has to manage
  // with little memory.
  const Bytes bytes = WriteLevel(level);
  EXPECT_EXIT(
      {
        testing_hostile::LimitAddressSpace(8u << 20);
        try {
          (void)ReadLevel(bytes);
        } catch (const FormatError& e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::exit(0);
        }
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "need more memory than there is");
}

// The tool, under a limit of mapped memory, says what is wrong with the file
// instead of ending on a failed allocation.
TEST(NrbfReader, TheToolRefusesAClaimedCountTheFileCannotHold) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("claimed-" + std::to_string(::getpid()) + ".save")).string();
  const Bytes bytes = testing::ListClaimingTwoBillionItems(false);
  // The stream is a temporary, closed at the end of this statement, so the tool sees the complete
  // file.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  testing::ToolRun run = testing::Tool("check '" + file + "'", 1u << 20);
  // The result already holds the status and the output, so the file can go before the checks.
  std::filesystem::remove(file);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(file + ": offset "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("props[0] is null"), std::string::npos) << run.output;
}

// ---------------------------------------------------------------------------
// Fuzzing: mutated copies of real files are read or refused, never crash,
// and whatever is accepted survives a write and a read
// ---------------------------------------------------------------------------

TEST(NrbfReaderFuzz, MutatedFilesAreReadOrRefusedCleanly) {
  std::vector<Bytes> seeds;
  for (const char* name : {"level-mixed.save", "level-mixed-untyped.save", "level-capacity-300.save",
                           "offline-items.save", "level-empty.save"})
    seeds.push_back(Fixture(name));
  // With a fixed seed the same 20000 files are made on each run, so a failure can be repeated.
  std::mt19937 random(20240607);
  // Values at the edges of signed and unsigned bytes, and small numbers such as 6, 15 and 16 that
  // the tests above use as record types. They reach other branches of the reader more often than
  // random bytes would.
  const uint8_t interesting[] = {0, 1, 0x7f, 0x80, 0xff, 6, 9, 10, 13, 14, 15, 16};
  int accepted = 0;
  for (int iteration = 0; iteration < 20000; ++iteration) {
    // A copy, so the seeds stay unchanged for later iterations.
    Bytes b = seeds[random() % seeds.size()];
    int mutations = 1 + static_cast<int>(random() % 4);
    // Erasing can empty the file, and random() % b.size() would then divide by zero, so emptiness
    // is checked before each mutation.
    for (int m = 0; m < mutations && !b.empty(); ++m) {
      size_t at = random() % b.size();
      switch (random() % 5) {
        case 0: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 1: b[at] = interesting[random() % sizeof interesting]; break;
        case 2: b.erase(b.begin() + static_cast<long>(at)); break;
        // Inserting shifts what follows by one byte, as erasing does, so later lengths and ids are
        // read from the wrong place.
        case 3: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
        case 4: {  // copy a chunk over another place, as a splice would
          size_t from = random() % b.size();
          // The length is at most 15 and is cut to what remains after both positions, so neither
          // range runs past the end. With 100 bytes, from 95, at 50 and a draw of 12, n is min(12,
          // min(5, 50)) = 5.
          size_t n = std::min<size_t>(random() % 16, std::min(b.size() - from, b.size() - at));
          std::copy(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n),
                    b.begin() + static_cast<long>(at));
          break;
        }
      }
    }
    try {
      // A FormatError is the one accepted way to refuse a file; another exception leaves the loop
      // and fails the test. The write and second read below are inside the same try.
      LevelFileContent content = ReadLevelFile(b);
      ++accepted;
      // The alternative held by the content decides which writer and reader make the second trip.
      if (auto* level = std::get_if<SerializableLevel>(&content))
        ASSERT_EQ(Exact(ReadLevel(WriteLevel(*level))), Exact(*level));
      else
        ASSERT_EQ(Exact(ReadInventory(WriteInventory(std::get<InventoryList>(content)))), Exact(std::get<InventoryList>(content)));
    } catch (const FormatError&) {
    }
  }
  // Some mutations (a changed float, a changed letter) leave a valid file.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace levels
