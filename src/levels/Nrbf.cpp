// Reader and writer of the record stream.
//
//   names and errors | Cursor (bounded reads) | Parser | type names | RecordWriter
#include "levels/Nrbf.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <new>

namespace levels::nrbf {

// ---------------------------------------------------------------------------
// Names and errors
// ---------------------------------------------------------------------------

std::string RecordTypeName(uint8_t type) {
  // Takes the raw byte, not the enum, because error messages also name bytes that match no record.
  // Those drop out of the switch and are shown by number.
  switch (static_cast<RecordType>(type)) {
    case RecordType::SerializedStreamHeader: return "SerializedStreamHeader";
    case RecordType::ClassWithId: return "ClassWithId";
    case RecordType::SystemClassWithMembers: return "SystemClassWithMembers";
    case RecordType::ClassWithMembers: return "ClassWithMembers";
    case RecordType::SystemClassWithMembersAndTypes: return "SystemClassWithMembersAndTypes";
    case RecordType::ClassWithMembersAndTypes: return "ClassWithMembersAndTypes";
    case RecordType::BinaryObjectString: return "BinaryObjectString";
    case RecordType::BinaryArray: return "BinaryArray";
    case RecordType::MemberPrimitiveTyped: return "MemberPrimitiveTyped";
    case RecordType::MemberReference: return "MemberReference";
    case RecordType::ObjectNull: return "ObjectNull";
    case RecordType::MessageEnd: return "MessageEnd";
    case RecordType::BinaryLibrary: return "BinaryLibrary";
    case RecordType::ObjectNullMultiple256: return "ObjectNullMultiple256";
    case RecordType::ObjectNullMultiple: return "ObjectNullMultiple";
    case RecordType::ArraySinglePrimitive: return "ArraySinglePrimitive";
    case RecordType::ArraySingleObject: return "ArraySingleObject";
    case RecordType::ArraySingleString: return "ArraySingleString";
    case RecordType::MethodCall: return "MethodCall";
    case RecordType::MethodReturn: return "MethodReturn";
  }
  return fmt::format("unknown record type {}", type);
}

std::string PrimitiveTypeName(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Boolean: return "Boolean";
    case PrimitiveType::Byte: return "Byte";
    case PrimitiveType::Char: return "Char";
    case PrimitiveType::Decimal: return "Decimal";
    case PrimitiveType::Double: return "Double";
    case PrimitiveType::Int16: return "Int16";
    case PrimitiveType::Int32: return "Int32";
    case PrimitiveType::Int64: return "Int64";
    case PrimitiveType::SByte: return "SByte";
    case PrimitiveType::Single: return "Single";
    case PrimitiveType::TimeSpan: return "TimeSpan";
    case PrimitiveType::DateTime: return "DateTime";
    case PrimitiveType::UInt16: return "UInt16";
    case PrimitiveType::UInt32: return "UInt32";
    case PrimitiveType::UInt64: return "UInt64";
    case PrimitiveType::Null: return "Null";
    case PrimitiveType::String: return "String";
  }
  return fmt::format("primitive type {}", static_cast<int>(type));
}

// The text of what() includes the offset, while offset_ and message_ keep the two parts
// separately.
FormatError::FormatError(size_t offset, const std::string& message)
    : std::runtime_error(fmt::format("offset {}: {}", offset, message)),
      offset_(offset),
      message_(message) {}

// Only the low 32 bits count; Cursor::Fixed left the upper ones zero. Bits 0x3F800000 give 1.0.
// The call does not check that the value really is a Single.
float Value::AsSingle() const { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }

const Value* Object::Member(std::string_view name) const {
  // Anything but a class instance has no named members and gives nullptr, so callers need not test
  // the kind first.
  if (kind != Kind::Class || meta == nullptr) return nullptr;
  // members runs parallel to memberNames, since ReadClass adds one value for each name. A member
  // that is null in the file still gives a pointer to its value; nullptr means that the class has
  // no such member. With repeated names the first one wins.
  for (size_t i = 0; i < meta->memberNames.size(); ++i)
    if (meta->memberNames[i] == name) return &members[i];
  return nullptr;
}

size_t Graph::IndexById(int32_t id) const {
  // Small ids are looked up directly in two tables, one for positive ids and one for negative. Id
  // 0 and ids past the end of the tables are in the map, which holds the plain index without the +
  // 1.
  constexpr uint32_t kNone = 0;  // the tables hold index + 1
  if (id > 0 && static_cast<size_t>(id) < positiveIds_.size()) {
    uint32_t v = positiveIds_[static_cast<size_t>(id)];
    return v == kNone ? std::string::npos : v - 1;
  }
  // Widened to 64 bits before the sign changes, because the negative of the smallest int32_t does
  // not fit in 32 bits.
  if (id < 0 && static_cast<size_t>(-static_cast<int64_t>(id)) < negativeIds_.size()) {
    uint32_t v = negativeIds_[static_cast<size_t>(-static_cast<int64_t>(id))];
    return v == kNone ? std::string::npos : v - 1;
  }
  auto it = otherIds_.find(id);
  return it == otherIds_.end() ? std::string::npos : it->second;
}

const Object* Graph::Find(int32_t id) const {
  // The result points into objects_, which can move its elements while it grows. For this reason
  // values carry object ids and not pointers during reading.
  size_t index = IndexById(id);
  return index == std::string::npos ? nullptr : &objects_[index];
}

