// The binary record stream of level files and of the offline inventory file
// (the published MS-NRBF format of the standard binary object serializer).
//
//   enums ........... record, member and primitive kinds as numbered on disk
//   FormatError ..... what is wrong and at which byte offset
//   Graph ........... the objects of one stream, by object id
//   Parse ........... bytes -> Graph, validating every record
//   RecordWriter .... Graph-free writer of the records, one call per record
//   type names ...... assembly-qualified names reduced to comparable names
//
// This layer knows records, not levels: LevelFile binds a Graph to the level
// and inventory records and walks those records into a RecordWriter.
//
// The reader never trusts a count: every length is checked against the bytes
// left before anything is allocated for it, so a file describes at most its
// own size in objects, members and array elements. Runs of nulls in arrays are
// kept implicit for the same reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace levels::nrbf {

enum class RecordType : uint8_t {
  SerializedStreamHeader = 0,
  ClassWithId = 1,
  SystemClassWithMembers = 2,
  ClassWithMembers = 3,
  SystemClassWithMembersAndTypes = 4,
  ClassWithMembersAndTypes = 5,
  BinaryObjectString = 6,
  BinaryArray = 7,
  MemberPrimitiveTyped = 8,
  MemberReference = 9,
  ObjectNull = 10,
  MessageEnd = 11,
  BinaryLibrary = 12,
  ObjectNullMultiple256 = 13,
  ObjectNullMultiple = 14,
  ArraySinglePrimitive = 15,
  ArraySingleObject = 16,
  ArraySingleString = 17,
  MethodCall = 21,
  MethodReturn = 22,
};

enum class BinaryType : uint8_t {
  Primitive = 0,
  String = 1,
  Object = 2,
  SystemClass = 3,
  Class = 4,
  ObjectArray = 5,
  StringArray = 6,
  PrimitiveArray = 7,
};

enum class PrimitiveType : uint8_t {
  Boolean = 1,
  Byte = 2,
  Char = 3,
  Decimal = 5,
  Double = 6,
  Int16 = 7,
  Int32 = 8,
  Int64 = 9,
  SByte = 10,
  Single = 11,
  TimeSpan = 12,
  DateTime = 13,
  UInt16 = 14,
  UInt32 = 15,
  UInt64 = 16,
  Null = 17,
  String = 18,
};

enum class ArrayKind : uint8_t {
  Single = 0,
  Jagged = 1,
  Rectangular = 2,
  SingleOffset = 3,
  JaggedOffset = 4,
  RectangularOffset = 5,
};

// "ClassWithMembersAndTypes" for 5; "unknown record type 99" style text for others.
std::string RecordTypeName(uint8_t type);
// "Int32" for 8; "primitive type 4" for values with no name.
std::string PrimitiveTypeName(PrimitiveType type);

// A malformed stream, or a well-formed one that does not hold what was asked
// for. what() reads "offset 123: <message>".
class FormatError : public std::runtime_error {
 public:
  FormatError(size_t offset, const std::string& message);
  size_t offset() const { return offset_; }
  const std::string& message() const { return message_; }

 private:
  size_t offset_;
  std::string message_;
};

struct MemberType {
  BinaryType binary = BinaryType::Object;
  PrimitiveType primitive = PrimitiveType::Null;  // Primitive and PrimitiveArray
  std::string className;                          // SystemClass and Class
  int32_t libraryId = 0;                          // Class

  static MemberType Of(PrimitiveType type) { return {BinaryType::Primitive, type, {}, 0}; }
  static MemberType Text() { return {BinaryType::String, PrimitiveType::Null, {}, 0}; }
  static MemberType AnyObject() { return {BinaryType::Object, PrimitiveType::Null, {}, 0}; }
  static MemberType SystemClass(std::string name) {
    return {BinaryType::SystemClass, PrimitiveType::Null, std::move(name), 0};
  }
  static MemberType Class(std::string name, int32_t library) {
    return {BinaryType::Class, PrimitiveType::Null, std::move(name), library};
  }
  static MemberType ArrayOf(PrimitiveType type) { return {BinaryType::PrimitiveArray, type, {}, 0}; }
};

struct ClassMetadata {
  std::string name;
  std::string canonicalName;  // CanonicalTypeName(name)
  std::vector<std::string> memberNames;
  // Always one per member: from the record, or for records written without
  // member types, from the Schema (primitive, or "a record follows").
  std::vector<MemberType> memberTypes;
  bool typed = true;       // the record carried member types
  bool system = true;      // a class of the standard library
  int32_t libraryId = 0;   // the BinaryLibrary of a non-system class
};

// One member or array element. Objects are referred to by id whether they were
// written in place or referenced, so inline and shared objects look alike.
struct Value {
  enum class Kind : uint8_t { Null, Primitive, Object };
  Kind kind = Kind::Null;
  PrimitiveType primitive = PrimitiveType::Null;
  uint64_t bits = 0;       // Primitive: the little-endian value; Char/Decimal: index of its text
  int32_t objectId = 0;    // Object
  size_t offset = 0;       // where the value's bytes or record begin

