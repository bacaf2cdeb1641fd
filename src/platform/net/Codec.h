// The typed byte encoding shared by every networking message: remote-call
// arguments, instantiation data, room and player properties and state streams.
//
// A value is a one-byte tag followed by its payload; exact types survive the
// trip (an integer never comes back as a float, a byte never as an integer).
//
//   tag  type         payload
//   0    null         -
//   1/2  bool         - (1 = false, 2 = true)
//   3    byte         1 byte
//   4    int32        zigzag varint (1..5 bytes)
//   5    float        4 bytes, IEEE 754 little-endian
//   6    text         varint byte length, UTF-8 bytes
//   7    Vector2      2 floats
//   8    Vector3      3 floats
//   9    Quaternion   4 floats (x, y, z, w)
//   10   float list   varint count, floats
//   11   list         varint count, values
//   12   dictionary   varint count, (text key without tag, value) pairs in order
//
// Decoding into a value that already holds the same shape reuses its storage
// (lists, dictionaries, texts), so a client that keeps its message between
// updates decodes a stream of scalars without allocating.
//
// The reader trusts nothing: every length is checked against the bytes left,
// nesting is bounded, texts must be valid UTF-8, dictionary keys unique, and a
// failure records what went wrong and where instead of throwing.
//
// Contents: DecodeLimits | ByteWriter | ByteReader | whole-value helpers
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Variant.h"

namespace platform::net {

using Bytes = std::vector<uint8_t>;

enum class ValueTag : uint8_t {
  Null = 0,
  False = 1,
  True = 2,
  Byte = 3,
  Int = 4,
  Float = 5,
  String = 6,
  Vector2 = 7,
  Vector3 = 8,
  Quaternion = 9,
  FloatList = 10,
  List = 11,
  Dict = 12,
};

struct DecodeLimits {
  int maxDepth = 16;              // nesting of lists and dictionaries
  size_t maxDictEntries = 1024;   // per dictionary (lookups in a dictionary are linear)
  size_t maxStringBytes = 16384;  // per text
};

// --- ByteWriter ---------------------------------------------------------------------

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(Bytes& out) : out_(&out) {}

  void U8(uint8_t v) { buffer().push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void VarU32(uint32_t v);
  void I32(int32_t v) { VarU32((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)); }
  void F32(float v);
  void String(std::string_view s);
  void Vector2(core::Vector2 v);
  void Vector3(core::Vector3 v);
  void Quaternion(core::Quaternion q);
  void StringList(const std::vector<std::string>& list);
  void Value(const core::Variant& v);
  void List(const core::VariantList& list);
  void Dict(const core::VariantDict& dict);
  void Raw(std::span<const uint8_t> bytes) { buffer().insert(buffer().end(), bytes.begin(), bytes.end()); }

  Bytes& bytes() { return buffer(); }
  size_t size() const { return out_ ? out_->size() : own_.size(); }
  Bytes Take() { return std::move(buffer()); }

 private:
  Bytes& buffer() { return out_ ? *out_ : own_; }
  Bytes own_;
  Bytes* out_ = nullptr;
};

// --- ByteReader ---------------------------------------------------------------------

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes, DecodeLimits limits = {})
      : data_(bytes), limits_(limits) {}

  // Each read returns false once anything has failed; the first failure is kept.
  // The smallest reads are inline: they are most of the work of a stream.
  bool U8(uint8_t& out) {
    if (!Need(1)) return false;
    out = data_[pos_++];
    return true;
  }
  bool Bool(bool& out);
  bool VarU32(uint32_t& out) {
    if (ok() && pos_ < data_.size() && data_[pos_] < 0x80) {
      out = data_[pos_++];
      return true;
    }
    return LongVarU32(out);
  }
  bool I32(int32_t& out) {
    uint32_t z;
    if (!VarU32(z)) return false;
    out = static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1));
    return true;
  }
  bool F32(float& out) {
    if (!Need(4)) return false;
    out = F32At(0);
    pos_ += 4;
    return true;
  }
  bool String(std::string& out);
  bool Vector2(core::Vector2& out);
  bool Vector3(core::Vector3& out);
  bool Quaternion(core::Quaternion& out);
  bool StringList(std::vector<std::string>& out);
  bool Value(core::Variant& out);
  bool List(core::VariantList& out);
  bool Dict(core::VariantDict& out);
  // Checks one value (or a list of values) exactly as Value (List) would,
  // failing with the same messages, but builds nothing: for a relay that
  // passes the bytes on as they are.
  bool SkipValue();
  bool SkipList();
  // A count of items that each take at least `minBytes`: refuses counts the
  // remaining bytes cannot hold, so a forged count never allocates.
  bool Count(uint32_t& out, size_t minBytes) {
    if (!VarU32(out)) return false;
    if (minBytes && out > remaining() / minBytes) return CountTooLarge(out);
    return true;
  }

  bool ok() const { return error_.empty(); }
  bool AtEnd() const { return pos_ == data_.size(); }
  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  const std::string& error() const { return error_; }
  // Records a failure (for checks made by the caller); always returns false.
  bool Fail(std::string_view what);
  // Fails unless every byte was read.
  bool ExpectEnd();

 private:
  bool Need(size_t n) {
    if (!ok()) return false;
    if (data_.size() - pos_ < n) return Fail("truncated");
    return true;
  }
  bool LongVarU32(uint32_t& out);
  bool SkipFloats(size_t count);
  // The float `offset` bytes ahead; the caller has checked the bytes are there.
  float F32At(size_t offset) const {
    uint32_t bits;
    std::memcpy(&bits, data_.data() + pos_ + offset, 4);
    if constexpr (std::endian::native != std::endian::little)
      bits = (bits >> 24) | ((bits >> 8) & 0xFF00) | ((bits << 8) & 0xFF0000) | (bits << 24);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
  }
  bool CountTooLarge(uint32_t count);
  bool QuickValue(core::Variant& out);
  bool QuickKey(const std::string& held);
  bool ValueAt(core::Variant& out, int depth);
  bool ListAt(core::VariantList& out, int depth);
  bool DictAt(core::VariantDict& out, int depth);
  bool Text(std::string_view& out);
  bool SkipValueAt(int depth);
  bool SkipListAt(int depth);
  bool SkipDictAt(int depth);

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  DecodeLimits limits_;
  std::string error_;
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// --- whole values -------------------------------------------------------------------

Bytes EncodeValue(const core::Variant& value);
// False with `error` set when the bytes are not exactly one well-formed value.
bool DecodeValue(std::span<const uint8_t> bytes, core::Variant& out, std::string& error,
                 DecodeLimits limits = {});

}  // namespace platform::net