// Dereferences without a test. Parser::Run hands out a graph only after it has checked that the
// root id is defined.
const Object& Graph::Root() const { return *Find(rootId_); }

const std::string* Graph::Library(int32_t id) const {
  auto it = libraries_.find(id);
  return it == libraries_.end() ? nullptr : &it->second;
}

namespace {

// Fixed size of a primitive on disk; 0 for the variable-size and invalid ones.
size_t PrimitiveSize(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte: return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16: return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single: return 4;
    case PrimitiveType::Double:
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime: return 8;
    default: return 0;
  }
}

bool IsValuePrimitive(uint8_t type) {
  auto t = static_cast<PrimitiveType>(type);
  // Char and Decimal have no fixed size because they are stored as text, yet they are values and
  // must be let through. Null and String are refused.
  return PrimitiveSize(t) != 0 || t == PrimitiveType::Char || t == PrimitiveType::Decimal;
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Names and keys are mostly ASCII: skip it eight bytes at a time.
    uint64_t word;
    while (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) i += 8;
    if (i == s.size()) break;
    // Here either fewer than eight bytes are left or one of the next eight is not ASCII, so bytes
    // are taken singly until the fast skip works again.
    auto c = static_cast<uint8_t>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The leading bits give the number of continuation bytes, and the remaining bits start the
    // code point. For C3 A9 extra is 1 and cp starts as 3; adding the low six bits of A9 gives
    // 0xE9. A stray continuation byte matches no pattern and is refused.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    // The last byte needed is at i + extra, so a sequence cut off by the end of the text is
    // refused before it is read.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point that needs this many continuation bytes. It catches overlong forms: C0
    // 80 decodes to 0, which is below 0x80. The test below also refuses surrogates and anything
    // above 0x10FFFF.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Cursor: every read names what it reads, so a short file says what was cut
// ---------------------------------------------------------------------------

class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> data) : data_(data) {}

  size_t pos() const { return pos_; }
  // pos_ never passes the end, because each read checks the length before it advances. The
  // subtraction therefore cannot wrap.
  size_t left() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

  [[noreturn]] void Fail(size_t at, const std::string& message) const { throw FormatError(at, message); }

  void Need(size_t n, const char* what) const {
    // Compares with what is left instead of adding n to pos_, which could overflow for a huge n.
    if (left() < n)
      Fail(pos_, fmt::format("file ends inside {}: {} bytes needed, {} left", what, n, left()));
  }

  uint8_t U8(const char* what) {
    Need(1, what);
    return data_[pos_++];
  }

  uint64_t Fixed(size_t n, const char* what) {
    Need(n, what);
    // Puts the bytes together with the lowest first, whatever the byte order of the machine: 2A 01
    // 00 00 gives 298. Upper bits stay zero when n is below 8; n must not exceed 8.
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }

  int32_t I32(const char* what) { return static_cast<int32_t>(static_cast<uint32_t>(Fixed(4, what))); }

  // A count that must be >= 0 and that needs at least `bytesEach` bytes per
  // item in what is left, so nothing is reserved for items the file cannot hold.
  int32_t Count(const char* what, size_t bytesEach) {
    // The offset is taken before the read, so an error points at the count itself and not at the
    // bytes after it.
    size_t at = pos_;
    int32_t n = I32(what);
    if (n < 0) Fail(at, fmt::format("negative {} {}", what, n));
    if (bytesEach > 0 && static_cast<uint64_t>(n) * bytesEach > left())
      Fail(at, fmt::format("{} {} is more than the {} bytes left can hold", what, n, left()));
    return n;
  }

  std::string Lps(const char* what) {
    size_t at = pos_;
    uint32_t length = 0;
    // The length comes in groups of seven bits, lowest first, and the top bit says that another
    // byte follows. AC 02 gives 0x2C + (2 << 7) = 300.
    for (int shift = 0;; shift += 7) {
      uint8_t b = U8(what);
      // A fifth byte may add only three bits, which caps the length at 0x7FFFFFFF. The mask also
      // covers the continuation bit, so the loop ends after five bytes at the latest.
      if (shift == 28 && (b & 0xF8) != 0) Fail(at, fmt::format("bad length prefix of {}", what));
      length |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    // Tested before the string is built, so a false length cannot cause a large allocation.
    if (length > left())
      Fail(at, fmt::format("{} of {} bytes runs past the end of the file ({} left)", what, length, left()));
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), length);
    if (!ValidUtf8(s)) Fail(at, fmt::format("{} is not valid UTF-8 text", what));
    pos_ += length;
    return s;
  }

  std::span<const uint8_t> Bytes(size_t n, const char* what) {
    Need(n, what);
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Inline records nest (a struct inside a class inside an array...); a file
// cannot make the reader recurse deeper than this.
constexpr int kMaxNesting = 64;

}  // namespace

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

class Parser {
 public:
  Parser(std::span<const uint8_t> bytes, const Schema& schema) : in_(bytes), schema_(schema) {
    // Tables and reservations are sized from the file length, never from a number inside the file.
    // A 1000-byte file gives maxObjects = 201, so ids from -201 to 201, except 0, use the tables
    // and others go to the map.
    graph_.fileSize_ = bytes.size();
    // An object record takes at least 5 bytes.
    size_t maxObjects = bytes.size() / 5 + 1;
    // Zero marks a free entry, as entries hold index + 1. The extra element makes the id
    // maxObjects itself a legal index.
    graph_.positiveIds_.assign(maxObjects + 1, 0);
    graph_.negativeIds_.assign(maxObjects + 1, 0);
    // Only a starting capacity: 47 objects for a file of 1000 bytes. The vector grows if there are
    // more.
    graph_.objects_.reserve(std::min<size_t>(maxObjects, bytes.size() / 32 + 16));
  }