  bool IsNull() const { return kind == Kind::Null; }
  bool IsPrimitive(PrimitiveType t) const { return kind == Kind::Primitive && primitive == t; }
  int32_t AsInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }
  uint32_t AsUInt32() const { return static_cast<uint32_t>(bits); }
  float AsSingle() const;
  bool AsBoolean() const { return bits != 0; }
};

struct Object {
  enum class Kind : uint8_t { Class, String, Array, PrimitiveArray };
  Kind kind = Kind::Class;
  int32_t id = 0;
  size_t offset = 0;                 // where its record begins
  const ClassMetadata* meta = nullptr;            // Class
  std::vector<Value> members;                     // Class, in metadata order
  std::string text;                               // String
  int32_t length = 0;                             // arrays
  MemberType elementType;                         // Array (String/Object for the single kinds)
  std::vector<std::pair<int32_t, Value>> elements;  // Array: the non-null elements by index
  PrimitiveType primitiveType = PrimitiveType::Null;  // PrimitiveArray
  std::vector<uint8_t> raw;                       // PrimitiveArray: little-endian elements

  // The member called `name`, or null; only for Class objects.
  const Value* Member(std::string_view name) const;
};

class Graph {
 public:
  int32_t rootId() const { return rootId_; }
  size_t fileSize() const { return fileSize_; }
  const Object* Find(int32_t id) const;
  const Object& Root() const;
  size_t objectCount() const { return objects_.size(); }
  // Index of an object in 0..objectCount(), for callers that keep per-object state.
  size_t IndexOf(const Object& object) const { return static_cast<size_t>(&object - objects_.data()); }
  const std::string* Library(int32_t id) const;

  // Text of a Char or Decimal value.
  const std::string& TextOf(const Value& value) const { return texts_.at(value.bits); }

 private:
  friend class Parser;
  size_t IndexById(int32_t id) const;  // npos when not defined

  int32_t rootId_ = 0;
  size_t fileSize_ = 0;
  std::deque<ClassMetadata> metadata_;
  std::vector<Object> objects_;
  // Object index by id: writers number objects from 1 up (and value records
  // from -1 down), so ids within the file's size are kept in two dense tables
  // and only stray ids go to the map.
  std::vector<uint32_t> positiveIds_, negativeIds_;
  std::unordered_map<int32_t, size_t> otherIds_;
  std::unordered_map<int32_t, std::string> libraries_;
  std::vector<std::string> texts_;
};

// How to read the members of classes written without member types: for a
// known class and member, whether a primitive (and which) or a record follows.
struct MemberSchema {
  bool primitive = false;
  PrimitiveType type = PrimitiveType::Null;
};
using Schema = std::function<std::optional<MemberSchema>(std::string_view className,
                                                         std::string_view memberName)>;

// Reads a whole stream: header, records, end record, nothing after it.
// Throws FormatError naming the first fault and its offset.
Graph Parse(std::span<const uint8_t> bytes, const Schema& schema);

// Assembly-qualified type names reduced to what identifies the type, so that
// names written by different runtimes compare equal:
//   "System.Collections.Generic.List`1[[System.Single, mscorlib, Version=4.0.0.0, ...]]"
//   -> "System.Collections.Generic.List`1[[System.Single]]"
std::string CanonicalTypeName(std::string_view name);

// The shape of a class as written: full metadata the first time, ClassWithId
// after that (the writer remembers which shapes it has written).
struct ClassShape {
  std::string name;
  bool system = true;
  int32_t libraryId = 0;
  std::vector<std::pair<std::string, MemberType>> members;
};

// Appends records to a byte buffer. The caller walks its object graph and
// chooses ids; this class only gets the bytes right.
class RecordWriter {
 public:
  void Header(int32_t rootId);
  void Library(int32_t id, std::string_view name);
  void ClassRecord(int32_t id, const ClassShape& shape);
  void String(int32_t id, std::string_view text);
  void Reference(int32_t id);
  void Null();
  // `count` nulls as one record (ObjectNull, ObjectNullMultiple256 or ObjectNullMultiple).
  void NullRun(int32_t count);
  void PrimitiveTyped(PrimitiveType type, uint64_t bits);
  // Raw member values of primitive members.
  void Int32(int32_t v);
  void UInt32(uint32_t v);
  void Single(float v);
  void Boolean(bool v);
  void BinaryArray(int32_t id, int32_t length, const MemberType& elementType);
  void SingleArray(int32_t id, std::span<const float> values);
  void End();

  std::vector<uint8_t>& bytes() { return out_; }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  void U8(uint8_t v) { out_.push_back(v); }
  void Lps(std::string_view text);
  void TypeInfo(const MemberType& type);

  std::vector<uint8_t> out_;
  std::unordered_map<const ClassShape*, int32_t> written_;
};

}  // namespace levels::nrbf
