// Binding of level and inventory records to the record stream.
//
//   type names | schema of classes written without member types | Binder (read) |
//   value check and GraphWriter (write) | public functions
#include "levels/LevelFile.h"

#include <fmt/format.h>

#include <bit>
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <new>

namespace levels {

using platform::core::FloatList;
using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::VariantType;
using nrbf::BinaryType;
using nrbf::ClassMetadata;
using nrbf::FormatError;
using nrbf::MemberType;
using nrbf::Object;
using nrbf::PrimitiveType;
using nrbf::Value;

namespace {

// ---------------------------------------------------------------------------
// Type names: written in full, compared in canonical form
// ---------------------------------------------------------------------------

constexpr std::string_view kCoreLibrary = "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";

std::string Qualified(std::string_view type, std::string_view library) {
  return fmt::format("[{}, {}]", type, library);
}

// These written names are built at start-up and used by the shape constants further down.
// Constants of one source file are initialised from top to bottom, so the names must stay above
// the shapes; moved below them, the shapes would copy strings not yet built.
const std::string kPropListName =
    fmt::format("System.Collections.Generic.List`1[{}]", Qualified("SerializableProp", kLibraryName));
const std::string kDictionaryName = fmt::format("System.Collections.Generic.Dictionary`2[{},{}]",
                                                Qualified("System.String", kCoreLibrary),
                                                Qualified("System.Object", kCoreLibrary));
const std::string kComparerName = fmt::format("System.Collections.Generic.GenericEqualityComparer`1[{}]",
                                              Qualified("System.String", kCoreLibrary));
const std::string kPairName = fmt::format("System.Collections.Generic.KeyValuePair`2[{},{}]",
                                          Qualified("System.String", kCoreLibrary),
                                          Qualified("System.Object", kCoreLibrary));
const std::string kFloatListName =
    fmt::format("System.Collections.Generic.List`1[{}]", Qualified("System.Single", kCoreLibrary));
const std::string kItemListName =
    fmt::format("System.Collections.Generic.List`1[{}]", Qualified("Backend.InventoryItem", kLibraryName));
const std::string kNullableIntName = fmt::format("System.Nullable`1[{}]", Qualified("System.Int32", kCoreLibrary));

// Canonical forms, in which the type arguments carry no library: the written
// "List`1[[System.Single, mscorlib, ...]]" is matched here as "List`1[[System.Single]]". The
// binder compares them with an object's canonicalName and KnownMember with the result of
// CanonicalTypeName, so a written name such as kPropListName would not match in their place. The
// four names without type arguments also serve as written names in the shapes.
constexpr std::string_view kLevel = "SerializableLevel";
constexpr std::string_view kProp = "SerializableProp";
constexpr std::string_view kVector3 = "SerializableVector3";
constexpr std::string_view kQuaternion = "SerializableQuaternion";
constexpr std::string_view kItem = "Backend.InventoryItem";
constexpr std::string_view kPropList = "System.Collections.Generic.List`1[[SerializableProp]]";
constexpr std::string_view kItemList = "System.Collections.Generic.List`1[[Backend.InventoryItem]]";
constexpr std::string_view kFloatList = "System.Collections.Generic.List`1[[System.Single]]";
constexpr std::string_view kDictionary = "System.Collections.Generic.Dictionary`2[[System.String],[System.Object]]";
constexpr std::string_view kPair = "System.Collections.Generic.KeyValuePair`2[[System.String],[System.Object]]";
constexpr std::string_view kNullableInt = "System.Nullable`1[[System.Int32]]";

// Comparers that compare keys ordinally, as the game's dictionaries do.
bool IsOrdinalStringComparer(std::string_view canonical) {
  // The first name is the canonical form of kComparerName, the comparer GraphWriter puts in its
  // dictionaries, so it has to stay accepted for written files to read back. An object that is no
  // class arrives here with an empty name and is refused.
  return canonical == "System.Collections.Generic.GenericEqualityComparer`1[[System.String]]" ||
         canonical == "System.Collections.Generic.NonRandomizedStringEqualityComparer" ||
         canonical == "System.Collections.Generic.NonRandomizedStringEqualityComparer+OrdinalComparer";
}

// Boxed primitives some writers emit as a class with one member "m_value".
std::optional<PrimitiveType> BoxedPrimitive(std::string_view canonical) {
  // The types listed here must also be handled by PrimitiveVariant: Dynamic dereferences that
  // function's result without a test once the inner value has the type returned here. A type added
  // here alone would make it dereference an empty optional.
  if (canonical == "System.Int32") return PrimitiveType::Int32;
  if (canonical == "System.Single") return PrimitiveType::Single;
  if (canonical == "System.Boolean") return PrimitiveType::Boolean;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Member types of the classes, for records written without them
// ---------------------------------------------------------------------------

std::optional<nrbf::MemberSchema> KnownMember(std::string_view className, std::string_view member) {
  using S = nrbf::MemberSchema;
  // Says that the member's value is a record of its own, such as a text, a class, an array, a
  // reference or null, as opposed to a bare primitive. The primitive type beside the false flag is
  // just a filler.
  const S record{false, PrimitiveType::Null};
  auto prim = [](PrimitiveType t) { return S{true, t}; };
  // Class names in a file carry library versions and the like, so the name is reduced to canonical
  // form before it is compared with the constants.
  std::string name = nrbf::CanonicalTypeName(className);
  auto among = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (n == member) return true;
    return false;
  };
  // Each test below falls through when the member is not one it knows, so an unexpected member of
  // a known class, such as "w" on a SerializableVector3, ends at the nullopt on the last line and
  // gets no guessed type.
  if (name == kLevel && among({"map", "props"})) return record;
  if (name == kProp) {
    if (member == "uniqueId") return prim(PrimitiveType::Single);
    if (member == "isKinematic") return prim(PrimitiveType::Boolean);
    if (among({"name", "position", "rotation", "instantiationData", "runtimeData"})) return record;
  }
  if ((name == kVector3 && among({"x", "y", "z"})) || (name == kQuaternion && among({"x", "y", "z", "w"})))
    return prim(PrimitiveType::Single);
  // Matches a list of whatever element type, since the three members have the same names and kinds
  // in all of them. Whether "_items" holds objects or raw floats is told by the array record it
  // leads to.
  if (name.starts_with("System.Collections.Generic.List`1[")) {
    if (member == "_items") return record;
    if (among({"_size", "_version"})) return prim(PrimitiveType::Int32);
  }
  if (name == kDictionary) {
    if (among({"Version", "HashSize"})) return prim(PrimitiveType::Int32);
    if (among({"Comparer", "KeyValuePairs"})) return record;
  }
  if (name == kPair && among({"key", "value"})) return record;
  if (name == kItem) {
    // UnitPrice is the one bare primitive of an item. RemainingUses counts as a record because it
    // may be null, a boxed number or a nullable object; Uses sorts these out.
    if (member == "UnitPrice") return prim(PrimitiveType::UInt32);
    if (among({"ItemId", "ItemInstanceId", "ItemClass", "RemainingUses", "UnitCurrency", "DisplayName"}))
      return record;
  }
  if (name == kNullableInt) {
    if (member == "hasValue") return prim(PrimitiveType::Boolean);
    if (member == "value") return prim(PrimitiveType::Int32);
  }
  // Covers the boxed classes: "m_value" of System.Single is a Single, that of System.Boolean a
  // Boolean.
  if (auto boxed = BoxedPrimitive(name); boxed && member == "m_value") return prim(*boxed);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Binder: a parsed graph to records
// ---------------------------------------------------------------------------

class Binder {
 public:
  // The binder keeps a reference to the graph, which must outlive it. There is one open flag for
  // each object of the graph. The budget is counted in bytes: a file of 100,000 bytes may expand
  // by 16 * 100,000 + 1,048,576 = 2,648,576 bytes before Charge refuses it.
  explicit Binder(const nrbf::Graph& graph)
      : graph_(graph),
        open_(graph.objectCount(), false),
        // Objects may be shared, so one object can be copied to several places;
        // this caps what copies may add beyond what the file itself holds.
        budget_(16 * graph.fileSize() + (1u << 20)) {}

  // Checks the root's class first, then follows map and props down the graph, copying as it goes.
  // A null map is refused, while an empty one is accepted, which matches the writer: it stores an
  // empty map as a text and not as null.
  SerializableLevel Level() {
    const Object& root = graph_.Root();
    if (Canonical(root) != kLevel)
      Fail(root.offset, fmt::format("the file holds {}, not a level", Describe(root)));
    SerializableLevel level;
    level.map = Text(Member(root, "map"), "SerializableLevel.map", false);
    const Object& list = Class(Member(root, "props"), "SerializableLevel.props", kPropList);
    auto items = ListItems(list, "props");
    level.props.reserve(items.size());
    // The index is passed on for error messages only, where it appears as "props[3]".
    for (size_t i = 0; i < items.size(); ++i) level.props.push_back(Prop(*items[i], i));
    return level;
  }

  // In an inventory file the list itself is the root object, so there is no enclosing record to
  // open as there is for a level.
  InventoryList Inventory() {
    const Object& root = graph_.Root();
    if (Canonical(root) != kItemList)
      Fail(root.offset, fmt::format("the file holds {}, not an inventory list", Describe(root)));
    auto items = ListItems(root, "items");
    InventoryList list;
    list.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) list.push_back(Item(*items[i], i));
    return list;
  }

  // Chooses by the root's class alone. Level and Inventory repeat the root check, which lets each
  // of them be called directly as well.
  LevelFileContent Any() {
    std::string root = Canonical(graph_.Root());
    if (root == kLevel) return Level();
    if (root == kItemList) return Inventory();
    Fail(graph_.Root().offset,
         fmt::format("the file holds {}, which is neither a level nor an offline inventory", Describe(graph_.Root())));
  }

 private:
  // Being noreturn, it may end a function that returns a value, as in Dynamic and Uses, and code
  // after a failed check can rely on the checked condition.
  [[noreturn]] static void Fail(size_t offset, const std::string& message) { throw FormatError(offset, message); }

  void Charge(size_t amount, size_t offset) {
    // The comparison comes before the subtraction because the budget is unsigned: subtracting too
    // much would wrap round to a huge remainder and switch the cap off.
    if (amount > budget_) Fail(offset, "shared objects expand beyond what a level can hold");
    budget_ -= amount;
  }

  static const std::string& Canonical(const Object& object) {
    // Objects that are not classes share one empty name, kept static so that a reference to it can
    // be returned. It equals none of the class constants, so texts and arrays fail the class
    // checks without a separate test of their kind.
    static const std::string kNone;
    return object.kind == Object::Kind::Class ? object.meta->canonicalName : kNone;
  }

  std::string Describe(const Object& object) {
    switch (object.kind) {
      case Object::Kind::Class: return fmt::format("an object of class {}", object.meta->name);
      case Object::Kind::String: return "a text";
      case Object::Kind::Array: return "an array";
      case Object::Kind::PrimitiveArray:
        return fmt::format("an array of {}", nrbf::PrimitiveTypeName(object.primitiveType));
    }
    return "an object";
  }

  std::string Describe(const Value& value) {
    switch (value.kind) {
      case Value::Kind::Null: return "null";
      case Value::Kind::Primitive: return fmt::format("a {}", nrbf::PrimitiveTypeName(value.primitive));
      case Value::Kind::Object: return Describe(*graph_.Find(value.objectId));
    }
    return "a value";
  }

  const Value& Member(const Object& object, std::string_view name) {
    // Tells a missing member from one holding null: the first is an error here, the second is
    // returned and left to the caller, since some members may be null. Dictionary looks up
    // KeyValuePairs without this helper because that member may be missing.
    const Value* v = object.Member(name);
    if (!v) Fail(object.offset, fmt::format("{} has no member {}", object.meta->name, name));
    return *v;
  }

  // Marks an object as being read, so that one containing itself is refused
  // instead of recursing for ever.
  class Open {
   public:
    // The flag is set for the lifetime of this guard, so it marks the objects on the current path
    // from the root and not those merely seen before. Two dictionary values that refer to one
    // inner dictionary are fine, as the first read closes it before the second opens it. A
    // dictionary reached again from inside itself finds its flag set and is refused.
    Open(Binder& binder, const Object& object) : binder_(binder), index_(binder.graph_.IndexOf(object)) {
      if (binder_.open_[index_])
        Fail(object.offset, fmt::format("object {} contains itself", object.id));
      binder_.open_[index_] = true;
    }
    // Runs when an error unwinds the stack too. A guard whose constructor threw is not destroyed,
    // so the flag stays with the outer guard that set it.
    ~Open() { binder_.open_[index_] = false; }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    Binder& binder_;
    size_t index_;
  };

  const Object* Deref(const Value& value) {
    // Yields nullptr for null and for primitives, which lets callers test for the wrong kind of
    // value and for null in one condition.
    return value.kind == Value::Kind::Object ? graph_.Find(value.objectId) : nullptr;
  }

  // The text of a non-null string value, as kept in the graph.
  const std::string& TextRef(const Value& value, std::string_view what) {
    // Null gets its own message here, ahead of the general type check below.
    if (value.IsNull()) Fail(value.offset, fmt::format("{} is null", what));
    const Object* object = Deref(value);
    if (!object || object->kind != Object::Kind::String)
      Fail(value.offset, fmt::format("{} should be a text but is {}", what, Describe(value)));
    // Charged at each use and not once per object: a text of 1,000 bytes referred to by 500 props
    // costs 500,000, since the records hold 500 copies of it.
    Charge(object->text.size(), value.offset);
    return object->text;
  }

  std::string Text(const Value& value, std::string_view what, bool nullable) {
    // Null and empty text both become an empty string in the record. OptionalText undoes this when
    // writing by storing empty text as null.
    if (value.IsNull() && nullable) return {};
    return TextRef(value, what);
  }

  const Object& Class(const Value& value, std::string_view what, std::string_view canonical) {
    const Object* object = Deref(value);
    // Null, primitives and objects of other classes all end here, so callers get an object of
    // exactly the class they asked for and need no null test.
    if (!object || Canonical(*object) != canonical)
      Fail(value.offset, fmt::format("{} should be {} but is {}", what, canonical, Describe(value)));
    return *object;
  }

  float Single(const Object& object, std::string_view member, std::string_view what) {
    const Value& v = Member(object, member);
    if (!v.IsPrimitive(PrimitiveType::Single))
      Fail(v.offset, fmt::format("{}.{} should be a Single but is {}", what, member, Describe(v)));
    return v.AsSingle();
  }

  int32_t Int32(const Object& object, std::string_view member) {
    const Value& v = Member(object, member);
    if (!v.IsPrimitive(PrimitiveType::Int32))
      Fail(v.offset, fmt::format("{}.{} should be an Int32 but is {}", object.meta->name, member, Describe(v)));
    return v.AsInt32();
  }

  // The first _size elements of a list's _items, none of them null.
  std::vector<const Value*> ListItems(const Object& list, std::string_view what) {
    // The elements are walked as pairs of index and value, where a gap in the indexes stands for a
    // null. The pointers returned lead into the graph and are valid as long as it is.
    const Value& itemsValue = Member(list, "_items");
    const Object* items = Deref(itemsValue);
    if (!items || items->kind != Object::Kind::Array)
      Fail(itemsValue.offset, fmt::format("{} should be an array of objects but is {}", what, Describe(itemsValue)));
    int32_t size = Int32(list, "_size");
    // The array may be longer than the list, since a list keeps spare capacity: a size of 3 in an
    // array of 4 is normal, and what lies past the size is ignored. The reverse, size 5 in an
    // array of 4, is refused.
    if (size < 0 || size > items->length)
      Fail(list.offset, fmt::format("{} has size {} but room for {}", what, size, items->length));
    // The claimed size is only a number in the file: reserve for what the
    // elements present can fill, never for the claim.
    std::vector<const Value*> out;
    out.reserve(std::min(static_cast<size_t>(size), items->elements.size()));
    for (const auto& [index, value] : items->elements) {
      if (index >= size) break;
      // Catches a null in the middle. With size 3 and elements at 0 and 2, one value has been
      // collected when index 2 comes up, so the error names element 1.
      if (index != static_cast<int32_t>(out.size()))
        Fail(items->offset, fmt::format("{}[{}] is null", what, out.size()));
      out.push_back(&value);
    }
    // Catches nulls at the end, where the loop ran out of elements: with size 3 and elements at 0
    // and 1, two were collected and element 2 is reported.
    if (out.size() != static_cast<size_t>(size))
      Fail(items->offset, fmt::format("{}[{}] is null", what, out.size()));
    return out;
  }

  // A prop listed twice is read and charged twice, giving two separate records. The charge covers
  // the fixed size of the record; texts and dictionaries are charged where they are read.
  SerializableProp Prop(const Value& value, size_t index) {
    std::string what = fmt::format("props[{}]", index);
    const Object& object = Class(value, what, kProp);
    Open open(*this, object);
    Charge(sizeof(SerializableProp), value.offset);
    SerializableProp prop;
    prop.name = Text(Member(object, "name"), what + ".name", false);
    prop.uniqueId = Single(object, "uniqueId", what);
    // Position and rotation need no Open guard, because only Singles are read from them and so
    // nothing can lead back.
    const Object& position = Class(Member(object, "position"), what + ".position", kVector3);
    prop.position = {Single(position, "x", kVector3), Single(position, "y", kVector3), Single(position, "z", kVector3)};
    const Object& rotation = Class(Member(object, "rotation"), what + ".rotation", kQuaternion);
    prop.rotation = {Single(rotation, "x", kQuaternion), Single(rotation, "y", kQuaternion),
                     Single(rotation, "z", kQuaternion), Single(rotation, "w", kQuaternion)};
    const Value& kinematic = Member(object, "isKinematic");
    if (!kinematic.IsPrimitive(PrimitiveType::Boolean))
      Fail(kinematic.offset, fmt::format("{}.isKinematic should be a Boolean but is {}", what, Describe(kinematic)));
    prop.isKinematic = kinematic.AsBoolean();
    prop.instantiationData = OptionalDictionary(Member(object, "instantiationData"), what + ".instantiationData");
    prop.runtimeData = OptionalDictionary(Member(object, "runtimeData"), what + ".runtimeData");
    return prop;
  }

  std::optional<VariantDict> OptionalDictionary(const Value& value, const std::string& what) {
    // Keeps null apart from an empty dictionary: null becomes an absent value and an empty
    // dictionary a present one. The writer makes the same distinction, so both survive a round
    // trip.
    if (value.IsNull()) return std::nullopt;
    return Dictionary(Class(value, what, kDictionary), what, 1);
  }

  VariantDict Dictionary(const Object& object, const std::string& what, int depth) {
    // A prop's own dictionaries have depth 1 and Dynamic adds one for each level inside. Depth
    // equal to kMaxDictionaryNesting is still accepted, and CheckDictionary counts the same way,
    // so the two must be changed together. The limit also bounds the recursion between Dictionary
    // and Dynamic.
    if (depth > kMaxDictionaryNesting)
      Fail(object.offset, fmt::format("{}: dictionaries nested deeper than {}", what, kMaxDictionaryNesting));
    Open open(*this, object);
    // The result is dropped on purpose: the call checks that the member is there and is an Int32,
    // while its value has no use here.
    Int32(object, "Version");
    int32_t hashSize = Int32(object, "HashSize");
    if (hashSize < 0) Fail(object.offset, fmt::format("{}: negative HashSize {}", what, hashSize));
    const Value& comparer = Member(object, "Comparer");
    // A null comparer is accepted. A comparer of another class is refused, since it could treat as
    // equal two keys that the records keep apart.
    if (!comparer.IsNull()) {
      const Object* c = Deref(comparer);
      if (!c || !IsOrdinalStringComparer(Canonical(*c)))
        Fail(comparer.offset, fmt::format("{}: the key comparer {} is not the ordinal text comparer", what,
                                          Describe(comparer)));
    }
    VariantDict dict;
    const Value* pairsValue = object.Member("KeyValuePairs");
    // A dictionary without entries may lack the member altogether, as in kEmptyDictionaryShape, or
    // hold null. Either is valid only with a HashSize of 0; otherwise the two members contradict
    // each other.
    if (!pairsValue || pairsValue->IsNull()) {
      if (hashSize != 0) Fail(object.offset, fmt::format("{}: HashSize {} but no KeyValuePairs", what, hashSize));
      return dict;
    }
    const Object* pairs = Deref(*pairsValue);
    if (!pairs || pairs->kind != Object::Kind::Array)
      Fail(pairsValue->offset, fmt::format("{}: KeyValuePairs should be an array but is {}", what, Describe(*pairsValue)));
    // The opposite contradiction: entries are present although the dictionary claims no capacity.
    // Beyond this test the HashSize has no effect on the result, so 3 and 300 read alike.
    if (hashSize == 0 && pairs->length > 0)
      Fail(object.offset, fmt::format("{}: {} KeyValuePairs but HashSize 0", what, pairs->length));
    // Nulls take no place among the elements, so fewer elements than the array's length means that
    // some pair is null.
    if (pairs->elements.size() != static_cast<size_t>(pairs->length))
      Fail(pairs->offset, fmt::format("{}: a key-value pair is null", what));
    // Keys are checked for repeats as they come, by the dictionary's own
    // lookup (indexed once the dictionary is large).
    for (const auto& [index, pairValue] : pairs->elements) {
      const Object& pair = Class(pairValue, what + " entry", kPair);
      const std::string& key = TextRef(Member(pair, "key"), what + " key");
      // Tested before the value is read, so a repeated key is refused without first expanding what
      // may be a large value, and Set below does not meet an existing key.
      if (dict.Contains(key)) Fail(pair.offset, fmt::format("{}: key \"{}\" appears twice", what, key));
      Charge(sizeof(VariantDict::Entry), pair.offset);
      std::string path = fmt::format("{}.{}", what, key);
      Variant v = Dynamic(Member(pair, "value"), path, depth);
      dict.Set(key, std::move(v));
    }
    return dict;
  }

  // Turns one dictionary value into a Variant, recursing through Dictionary for nested ones. The
  // depth passed in is that of the dictionary holding the value. Unsupported cases break out of
  // the switch and meet at the single error at the end.
  Variant Dynamic(const Value& value, const std::string& what, int depth) {
    switch (value.kind) {
      case Value::Kind::Null: return Variant();
      case Value::Kind::Primitive:
        if (auto v = PrimitiveVariant(value)) return *v;
        break;
      case Value::Kind::Object: {
        const Object& object = *graph_.Find(value.objectId);
        if (object.kind == Object::Kind::String) return Variant(Text(value, what, false));
        const std::string& name = Canonical(object);
        if (name == kDictionary) return Variant(Dictionary(object, what, depth + 1));
        if (name == kFloatList) return Variant(Floats(object, what));
        if (auto boxed = BoxedPrimitive(name)) {
          const Value& inner = Member(object, "m_value");
          // An inner value whose type differs from its box, such as a System.Int32 holding a
          // Single, is not converted but falls through to the error. The dereference relies on
          // PrimitiveVariant knowing each type BoxedPrimitive returns.
          if (inner.IsPrimitive(*boxed)) return *PrimitiveVariant(inner);
        }
        break;
      }
    }
    Fail(value.offset, fmt::format("{} is {}; a level value is an Int32, Single, Boolean, text, dictionary, "
                                   "list of Single or null",
                                   what, Describe(value)));
  }

  static std::optional<Variant> PrimitiveVariant(const Value& value) {
    switch (value.primitive) {
      case PrimitiveType::Int32: return Variant(value.AsInt32());
      case PrimitiveType::Single: return Variant(value.AsSingle());
      case PrimitiveType::Boolean: return Variant(value.AsBoolean());
      // Other primitives, a UInt32 for example, have no counterpart among the level values. The
      // empty result makes Dynamic report them instead of narrowing them.
      default: return std::nullopt;
    }
  }

  FloatList Floats(const Object& list, const std::string& what) {
    Open open(*this, list);
    const Value& itemsValue = Member(list, "_items");
    const Object* items = Deref(itemsValue);
    // A list of Single keeps its elements as packed bytes in a primitive array, unlike the object
    // arrays that ListItems reads, hence the separate path.
    if (!items || items->kind != Object::Kind::PrimitiveArray || items->primitiveType != PrimitiveType::Single)
      Fail(itemsValue.offset, fmt::format("{}: _items should be an array of Single but is {}", what, Describe(itemsValue)));
    int32_t size = Int32(list, "_size");
    if (size < 0 || size > items->length)
      Fail(list.offset, fmt::format("{}: list size {} but room for {}", what, size, items->length));
    // Charged before the list is allocated, so that the cap applies to the allocation as well.
    // Size is known not to be negative here, which makes the cast exact.
    Charge(static_cast<size_t>(size) * sizeof(float), list.offset);
    FloatList out(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
      uint32_t bits = 0;
      // Puts the four bytes together with the lowest first, whatever the byte order of the
      // machine: 00 00 80 3F gives 0x3F800000, which is 1.0. The bits are copied unchanged, so NaN
      // and negative zero keep their form.
      for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(items->raw[i * 4 + k]) << (8 * k);
      out[i] = std::bit_cast<float>(bits);
    }
    return out;
  }

  platform::backend::ItemInstance Item(const Value& value, size_t index) {
    std::string what = fmt::format("items[{}]", index);
    const Object& object = Class(value, what, kItem);
    Charge(sizeof(platform::backend::ItemInstance), value.offset);
    platform::backend::ItemInstance item;
    // All the texts of an item may be null and then read as empty, unlike a prop's name, for which
    // null is an error.
    item.ItemId = Text(Member(object, "ItemId"), what + ".ItemId", true);
    item.ItemInstanceId = Text(Member(object, "ItemInstanceId"), what + ".ItemInstanceId", true);
    item.ItemClass = Text(Member(object, "ItemClass"), what + ".ItemClass", true);
    item.RemainingUses = Uses(Member(object, "RemainingUses"), what + ".RemainingUses");
    const Value& price = Member(object, "UnitPrice");
    if (!price.IsPrimitive(PrimitiveType::UInt32))
      Fail(price.offset, fmt::format("{}.UnitPrice should be a UInt32 but is {}", what, Describe(price)));
    item.UnitPrice = price.AsUInt32();
    item.UnitCurrency = Text(Member(object, "UnitCurrency"), what + ".UnitCurrency", true);
    item.DisplayName = Text(Member(object, "DisplayName"), what + ".DisplayName", true);
    return item;
  }

  // The count may be stored as null, as a plain Int32, as a boxed System.Int32 or as a nullable
  // object with its two members. No value means that no count is recorded, which differs from a
  // count of 0.
  std::optional<int32_t> Uses(const Value& value, const std::string& what) {
    if (value.IsNull()) return std::nullopt;
    if (value.IsPrimitive(PrimitiveType::Int32)) return value.AsInt32();
    if (const Object* object = Deref(value)) {
      const std::string& name = Canonical(*object);
      if (name == "System.Int32") {
        const Value& inner = Member(*object, "m_value");
        if (inner.IsPrimitive(PrimitiveType::Int32)) return inner.AsInt32();
      } else if (name == kNullableInt) {
        const Value& has = Member(*object, "hasValue");
        const Value& inner = Member(*object, "value");
        // Both members must have the right type, even when hasValue is false and the number is
        // ignored. With hasValue true and value 5 the result is 5; with hasValue false it is
        // empty.
        if (has.IsPrimitive(PrimitiveType::Boolean) && inner.IsPrimitive(PrimitiveType::Int32))
          return has.AsBoolean() ? std::optional<int32_t>(inner.AsInt32()) : std::nullopt;
      }
    }
    Fail(value.offset, fmt::format("{} should be an Int32 or null but is {}", what, Describe(value)));
  }

  const nrbf::Graph& graph_;
  std::vector<bool> open_;
  size_t budget_;
};

// ---------------------------------------------------------------------------
// Writing: first a check of every value, then the records breadth first, in
// the order the standard serializer writes them
// ---------------------------------------------------------------------------

void CheckDictionary(const VariantDict& dict, const std::string& what, int depth) {
  // Runs over the whole tree before a byte is written, with the reader's depth count, so a level
  // that passes is not refused for its nesting when read back. A problem surfaces as
  // invalid_argument, because here the caller's data is at fault and not a file.
  if (depth > kMaxDictionaryNesting)
    throw std::invalid_argument(fmt::format("{}: dictionaries nested deeper than {}", what, kMaxDictionaryNesting));
  for (const auto& [key, value] : dict) {
    switch (value.type()) {
      case VariantType::Null:
      case VariantType::Bool:
      case VariantType::Int:
      case VariantType::Float:
      case VariantType::String:
      case VariantType::FloatList: break;
      case VariantType::Dict: CheckDictionary(value.Get<VariantDict>(), what + "." + key, depth + 1); break;
      // The types let through above must match those that DynamicValue writes. One allowed only
      // here would reach its empty default case and leave a pair without its value.
      default:
        throw std::invalid_argument(fmt::format(
            "{}.{}: a {} value cannot be saved in a level (int, float, bool, string, dictionary, float list or null)",
            what, key, value.typeName()));
    }
  }
}

// Bucket count the standard dictionary reaches after `count` insertions; it
// is only a capacity, but readers expect a prime of that size.
int32_t HashSizeFor(size_t count) {
  // Must stay in ascending order: prime() takes the first entry that is large enough.
  static constexpr int32_t kPrimes[] = {
      3,      7,      11,     17,     23,     29,      37,      47,      59,      71,      89,      107,
      131,    163,    197,    239,    293,    353,     431,     521,     631,     761,     919,     1103,
      1327,   1597,   1931,   2333,   2801,   3371,    4049,    4861,    5839,    7013,    8419,    10103,
      12143,  14591,  17519,  21023,  25229,  30293,   36353,   43627,   52361,   62851,   75431,   90523,
      108631, 130363, 156437, 187751, 225307, 270371,  324449,  389357,  467237,  560689,  672827,  807403,
      968897, 1162687, 1395263, 1674319, 2009191, 2411033, 2893249, 3471899, 4166287, 4999559, 5999471, 7199369};
  // Trial division by odd numbers up to the square root. The 64-bit type keeps d * d from
  // overflowing for candidates near the Int32 limit.
  auto isPrime = [](int64_t n) {
    if (n % 2 == 0) return n == 2;
    for (int64_t d = 3; d * d <= n; d += 2)
      if (n % d == 0) return false;
    return true;
  };
  auto prime = [&](int64_t min) -> int64_t {
    for (int32_t p : kPrimes)
      if (p >= min) return p;
    // Reached past the end of the table. Setting the lowest bit starts at an odd number, and steps
    // of 2 then skip the even ones. The second condition passes over primes that are one more than
    // a multiple of 101, as the standard hash table does.
    for (int64_t n = min | 1; n < INT32_MAX; n += 2)
      if (isPrime(n) && (n - 1) % 101 != 0) return n;
    return min;
  };
  // Repeats the growth step by step, because the result depends on the path: each time the table
  // is full it moves to the first prime not below twice its size, giving 3, 7, 17, 37, 89, 197. So
  // 3 entries give 3, 4 give 7 and 100 give 197, although 107 is the nearest prime in the table.
  int64_t size = 3;
  while (static_cast<int64_t>(count) > size) size = prime(2 * size);
  return static_cast<int32_t>(size);
}

// The classes as written, members in file order.
nrbf::ClassShape Shape(std::string name, bool system, std::vector<std::pair<std::string, MemberType>> m) {
  // The third field is the library id: 0 for system classes, 2 for the game's own. The 2 has to
  // agree with the id that GraphWriter::Begin gives the library record.
  return {std::move(name), system, system ? 0 : 2, std::move(m)};
}

// A record's values follow its header without names, so the order of members in each shape is a
// contract with the code that writes them. Reordering here without changing GraphWriter would
// store values under the wrong members.
const nrbf::ClassShape kLevelShape =
    Shape(std::string(kLevel), false, {{"map", MemberType::Text()}, {"props", MemberType::SystemClass(kPropListName)}});
const nrbf::ClassShape kPropListShape =
    Shape(kPropListName, true,
          {{"_items", MemberType::Class("SerializableProp[]", 2)},
           {"_size", MemberType::Of(PrimitiveType::Int32)},
           {"_version", MemberType::Of(PrimitiveType::Int32)}});
// Position and rotation are written in place as nested records, while the two dictionaries are
// references or null.
const nrbf::ClassShape kPropShape =
    Shape(std::string(kProp), false,
          {{"name", MemberType::Text()},
           {"uniqueId", MemberType::Of(PrimitiveType::Single)},
           {"position", MemberType::Class(std::string(kVector3), 2)},
           {"rotation", MemberType::Class(std::string(kQuaternion), 2)},
           {"isKinematic", MemberType::Of(PrimitiveType::Boolean)},
           {"instantiationData", MemberType::SystemClass(kDictionaryName)},
           {"runtimeData", MemberType::SystemClass(kDictionaryName)}});
const nrbf::ClassShape kVector3Shape =
    Shape(std::string(kVector3), false,
          {{"x", MemberType::Of(PrimitiveType::Single)},
           {"y", MemberType::Of(PrimitiveType::Single)},
           {"z", MemberType::Of(PrimitiveType::Single)}});
const nrbf::ClassShape kQuaternionShape =
    Shape(std::string(kQuaternion), false,
          {{"x", MemberType::Of(PrimitiveType::Single)},
           {"y", MemberType::Of(PrimitiveType::Single)},
           {"z", MemberType::Of(PrimitiveType::Single)},
           {"w", MemberType::Of(PrimitiveType::Single)}});
// Used for dictionaries with no entries, which leave out KeyValuePairs altogether. It has the same
// class name as the full shape below, and the Dictionary task picks between them.
const nrbf::ClassShape kEmptyDictionaryShape =
    Shape(kDictionaryName, true,
          {{"Version", MemberType::Of(PrimitiveType::Int32)},
           {"Comparer", MemberType::SystemClass(kComparerName)},
           {"HashSize", MemberType::Of(PrimitiveType::Int32)}});
const nrbf::ClassShape kDictionaryShape =
    Shape(kDictionaryName, true,
          {{"Version", MemberType::Of(PrimitiveType::Int32)},
           {"Comparer", MemberType::SystemClass(kComparerName)},
           {"HashSize", MemberType::Of(PrimitiveType::Int32)},
           {"KeyValuePairs", MemberType::SystemClass(kPairName + "[]")}});
const nrbf::ClassShape kComparerShape = Shape(kComparerName, true, {});
// The value is declared as an arbitrary object, which is why DynamicValue has to store primitives
// together with their type.
const nrbf::ClassShape kPairShape =
    Shape(kPairName, true, {{"key", MemberType::Text()}, {"value", MemberType::AnyObject()}});
const nrbf::ClassShape kFloatListShape =
    Shape(kFloatListName, true,
          {{"_items", MemberType::ArrayOf(PrimitiveType::Single)},
           {"_size", MemberType::Of(PrimitiveType::Int32)},
           {"_version", MemberType::Of(PrimitiveType::Int32)}});
const nrbf::ClassShape kItemListShape =
    Shape(kItemListName, true,
          {{"_items", MemberType::Class(std::string(kItem) + "[]", 2)},
           {"_size", MemberType::Of(PrimitiveType::Int32)},
           {"_version", MemberType::Of(PrimitiveType::Int32)}});
// RemainingUses is declared as a nullable, but a present count is written as a typed Int32 and an
// absent one as null, both of which Uses accepts on reading.
const nrbf::ClassShape kItemShape =
    Shape(std::string(kItem), false,
          {{"ItemId", MemberType::Text()},
           {"ItemInstanceId", MemberType::Text()},
           {"ItemClass", MemberType::Text()},
           {"RemainingUses", MemberType::SystemClass(kNullableIntName)},
           {"UnitPrice", MemberType::Of(PrimitiveType::UInt32)},
           {"UnitCurrency", MemberType::Text()},
           {"DisplayName", MemberType::Text()}});


// Writes one file and is then used up: ids, known texts and the shared comparer build up over its
// life. Records refer to objects not yet written by id, and the queue writes those in the order in
// which they were first referred to.
class GraphWriter {
 public:
  std::vector<uint8_t> Level(const SerializableLevel& level) {
    // The check must be finished before Begin, since the writing code silently skips a value of an
    // unsupported type.
    for (size_t i = 0; i < level.props.size(); ++i) {
      const auto& prop = level.props[i];
      std::string what = fmt::format("props[{}] ({})", i, prop.name);
      if (prop.instantiationData) CheckDictionary(*prop.instantiationData, what + " instantiationData", 1);
      if (prop.runtimeData) CheckDictionary(*prop.runtimeData, what + " runtimeData", 1);
    }
    Begin();
    // With two props, the root is 1, the library 2, the map's text 3, the prop list 4, its array 5
    // and the props 6 and 7. The name of the first prop then gets 8, if it differs from the map's
    // text, and its position 9.
    w_.ClassRecord(1, kLevelShape);
    Text(level.map);
    Later(Task::PropList, &level.props);
    return Finish();
  }