  // Where the reader is, for errors found outside it.
  size_t offset() const { return in_.pos(); }

  Graph Run() {
    ReadHeader();
    for (;;) {
      size_t at = in_.pos();
      // Each pass reads one top-level object with everything nested in it. Libraries in front of a
      // record are taken in by ReadRecord and never show up here.
      Item item = ReadRecord(Where::TopLevel, 0);
      if (item.end) break;
      if (item.value.kind != Value::Kind::Object || item.referenced)
        in_.Fail(at, fmt::format("a {} record cannot stand on its own", RecordTypeName(item.record)));
    }
    if (!in_.AtEnd())
      in_.Fail(in_.pos(), fmt::format("{} bytes follow the end record", in_.left()));
    // References can be checked only now, because a record may refer to an object that is defined
    // later in the stream. Each one kept its offset, so the error points at the reference itself.
    for (const auto& [id, at] : references_)
      if (!graph_.Find(id))
        in_.Fail(at, fmt::format("reference to object {}, which the file never defines", id));
    // Offset 1 is where the root id stands, right after the type byte of the header.
    if (!graph_.Find(graph_.rootId_))
      in_.Fail(1, fmt::format("the root object {} is never defined", graph_.rootId_));
    // Moves the result out, so a Parser can run only once.
    return std::move(graph_);
  }

 private:
  enum class Where { TopLevel, Member, Element };

  struct Item {
    Value value;
    uint8_t record = 0;
    bool end = false;          // MessageEnd
    bool referenced = false;   // MemberReference
    int32_t nulls = 0;         // null run (ObjectNull counts as 1 inside arrays)
  };

  void ReadHeader() {
    if (in_.left() == 0) in_.Fail(0, "empty file");
    uint8_t type = in_.U8("the header");
    if (type != static_cast<uint8_t>(RecordType::SerializedStreamHeader))
      in_.Fail(0, fmt::format("not a serialized object stream: first record is {}, expected the header",
                              RecordTypeName(type)));
    graph_.rootId_ = in_.I32("the header's root id");
    // The header id is read only to step over it; its value plays no part in reading.
    in_.I32("the header's header id");
    size_t at = in_.pos();
    int32_t major = in_.I32("the header's major version");
    int32_t minor = in_.I32("the header's minor version");
    if (major != 1 || minor != 0)
      in_.Fail(at, fmt::format("format version {}.{}, expected 1.0", major, minor));
  }

  void AddObject(Object object) {
    // An object is added once it has been read completely, so nested objects get lower indexes
    // than the one that contains them. A nested object that reuses the id of its container is thus
    // found when the container is added.
    if (graph_.Find(object.id))
      in_.Fail(object.offset, fmt::format("object id {} is defined twice", object.id));
    size_t index = graph_.objects_.size();
    int32_t id = object.id;
    if (id > 0 && static_cast<size_t>(id) < graph_.positiveIds_.size())
      graph_.positiveIds_[static_cast<size_t>(id)] = static_cast<uint32_t>(index + 1);
    else if (id < 0 && static_cast<size_t>(-static_cast<int64_t>(id)) < graph_.negativeIds_.size())
      graph_.negativeIds_[static_cast<size_t>(-static_cast<int64_t>(id))] = static_cast<uint32_t>(index + 1);
    else
      graph_.otherIds_.emplace(id, index);
    graph_.objects_.push_back(std::move(object));
  }

  Item ObjectItem(const Object& object, uint8_t record) {
    Item item;
    item.record = record;
    item.value.kind = Value::Kind::Object;
    item.value.objectId = object.id;
    item.value.offset = object.offset;
    return item;
  }

  Item ReadRecord(Where where, int depth) {
    // Each nested member or element passes depth + 1, and this one test bounds the recursion
    // through ReadClass and ReadElements.
    if (depth > kMaxNesting)
      in_.Fail(in_.pos(), fmt::format("records nested deeper than {}", kMaxNesting));
    size_t at = in_.pos();
    uint8_t type = in_.U8("a record type");
    // Library records may stand in front of any record, also in the middle of an object. A loop
    // takes them in, so a long run adds no recursion, and "at" moves on to the record that
    // follows.
    while (type == static_cast<uint8_t>(RecordType::BinaryLibrary)) {
      ReadLibrary(at);
      at = in_.pos();
      type = in_.U8("a record type");
    }
    // For records that are values but not definitions. Fail throws, so the cases below go on only
    // when the record is in a valid place.
    auto misplaced = [&]() {
      in_.Fail(at, fmt::format("{} record where {} is expected", RecordTypeName(type),
                               where == Where::TopLevel ? "an object" : "a value"));
    };
    switch (static_cast<RecordType>(type)) {
      case RecordType::ClassWithId:
      case RecordType::SystemClassWithMembers:
      case RecordType::ClassWithMembers:
      case RecordType::SystemClassWithMembersAndTypes:
      case RecordType::ClassWithMembersAndTypes:
        return ReadClass(static_cast<RecordType>(type), at, depth);
      case RecordType::BinaryObjectString: {
        Object s;
        s.kind = Object::Kind::String;
        s.offset = at;
        s.id = in_.I32("a string's object id");
        s.text = in_.Lps("a string");
        Item item = ObjectItem(s, type);
        AddObject(std::move(s));
        return item;
      }
      case RecordType::BinaryArray: return ReadBinaryArray(at, depth);
      case RecordType::ArraySinglePrimitive: return ReadPrimitiveArray(at);
      case RecordType::ArraySingleObject:
      case RecordType::ArraySingleString: {
        Object a;
        a.kind = Object::Kind::Array;
        a.offset = at;
        a.id = in_.I32("an array's object id");
        // The count is not held against the bytes left, because a run of nulls fills many elements
        // with one short record. Only elements that are not null take memory in ReadElements.
        a.length = in_.Count("array length", 0);
        a.elementType = type == static_cast<uint8_t>(RecordType::ArraySingleString) ? MemberType::Text()
                                                                                     : MemberType::AnyObject();
        ReadElements(a, depth);
        Item item = ObjectItem(a, type);
        AddObject(std::move(a));
        return item;
      }
      case RecordType::MemberPrimitiveTyped: {
        if (where == Where::TopLevel) misplaced();
        size_t typeAt = in_.pos();
        uint8_t ptype = in_.U8("a primitive's type");
        if (!IsValuePrimitive(ptype))
          in_.Fail(typeAt, fmt::format("{} is not a primitive value type",
                                       PrimitiveTypeName(static_cast<PrimitiveType>(ptype))));
        Item item;
        item.record = type;
        item.value = ReadPrimitive(static_cast<PrimitiveType>(ptype));
        // ReadPrimitive set the offset to the value's own bytes; here it is moved back to the
        // start of the record, as for the other values read from records.
        item.value.offset = at;
        return item;
      }
      case RecordType::MemberReference: {
        if (where == Where::TopLevel) misplaced();
        Item item;
        item.record = type;
        item.referenced = true;
        item.value.kind = Value::Kind::Object;
        // A reference gives the same kind of value as an object written in place, so users of the
        // graph need not tell them apart. Whether the id exists is checked at the end of Run.
        item.value.objectId = in_.I32("a reference's object id");
        item.value.offset = at;
        references_.emplace_back(item.value.objectId, at);
        return item;
      }
      case RecordType::ObjectNull: {
        if (where == Where::TopLevel) misplaced();
        Item item;
        item.record = type;
        item.value.offset = at;
        item.nulls = 1;
        return item;
      }
      case RecordType::ObjectNullMultiple256:
      case RecordType::ObjectNullMultiple: {
        // A class member needs exactly one value, so a run that stands for several is accepted
        // only among array elements, where ReadElements counts them.
        if (where != Where::Element)
          in_.Fail(at, fmt::format("{} record outside an array", RecordTypeName(type)));
        Item item;
        item.record = type;
        item.value.offset = at;
        item.nulls = type == static_cast<uint8_t>(RecordType::ObjectNullMultiple256)
                         ? in_.U8("a null count")
                         : in_.Count("null count", 0);
        return item;
      }
      case RecordType::MessageEnd: {
        // At this point a member or element is still owed, so an end record means that the
        // enclosing object is incomplete.
        if (where != Where::TopLevel)
          in_.Fail(at, "the end record comes before the object being read is complete");
        Item item;
        item.record = type;
        item.end = true;
        return item;
      }
      case RecordType::SerializedStreamHeader:
        in_.Fail(at, "a second header record inside the stream");
      case RecordType::MethodCall:
      case RecordType::MethodReturn:
        in_.Fail(at, fmt::format("{} records (remote calls) do not belong in this file", RecordTypeName(type)));
      default: break;
    }
    // Reached by bytes that match no case above. ReadRecord therefore either returns an item or
    // throws.
    in_.Fail(at, fmt::format("unknown record type {}", type));
  }

  void ReadLibrary(size_t at) {
    int32_t id = in_.I32("a library id");
    std::string name = in_.Lps("a library name");
    // Library ids have a table of their own, apart from object ids. emplace leaves an existing
    // entry alone and reports it, which shows the duplicate.
    if (!graph_.libraries_.emplace(id, std::move(name)).second)
      in_.Fail(at, fmt::format("library id {} is defined twice", id));
  }

  // Reads a bare value with no record byte in front; its type must already be known from the class
  // metadata or from the byte just read.
  Value ReadPrimitive(PrimitiveType type) {
    Value v;
    v.kind = Value::Kind::Primitive;
    v.primitive = type;
    v.offset = in_.pos();
    if (size_t size = PrimitiveSize(type)) {
      v.bits = in_.Fixed(size, "a primitive value");
    } else if (type == PrimitiveType::Decimal) {
      // For the two text forms, Decimal and Char, bits holds an index into the graph's texts_ and
      // not the value itself.
      v.bits = graph_.texts_.size();
      graph_.texts_.push_back(in_.Lps("a decimal value"));
    } else if (type == PrimitiveType::Char) {
      uint8_t lead = in_.U8("a char value");
      // The first byte tells how many follow: E2 is the start of a three-byte character, so two
      // more are read. A byte that cannot start a character falls into the last case and is
      // refused by ValidUtf8 below.
      size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
      std::string text(1, static_cast<char>(lead));
      auto rest = in_.Bytes(extra, "a char value");
      text.append(reinterpret_cast<const char*>(rest.data()), rest.size());
      if (!ValidUtf8(text)) in_.Fail(v.offset, "a char value is not valid UTF-8");
      v.bits = graph_.texts_.size();
      graph_.texts_.push_back(std::move(text));
    } else {
      in_.Fail(v.offset, fmt::format("{} is not a primitive value type", PrimitiveTypeName(type)));
    }
    return v;
  }