  std::vector<uint8_t> Inventory(const InventoryList& items) {
    Begin();
    // No check of values is needed, as an item has fixed fields and no dictionaries. The list is
    // object 1, so its array gets id 3 and the first item 4.
    ListRecord(1, kItemListShape, items.size(), Task::ItemArray, &items);
    return Finish();
  }

 private:
  enum class Task { PropList, PropArray, Prop, Dictionary, Comparer, Pairs, FloatList, FloatArray, ItemArray, Item };

  struct Pending {
    Task task;
    int32_t id;
    // Points into the data the caller passed in, with the task telling the type: Write casts it
    // back accordingly, so each task must be queued with exactly the type its case expects.
    // Nothing is copied, so the caller's data must not move or change until Finish returns.
    const void* data;
  };

  void Begin() {
    // The header names object 1 as the root, so the first class record has to use that id. The
    // library record must come before the classes that refer to it.
    w_.Header(1);
    w_.Library(2, kLibraryName);
  }

  std::vector<uint8_t> Finish() {
    while (!queue_.empty()) {
      // Copied out, because pop_front destroys the element and Write still needs it while adding
      // new entries at the back.
      Pending p = queue_.front();
      queue_.pop_front();
      Write(p);
    }
    w_.End();
    return w_.Take();
  }