  // What follows a type kind depends on the kind: one byte for primitives, a name for system
  // classes, a name and library id for other classes, nothing for the rest. Reading too much or
  // too little here would shift all later reads.
  MemberType ReadTypeInfo(BinaryType binary, size_t at) {
    MemberType t;
    t.binary = binary;
    switch (binary) {
      case BinaryType::Primitive:
      case BinaryType::PrimitiveArray: {
        size_t typeAt = in_.pos();
        uint8_t p = in_.U8("a member's primitive type");
        if (!IsValuePrimitive(p))
          in_.Fail(typeAt, fmt::format("{} is not a primitive member type",
                                       PrimitiveTypeName(static_cast<PrimitiveType>(p))));
        t.primitive = static_cast<PrimitiveType>(p);
        break;
      }
      case BinaryType::SystemClass: t.className = in_.Lps("a member's class name"); break;
      case BinaryType::Class: {
        t.className = in_.Lps("a member's class name");
        size_t libAt = in_.pos();
        t.libraryId = in_.I32("a member's library id");
        // Libraries must come before their first use, unlike objects, whose references may point
        // forward.
        if (!graph_.libraries_.count(t.libraryId))
          in_.Fail(libAt, fmt::format("library {} of class {} is not defined before its use", t.libraryId,
                                      t.className));
        break;
      }
      case BinaryType::String:
      case BinaryType::Object:
      case BinaryType::ObjectArray:
      case BinaryType::StringArray: break;
      default: in_.Fail(at, fmt::format("unknown member type kind {}", static_cast<int>(binary)));
    }
    return t;
  }

  const ClassMetadata& ReadMetadata(RecordType type, size_t at, int32_t& id) {
    ClassMetadata meta;
    id = in_.I32("a class's object id");
    meta.name = in_.Lps("a class name");
    meta.canonicalName = CanonicalTypeName(meta.name);
    // Each member name takes at least its one-byte length prefix, so the count cannot exceed the
    // bytes left and the reservation below stays within the file size.
    int32_t count = in_.Count("member count", 1);
    meta.memberNames.reserve(count);
    for (int32_t i = 0; i < count; ++i) meta.memberNames.push_back(in_.Lps("a member name"));
    meta.system = type == RecordType::SystemClassWithMembers || type == RecordType::SystemClassWithMembersAndTypes;
    meta.typed = type == RecordType::SystemClassWithMembersAndTypes || type == RecordType::ClassWithMembersAndTypes;
    if (meta.typed) {
      // The stream lists the kinds of all members first and the details of all members after them,
      // so two passes are needed. The offsets are kept for errors found in the second.
      std::vector<std::pair<BinaryType, size_t>> kinds;
      kinds.reserve(count);
      for (int32_t i = 0; i < count; ++i) {
        size_t kindAt = in_.pos();
        uint8_t k = in_.U8("a member type kind");
        if (k > static_cast<uint8_t>(BinaryType::PrimitiveArray))
          in_.Fail(kindAt, fmt::format("unknown member type kind {} for member {} of {}", k,
                                       meta.memberNames[i], meta.name));
        kinds.emplace_back(static_cast<BinaryType>(k), kindAt);
      }
      meta.memberTypes.reserve(count);
      for (const auto& [kind, kindAt] : kinds) meta.memberTypes.push_back(ReadTypeInfo(kind, kindAt));
    } else {
      for (const auto& member : meta.memberNames) {
        // Without types in the file the reader cannot tell a bare value from a record, so the
        // schema has to say it. An empty schema, or one that does not know the member, ends the
        // reading.
        auto known = schema_ ? schema_(meta.name, member) : std::nullopt;
        if (!known)
          in_.Fail(at, fmt::format("class {} is written without member types and its member {} is not one "
                                   "this reader knows",
                                   meta.name, member));
        meta.memberTypes.push_back(known->primitive ? MemberType::Of(known->type) : MemberType::AnyObject());
      }
    }
    if (!meta.system) {
      size_t libAt = in_.pos();
      meta.libraryId = in_.I32("a class's library id");
      if (!graph_.libraries_.count(meta.libraryId))
        in_.Fail(libAt, fmt::format("library {} of class {} is not defined before its use", meta.libraryId,
                                    meta.name));
    }
    // Objects and metadataById_ keep pointers to this entry, so metadata_ must be a container that
    // leaves its elements in place as it grows.
    graph_.metadata_.push_back(std::move(meta));
    const ClassMetadata& stored = graph_.metadata_.back();
    // The id of the first object of a class also names its metadata for later ClassWithId records.
    // It is entered before the members are read, so an object of the same class nested in this one
    // can already use it.
    if (!metadataById_.emplace(id, &stored).second)
      in_.Fail(at, fmt::format("object id {} is defined twice", id));
    return stored;
  }

  Item ReadClass(RecordType type, size_t at, int depth) {
    Object object;
    object.kind = Object::Kind::Class;
    object.offset = at;
    // The short form gives only an id and the id of earlier metadata; the other forms bring the
    // names, and with them the types, along.
    if (type == RecordType::ClassWithId) {
      object.id = in_.I32("a class's object id");
      size_t metaAt = in_.pos();
      int32_t metaId = in_.I32("a class's metadata id");
      auto it = metadataById_.find(metaId);
      if (it == metadataById_.end())
        in_.Fail(metaAt, fmt::format("class metadata {} is not defined before its use", metaId));
      object.meta = it->second;
      // Every member value takes at least one byte.
      if (object.meta->memberNames.size() > in_.left())
        in_.Fail(at, fmt::format("{} members of {} cannot fit in the {} bytes left",
                                 object.meta->memberNames.size(), object.meta->name, in_.left()));
    } else {
      object.meta = &ReadMetadata(type, at, object.id);
    }
    // This reference is held while nested records are read, and those may add further metadata.
    const ClassMetadata& meta = *object.meta;
    object.members.reserve(meta.memberNames.size());
    for (size_t i = 0; i < meta.memberNames.size(); ++i) {
      const MemberType& mt = meta.memberTypes[i];
      // Primitive members stand in the stream as bare bytes, and all others as complete records.
      // Mixing up the two would make the reader take value bytes for record types.
      if (mt.binary == BinaryType::Primitive) {
        object.members.push_back(ReadPrimitive(mt.primitive));
      } else {
        Item item = ReadRecord(Where::Member, depth + 1);
        // Pushed for null records too, so that members keeps the same positions as memberNames.
        object.members.push_back(item.value);
      }
    }
    Item item = ObjectItem(object, static_cast<uint8_t>(type));
    AddObject(std::move(object));
    return item;
  }

  Item ReadBinaryArray(size_t at, int depth) {
    Object a;
    a.kind = Object::Kind::Array;
    a.offset = at;
    a.id = in_.I32("an array's object id");
    size_t kindAt = in_.pos();
    uint8_t kind = in_.U8("an array kind");
    if (kind > static_cast<uint8_t>(ArrayKind::RectangularOffset))
      in_.Fail(kindAt, fmt::format("unknown array kind {}", kind));
    size_t rankAt = in_.pos();
    int32_t rank = in_.I32("an array rank");
    if (rank != 1) in_.Fail(rankAt, fmt::format("arrays of rank {} do not occur in this file", rank));
    a.length = in_.Count("array length", 0);
    auto arrayKind = static_cast<ArrayKind>(kind);
    // Only the three kinds with an offset have a lower bound in the stream. For the others the
    // element type follows at once, so reading a bound would shift everything after it.
    if (arrayKind == ArrayKind::SingleOffset || arrayKind == ArrayKind::JaggedOffset ||
        arrayKind == ArrayKind::RectangularOffset) {
      size_t boundAt = in_.pos();
      int32_t lower = in_.I32("an array lower bound");
      if (lower != 0) in_.Fail(boundAt, fmt::format("array lower bound {} (only 0 occurs in this file)", lower));
    }
    size_t typeAt = in_.pos();
    uint8_t binary = in_.U8("an array element type");
    if (binary > static_cast<uint8_t>(BinaryType::PrimitiveArray))
      in_.Fail(typeAt, fmt::format("unknown array element type kind {}", binary));
    a.elementType = ReadTypeInfo(static_cast<BinaryType>(binary), typeAt);
    // Primitive elements are packed without record bytes and kept as raw bytes. Other elements are
    // records that may nest, so only they need the depth.
    if (a.elementType.binary == BinaryType::Primitive) {
      a.kind = Object::Kind::PrimitiveArray;
      a.primitiveType = a.elementType.primitive;
      ReadPrimitiveElements(a);
    } else {
      ReadElements(a, depth);
    }
    Item item = ObjectItem(a, static_cast<uint8_t>(RecordType::BinaryArray));
    AddObject(std::move(a));
    return item;
  }

  Item ReadPrimitiveArray(size_t at) {
    Object a;
    a.kind = Object::Kind::PrimitiveArray;
    a.offset = at;
    a.id = in_.I32("an array's object id");
    a.length = in_.Count("array length", 0);
    size_t typeAt = in_.pos();
    uint8_t p = in_.U8("an array's primitive type");
    a.primitiveType = static_cast<PrimitiveType>(p);
    a.elementType = MemberType::Of(a.primitiveType);
    // Elements without a fixed size are refused here, where the error can point at the type byte.
    // The similar test in ReadPrimitiveElements covers arrays that come from a BinaryArray record.
    if (PrimitiveSize(a.primitiveType) == 0)
      in_.Fail(typeAt, fmt::format("arrays of {} do not occur in this file", PrimitiveTypeName(a.primitiveType)));
    ReadPrimitiveElements(a);
    Item item = ObjectItem(a, static_cast<uint8_t>(RecordType::ArraySinglePrimitive));
    AddObject(std::move(a));
    return item;
  }

  void ReadPrimitiveElements(Object& a) {
    size_t size = PrimitiveSize(a.primitiveType);
    if (size == 0)
      in_.Fail(a.offset, fmt::format("arrays of {} do not occur in this file", PrimitiveTypeName(a.primitiveType)));
    // Multiplied in 64 bits, since a length near 2^31 times 8 does not fit in 32. The test comes
    // before the copy, so raw never grows beyond the size of the file.
    if (static_cast<uint64_t>(a.length) * size > in_.left())
      in_.Fail(a.offset, fmt::format("array of {} {} values runs past the end of the file ({} bytes left)",
                                     a.length, PrimitiveTypeName(a.primitiveType), in_.left()));
    auto bytes = in_.Bytes(static_cast<size_t>(a.length) * size, "array elements");
    // The bytes keep the order of the file, lowest first, and are not decoded here.
    a.raw.assign(bytes.begin(), bytes.end());
  }