  int32_t NewId() { return nextId_++; }

  // A reference now, the object's records once the queue reaches it.
  void Later(Task task, const void* data) {
    // The id is fixed here, when the reference is written, and the record that follows later must
    // use the same one; the queue entry carries it there.
    int32_t id = NewId();
    w_.Reference(id);
    queue_.push_back({task, id, data});
  }

  void Text(std::string_view text) {
    // One lookup both finds and inserts: the 0 is a placeholder, replaced just below once the text
    // is known to be new. The text's record is written in place at its first use, and later uses
    // refer back to it, so two props named alike share one record.
    auto [it, added] = strings_.emplace(text, 0);
    if (!added) {
      w_.Reference(it->second);
      return;
    }
    it->second = NewId();
    w_.String(it->second, text);
  }

  // Empty text is an unset field: null in the file.
  void OptionalText(const std::string& text) {
    // Not for a prop's name or the map, which the reader refuses when null; those go through Text,
    // which stores empty text as a text.
    if (text.empty()) w_.Null();
    else Text(text);
  }

  void ListRecord(int32_t id, const nrbf::ClassShape& shape, size_t size, Task items, const void* data) {
    w_.ClassRecord(id, shape);
    Later(items, data);
    // The first number is _size and the second _version. The array is written with exactly this
    // many elements, so size and capacity agree. Reading ignores _version.
    w_.Int32(static_cast<int32_t>(size));
    w_.Int32(static_cast<int32_t>(size));
  }