  void ReadElements(Object& a, int depth) {
    // i counts array positions, not records. An array of 5 written as a string, a run of 3 nulls
    // and a string takes i from 0 to 1, 4 and 5 and stores only elements 0 and 4. Positions
    // missing from elements are null.
    int32_t i = 0;
    while (i < a.length) {
      size_t at = in_.pos();
      Item item = ReadRecord(Where::Element, depth + 1);
      // Decided by the record type and not by the count, because a run of 0 would otherwise look
      // like an ordinary value.
      bool nullRecord = item.record == static_cast<uint8_t>(RecordType::ObjectNull) ||
                        item.record == static_cast<uint8_t>(RecordType::ObjectNullMultiple256) ||
                        item.record == static_cast<uint8_t>(RecordType::ObjectNullMultiple);
      if (nullRecord) {
        // A run of 0 would describe nothing; refuse it rather than spin in place.
        if (item.nulls == 0) in_.Fail(at, fmt::format("a run of 0 nulls at element {}", i));
        // Compared with the room left instead of adding to i, as the sum of two large counts could
        // overflow.
        if (item.nulls > a.length - i)
          in_.Fail(at, fmt::format("{} nulls at element {} overrun the array of {}", item.nulls, i, a.length));
        i += item.nulls;
        continue;
      }
      a.elements.emplace_back(i, item.value);
      ++i;
    }
  }

  Cursor in_;
  // Held by reference, so the caller's schema must outlive the parser.
  const Schema& schema_;
  Graph graph_;
  std::unordered_map<int32_t, const ClassMetadata*> metadataById_;
  // Id and offset of each reference met so far, checked in Run after the end record.
  std::vector<std::pair<int32_t, size_t>> references_;
};

Graph Parse(std::span<const uint8_t> bytes, const Schema& schema) {
  // Declared outside the try block so that the handler can still ask how far reading got. If the
  // constructor itself ran out of memory it is empty and the offset is 0.
  std::optional<Parser> parser;
  try {
    parser.emplace(bytes, schema);
    return parser->Run();
  } catch (const std::bad_alloc&) {
    // Nothing is sized from a count the bytes cannot back, so this is a file
    // larger than this machine can hold as objects, not a reader fault.
    throw FormatError(parser ? parser->offset() : 0, "the file's records need more memory than there is to read them");
  }
}

// ---------------------------------------------------------------------------
// Type names
// ---------------------------------------------------------------------------

namespace {

// Copies one type name from s[i...], dropping the assembly parts of generic
// arguments; stops at a ',' or ']' that does not belong to the name.
void CanonicalInto(std::string_view s, size_t& i, std::string& out) {
  while (i < s.size() && s[i] != ',' && s[i] != ']' && s[i] != '[') out += s[i++];
  // A loop, because a name can have several bracket groups, such as generic arguments followed by
  // an array suffix.
  while (i < s.size() && s[i] == '[') {
    if (i + 1 < s.size() && (s[i + 1] == ']' || s[i + 1] == ',')) {
      // array suffix: "[]", "[,]"
      while (i < s.size() && s[i] != ']') out += s[i++];
      if (i < s.size()) out += s[i++];
      continue;
    }
    // generic arguments: "[[Name, Assembly],[Name, Assembly]]" or "[Name,Name]"
    out += s[i++];
    for (;;) {
      // Arguments with their own brackets can carry an assembly name, which is dropped. Without
      // them a comma separates arguments, so nothing is skipped.
      bool bracketed = i < s.size() && s[i] == '[';
      if (bracketed) out += s[i++];
      // Stops at the comma before the assembly name or at the closing bracket. For List`1[[Foo,
      // Lib, Version=1]] it copies Foo, the skip below passes the rest, and the result is
      // List`1[[Foo]].
      CanonicalInto(s, i, out);
      if (bracketed) {
        while (i < s.size() && s[i] != ']') ++i;  // assembly name
        if (i < s.size()) out += s[i++];
      }
      if (i < s.size() && s[i] == ',') {
        out += s[i++];
        continue;
      }
      break;
    }
    if (i < s.size() && s[i] == ']') out += s[i++];
  }
}

}  // namespace

std::string CanonicalTypeName(std::string_view name) {
  std::string out;
  size_t i = 0;
  // An assembly name after the outermost type is dropped as well, because copying stops at its
  // comma: "Foo, Lib" gives "Foo".
  CanonicalInto(name, i, out);
  return out;
}

// ---------------------------------------------------------------------------
// RecordWriter
// ---------------------------------------------------------------------------

void RecordWriter::Lps(std::string_view text) {
  auto length = static_cast<uint32_t>(text.size());
  // Mirror of Cursor::Lps: 300 is written as AC 02. The test comes at the end so that empty text
  // still gets its one length byte, 0.
  do {
    uint8_t b = length & 0x7F;
    length >>= 7;
    if (length) b |= 0x80;
    U8(b);
  } while (length);
  out_.insert(out_.end(), text.begin(), text.end());
}

void RecordWriter::Int32(int32_t v) { UInt32(static_cast<uint32_t>(v)); }