  // An array of the game's class, each element a reference to its record.
  template <class T>
  void ClassArray(int32_t id, const std::vector<T>& elements, std::string_view className, Task task) {
    w_.BinaryArray(id, static_cast<int32_t>(elements.size()), MemberType::Class(std::string(className), 2));
    // References for the whole array come first and the elements' records follow from the queue,
    // so neighbouring elements get consecutive ids.
    for (const auto& element : elements) Later(task, &element);
  }

  void Write(const Pending& p) {
    switch (p.task) {
      case Task::PropList: {
        auto& props = *static_cast<const std::vector<SerializableProp>*>(p.data);
        ListRecord(p.id, kPropListShape, props.size(), Task::PropArray, &props);
        break;
      }
      case Task::PropArray:
        ClassArray(p.id, *static_cast<const std::vector<SerializableProp>*>(p.data), kProp, Task::Prop);
        break;
      case Task::Prop: {
        auto& prop = *static_cast<const SerializableProp*>(p.data);
        w_.ClassRecord(p.id, kPropShape);
        Text(prop.name);
        w_.Single(prop.uniqueId);
        w_.ClassRecord(NewId(), kVector3Shape);
        w_.Single(prop.position.x);
        w_.Single(prop.position.y);
        w_.Single(prop.position.z);
        w_.ClassRecord(NewId(), kQuaternionShape);
        w_.Single(prop.rotation.x);
        w_.Single(prop.rotation.y);
        w_.Single(prop.rotation.z);
        w_.Single(prop.rotation.w);
        w_.Boolean(prop.isKinematic);
        OptionalDictionary(prop.instantiationData);
        OptionalDictionary(prop.runtimeData);
        break;
      }
      case Task::Dictionary: {
        auto& dict = *static_cast<const VariantDict*>(p.data);
        w_.ClassRecord(p.id, dict.empty() ? kEmptyDictionaryShape : kDictionaryShape);
        w_.Int32(static_cast<int32_t>(dict.size()));
        // All dictionaries of a file share one comparer object. The first one queues it and takes
        // the id from the entry just added at the back; the others only refer to it. Zero can mean
        // "none yet" because ids from NewId start at 3.
        if (comparerId_ == 0) {
          Later(Task::Comparer, nullptr);
          comparerId_ = queue_.back().id;
        } else {
          w_.Reference(comparerId_);
        }
        // An empty dictionary must have 0 here, as it gets no KeyValuePairs and reading refuses
        // one without the other.
        w_.Int32(dict.empty() ? 0 : HashSizeFor(dict.size()));
        if (!dict.empty()) Later(Task::Pairs, &dict);
        break;
      }
      case Task::Comparer: w_.ClassRecord(p.id, kComparerShape); break;
      case Task::Pairs: {
        auto& dict = *static_cast<const VariantDict*>(p.data);
        w_.BinaryArray(p.id, static_cast<int32_t>(dict.size()), MemberType::SystemClass(kPairName));
        for (const auto& [key, value] : dict) {
          // Pairs are written inside the array, each as a full record with its own id taken before
          // that of its key. Larger values, such as dictionaries and float lists, leave just a
          // reference here.
          w_.ClassRecord(NewId(), kPairShape);
          Text(key);
          DynamicValue(value);
        }
        break;
      }
      case Task::FloatList: {
        auto& floats = *static_cast<const FloatList*>(p.data);
        ListRecord(p.id, kFloatListShape, floats.size(), Task::FloatArray, &floats);
        break;
      }
      case Task::FloatArray: w_.SingleArray(p.id, *static_cast<const FloatList*>(p.data)); break;
      case Task::ItemArray: ClassArray(p.id, *static_cast<const InventoryList*>(p.data), kItem, Task::Item); break;
      case Task::Item: {
        auto& item = *static_cast<const platform::backend::ItemInstance*>(p.data);
        w_.ClassRecord(p.id, kItemShape);
        OptionalText(item.ItemId);
        OptionalText(item.ItemInstanceId);
        OptionalText(item.ItemClass);
        if (item.RemainingUses)
          w_.PrimitiveTyped(PrimitiveType::Int32, static_cast<uint32_t>(*item.RemainingUses));
        else
          w_.Null();
        w_.UInt32(item.UnitPrice);
        OptionalText(item.UnitCurrency);
        OptionalText(item.DisplayName);
        break;
      }
    }
  }