void RecordWriter::UInt32(uint32_t v) {
  // Shifting writes the lowest byte first on any machine, as Cursor::Fixed expects.
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the bit pattern and not a converted number, so -0.0 and the bits of a NaN are kept.
void RecordWriter::Single(float v) { UInt32(std::bit_cast<uint32_t>(v)); }

void RecordWriter::Boolean(bool v) { U8(v ? 1 : 0); }

// Must come first in the stream. After the root id stand the header id -1 and the version 1.0, the
// only version that ReadHeader accepts.
void RecordWriter::Header(int32_t rootId) {
  U8(static_cast<uint8_t>(RecordType::SerializedStreamHeader));
  Int32(rootId);
  Int32(-1);
  Int32(1);
  Int32(0);
}

void RecordWriter::Library(int32_t id, std::string_view name) {
  U8(static_cast<uint8_t>(RecordType::BinaryLibrary));
  Int32(id);
  Lps(name);
}

// Has to write exactly what ReadTypeInfo reads for the same kind; kinds without details write
// nothing.
void RecordWriter::TypeInfo(const MemberType& type) {
  switch (type.binary) {
    case BinaryType::Primitive:
    case BinaryType::PrimitiveArray: U8(static_cast<uint8_t>(type.primitive)); break;
    case BinaryType::SystemClass: Lps(type.className); break;
    case BinaryType::Class:
      Lps(type.className);
      Int32(type.libraryId);
      break;
    default: break;
  }
}

void RecordWriter::ClassRecord(int32_t id, const ClassShape& shape) {
  // Shapes are told apart by address. Pass the same ClassShape object for each instance and keep
  // it in place while writing; an equal copy would be written out in full again.
  auto [it, first] = written_.emplace(&shape, id);
  if (!first) {
    U8(static_cast<uint8_t>(RecordType::ClassWithId));
    Int32(id);
    // The id of the first object written with this shape, under which the reader stored the
    // metadata.
    Int32(it->second);
    return;
  }
  U8(static_cast<uint8_t>(shape.system ? RecordType::SystemClassWithMembersAndTypes
                                       : RecordType::ClassWithMembersAndTypes));
  Int32(id);
  Lps(shape.name);
  Int32(static_cast<int32_t>(shape.members.size()));
  // Names, then kinds, then details, each for all members: the order in which ReadMetadata takes
  // them. The member values are not written here; the caller adds them next, in the order of
  // shape.members.
  for (const auto& member : shape.members) Lps(member.first);
  for (const auto& member : shape.members) U8(static_cast<uint8_t>(member.second.binary));
  for (const auto& member : shape.members) TypeInfo(member.second);
  if (!shape.system) Int32(shape.libraryId);
}

void RecordWriter::String(int32_t id, std::string_view text) {
  U8(static_cast<uint8_t>(RecordType::BinaryObjectString));
  Int32(id);
  Lps(text);
}

void RecordWriter::Reference(int32_t id) {
  U8(static_cast<uint8_t>(RecordType::MemberReference));
  Int32(id);
}

void RecordWriter::Null() { U8(static_cast<uint8_t>(RecordType::ObjectNull)); }

void RecordWriter::NullRun(int32_t count) {
  // Zero must write nothing, because the reader refuses a run of 0.
  if (count <= 0) return;
  // Takes the shortest record for the count: one byte for a single null, two for up to 255, five
  // from 256 on. Runs above 1 belong only among array elements.
  if (count == 1) {
    Null();
  } else if (count < 256) {
    U8(static_cast<uint8_t>(RecordType::ObjectNullMultiple256));
    U8(static_cast<uint8_t>(count));
  } else {
    U8(static_cast<uint8_t>(RecordType::ObjectNullMultiple));
    Int32(count);
  }
}

// Only for types with a fixed size. For the others PrimitiveSize gives 0, so the loop would write
// no value after the type byte.
void RecordWriter::PrimitiveTyped(PrimitiveType type, uint64_t bits) {
  U8(static_cast<uint8_t>(RecordType::MemberPrimitiveTyped));
  U8(static_cast<uint8_t>(type));
  for (size_t i = 0; i < PrimitiveSize(type); ++i) U8(static_cast<uint8_t>(bits >> (8 * i)));
}

// Writes only the head of a one-dimensional array. The caller must follow it with records, or null
// runs, that cover exactly length elements.
void RecordWriter::BinaryArray(int32_t id, int32_t length, const MemberType& elementType) {
  U8(static_cast<uint8_t>(RecordType::BinaryArray));
  Int32(id);
  U8(static_cast<uint8_t>(ArrayKind::Single));
  Int32(1);
  Int32(length);
  U8(static_cast<uint8_t>(elementType.binary));
  TypeInfo(elementType);
}

// Writes the whole array, elements included, unlike BinaryArray.
void RecordWriter::SingleArray(int32_t id, std::span<const float> values) {
  U8(static_cast<uint8_t>(RecordType::ArraySinglePrimitive));
  Int32(id);
  Int32(static_cast<int32_t>(values.size()));
  U8(static_cast<uint8_t>(PrimitiveType::Single));
  size_t start = out_.size();
  out_.resize(start + values.size() * 4);
  if constexpr (std::endian::native == std::endian::little) {
    // On a little-endian machine the floats in memory already have the byte order of the file and
    // are copied in one go. An empty span is left out because its pointer may be null, which
    // memcpy does not allow.
    if (!values.empty()) std::memcpy(out_.data() + start, values.data(), values.size() * 4);
  } else {
    for (size_t i = 0; i < values.size(); ++i) {
      auto bits = std::bit_cast<uint32_t>(values[i]);
      for (int k = 0; k < 4; ++k) out_[start + i * 4 + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
  }
}

// Must be the last call, after all referenced objects are written. Run stops at this record and
// refuses any bytes behind it.
void RecordWriter::End() { U8(static_cast<uint8_t>(RecordType::MessageEnd)); }

}  // namespace levels::nrbf