  void OptionalDictionary(const std::optional<VariantDict>& dict) {
    if (dict) Later(Task::Dictionary, &*dict);
    else w_.Null();
  }

  // Small values are stored in place with their type, which tells the Int32 1, the Single 1.0 and
  // the Boolean true apart on reading. Lists and dictionaries are queued by address, straight from
  // the Variant that holds them.
  void DynamicValue(const Variant& value) {
    switch (value.type()) {
      case VariantType::Null: w_.Null(); break;
      case VariantType::Bool: w_.PrimitiveTyped(PrimitiveType::Boolean, value.Get<bool>() ? 1 : 0); break;
      case VariantType::Int:
        w_.PrimitiveTyped(PrimitiveType::Int32, static_cast<uint32_t>(value.Get<int32_t>()));
        break;
      case VariantType::Float:
        // Stores the bit pattern and not a converted number: 1.0 goes out as 0x3F800000, where a
        // plain cast would give 1.
        w_.PrimitiveTyped(PrimitiveType::Single, std::bit_cast<uint32_t>(value.Get<float>()));
        break;
      case VariantType::String: Text(value.Get<std::string>()); break;
      case VariantType::FloatList: Later(Task::FloatList, &value.Get<FloatList>()); break;
      case VariantType::Dict: Later(Task::Dictionary, &value.Get<VariantDict>()); break;
      default: break;  // refused by CheckDictionary before anything was written
    }
  }

  nrbf::RecordWriter w_;
  int32_t nextId_ = 3;  // 1 is the root, 2 the library
  int32_t comparerId_ = 0;
  // The keys are views of the caller's strings and not copies, so those strings must stay in place
  // while the file is being written.
  std::unordered_map<std::string_view, int32_t> strings_;
  std::deque<Pending> queue_;
};

nrbf::Graph ParseGraph(std::span<const uint8_t> bytes) {
  // Built on the first call and shared by later ones. The parser consults it for records that
  // carry no member types of their own.
  static const nrbf::Schema schema = KnownMember;
  return nrbf::Parse(bytes, schema);
}

}  // namespace

// A fresh writer for each file, so that ids start over and no text or comparer of an earlier file
// is referred to.
std::vector<uint8_t> WriteLevel(const SerializableLevel& level) { return GraphWriter().Level(level); }

std::vector<uint8_t> WriteInventory(const InventoryList& items) { return GraphWriter().Inventory(items); }

namespace {

// The reader sizes nothing from a count the bytes cannot back, and the
// binder's budget caps what shared objects can add; should memory still run
// out, that is a file this machine cannot hold, said as such.
template <class Bind>
auto ReadWith(std::span<const uint8_t> bytes, Bind bind) {
  auto graph = ParseGraph(bytes);
  try {
    // The binder refers to the graph, so the graph is declared first and outside the try block.
    // The result is returned by value and owns its texts and lists, so it stays valid when the
    // graph goes.
    Binder binder(graph);
    return bind(binder);
  } catch (const std::bad_alloc&) {
    throw FormatError(0, "the file's records need more memory than there is to read them");
  }
}

}  // namespace

SerializableLevel ReadLevel(std::span<const uint8_t> bytes) {
  return ReadWith(bytes, [](Binder& binder) { return binder.Level(); });
}

InventoryList ReadInventory(std::span<const uint8_t> bytes) {
  return ReadWith(bytes, [](Binder& binder) { return binder.Inventory(); });
}

// For callers that do not know which kind of file they have; the two functions above refuse the
// other kind.
LevelFileContent ReadLevelFile(std::span<const uint8_t> bytes) {
  return ReadWith(bytes, [](Binder& binder) { return binder.Any(); });
}

}  // namespace levels
