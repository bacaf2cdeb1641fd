/*
 * Writes variants as a tag byte followed by a payload, with varint lengths, and reads them back.
 * The reader works on untrusted-length data: each count is checked against the bytes left before
 * storage is sized, and the first failure is kept and ends the read. Decoding goes into the
 * caller's existing values to reuse their storage, with quick paths that either take a whole item
 * or leave the position alone for the general path. The skipping methods walk the same format with
 * the same checks but build nothing, so a change to the format has to be made in the writer, the
 * decoder, the quick path and the skipper together.
 */
#include "platform/net/Codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform::net {

using core::Variant;
using core::VariantDict;
using core::VariantList;

// --- ByteWriter ---------------------------------------------------------------------

void ByteWriter::VarU32(uint32_t v) {
  Bytes& b = buffer();
  while (v >= 0x80) {
    // Seven bits go out per byte, lowest first, with the top bit meaning that more follow; the
    // cast drops the higher bits. 300 becomes 0xAC, then 2 remains and is written as 0x02.
    b.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<uint8_t>(v));
}

void ByteWriter::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  // Floats travel little-endian, so a big-endian host swaps the bytes: 1.0 is 00 00 80 3F on the
  // wire everywhere.
  if constexpr (std::endian::native != std::endian::little)
    bits = (bits >> 24) | ((bits >> 8) & 0xFF00) | ((bits << 8) & 0xFF0000) | (bits << 24);
  Bytes& b = buffer();
  size_t at = b.size();
  b.resize(at + 4);
  std::memcpy(b.data() + at, &bits, 4);
}

void ByteWriter::String(std::string_view s) {
  // The length counts bytes, not characters, which is what Text expects when it reads.
  VarU32(static_cast<uint32_t>(s.size()));
  buffer().insert(buffer().end(), s.begin(), s.end());
}

void ByteWriter::Vector2(core::Vector2 v) {
  F32(v.x);
  F32(v.y);
}

void ByteWriter::Vector3(core::Vector3 v) {
  F32(v.x);
  F32(v.y);
  F32(v.z);
}

void ByteWriter::Quaternion(core::Quaternion q) {
  F32(q.x);
  F32(q.y);
  F32(q.z);
  F32(q.w);
}

void ByteWriter::StringList(const std::vector<std::string>& list) {
  VarU32(static_cast<uint32_t>(list.size()));
  for (const auto& s : list) String(s);
}

void ByteWriter::List(const VariantList& list) {
  VarU32(static_cast<uint32_t>(list.size()));
  for (const auto& v : list) Value(v);
}

void ByteWriter::Dict(const VariantDict& dict) {
  VarU32(static_cast<uint32_t>(dict.size()));
  // Entries go out in the dictionary's own order, which lets DictAt match them one by one against
  // the dictionary it already holds.
  for (const auto& [key, value] : dict) {
    String(key);
    Value(value);
  }
}

void ByteWriter::Value(const Variant& v) {
  switch (v.type()) {
    case core::VariantType::Null: U8(static_cast<uint8_t>(ValueTag::Null)); return;
    case core::VariantType::Bool:
      // A boolean is carried by the tag alone and has no payload byte.
      U8(static_cast<uint8_t>(v.Get<bool>() ? ValueTag::True : ValueTag::False));
      return;
    case core::VariantType::Byte:
      U8(static_cast<uint8_t>(ValueTag::Byte));
      U8(v.Get<uint8_t>());
      return;
    case core::VariantType::Int:
      U8(static_cast<uint8_t>(ValueTag::Int));
      I32(v.Get<int32_t>());
      return;
    case core::VariantType::Float:
      U8(static_cast<uint8_t>(ValueTag::Float));
      F32(v.Get<float>());
      return;
    case core::VariantType::String:
      U8(static_cast<uint8_t>(ValueTag::String));
      String(v.Get<std::string>());
      return;
    case core::VariantType::Vector2:
      U8(static_cast<uint8_t>(ValueTag::Vector2));
      Vector2(v.Get<core::Vector2>());
      return;
    case core::VariantType::Vector3:
      U8(static_cast<uint8_t>(ValueTag::Vector3));
      Vector3(v.Get<core::Vector3>());
      return;
    case core::VariantType::Quaternion:
      U8(static_cast<uint8_t>(ValueTag::Quaternion));
      Quaternion(v.Get<core::Quaternion>());
      return;
    case core::VariantType::FloatList: {
      U8(static_cast<uint8_t>(ValueTag::FloatList));
      const auto& list = v.Get<core::FloatList>();
      VarU32(static_cast<uint32_t>(list.size()));
      for (float f : list) F32(f);
      return;
    }
    case core::VariantType::List:
      U8(static_cast<uint8_t>(ValueTag::List));
      List(v.Get<VariantList>());
      return;
    case core::VariantType::Dict:
      U8(static_cast<uint8_t>(ValueTag::Dict));
      Dict(v.Get<VariantDict>());
      return;
  }
}

// --- ByteReader ---------------------------------------------------------------------

bool ByteReader::Fail(std::string_view what) {
  // Later failures do not replace the first one. The position is taken as it stands, so callers
  // move it, or leave it, to the byte they want named before they call this.
  if (error_.empty()) error_ = fmt::format("{} at byte {}", what, pos_);
  return false;
}

bool ByteReader::ExpectEnd() {
  // An earlier failure is left as the reported error instead of being masked by a complaint about
  // trailing bytes.
  if (!ok()) return false;
  if (!AtEnd()) return Fail(fmt::format("{} unexpected trailing bytes", remaining()));
  return true;
}

bool ByteReader::Bool(bool& out) {
  uint8_t b;
  if (!U8(b)) return false;
  if (b > 1) return Fail("bad boolean");
  out = b == 1;
  return true;
}

// Reads from a pointer and moves the position once; a failure names the byte
// the byte-by-byte read would have stopped after.
bool ByteReader::LongVarU32(uint32_t& out) {
  if (!ok()) return false;
  const uint8_t* p = data_.data() + pos_;
  const size_t left = data_.size() - pos_;
  uint32_t value = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (i == left) {
      pos_ += i;
      return Fail("truncated");
    }
    uint8_t b = p[i];
    // Four bytes supply 28 bits, so the fifth has room for only 4 more. FF FF FF FF 0F is the
    // largest value, 4294967295; a fifth byte of 0x10 would need bit 32.
    if (i == 4 && b > 0x0F) {
      pos_ += i + 1;
      return Fail("varint overflow");
    }
    value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      pos_ += i + 1;
      // The output is written only on success, so a failed read leaves the caller's value as it
      // was.
      out = value;
      return true;
    }
  }
  pos_ += 5;
  return Fail("varint too long");
}

bool ByteReader::CountTooLarge(uint32_t count) { return Fail(fmt::format("count {} exceeds the message", count)); }

bool ByteReader::Text(std::string_view& out) {
  uint32_t n;
  if (!Count(n, 1)) return false;
  if (n > limits_.maxStringBytes) return Fail(fmt::format("text of {} bytes is too long", n));
  // The view points into the message itself and holds only as long as those bytes do; String makes
  // a copy for callers that need one.
  std::string_view text(reinterpret_cast<const char*>(data_.data() + pos_), n);
  // The position has not moved past the text yet, so the failure names the byte where the text
  // starts.
  if (!IsValidUtf8(text)) return Fail("text is not valid UTF-8");
  out = text;
  pos_ += n;
  return true;
}

bool ByteReader::String(std::string& out) {
  std::string_view text;
  if (!Text(text)) return false;
  out.assign(text);
  return true;
}

// With every float there the checks of each read always pass; otherwise the
// reads go one by one so that the failure names the same byte.
bool ByteReader::Vector2(core::Vector2& out) { return F32(out.x) && F32(out.y); }
bool ByteReader::Vector3(core::Vector3& out) {
  if (ok() && remaining() >= 12) {
    out = {F32At(0), F32At(4), F32At(8)};
    pos_ += 12;
    return true;
  }
  return F32(out.x) && F32(out.y) && F32(out.z);
}
bool ByteReader::Quaternion(core::Quaternion& out) {
  if (ok() && remaining() >= 16) {
    out = {F32At(0), F32At(4), F32At(8), F32At(12)};
    pos_ += 16;
    return true;
  }
  return F32(out.x) && F32(out.y) && F32(out.z) && F32(out.w);
}

bool ByteReader::StringList(std::vector<std::string>& out) {
  uint32_t n;
  // Even an empty string takes one length byte, so a count larger than the bytes left is refused
  // before anything is reserved.
  if (!Count(n, 1)) return false;
  out.clear();
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::string s;
    if (!String(s)) return false;
    out.push_back(std::move(s));
  }
  return true;
}

bool ByteReader::Value(Variant& out) { return ValueAt(out, 0); }
bool ByteReader::List(VariantList& out) { return ListAt(out, 0); }
bool ByteReader::Dict(VariantDict& out) { return DictAt(out, 0); }

namespace {

// Stores a plain value without rebuilding the variant when it already holds the type.
template <class T>
[[gnu::always_inline]] inline void Assign(Variant& out, T value) {
  if (T* held = out.TryGet<T>()) *held = value;
  else out = Variant(value);
}

[[gnu::always_inline]] inline float FloatAt(const uint8_t* p) {
  uint32_t bits;
  std::memcpy(&bits, p, 4);
  if constexpr (std::endian::native != std::endian::little)
    bits = (bits >> 24) | ((bits >> 8) & 0xFF00) | ((bits << 8) & 0xFF0000) | (bits << 24);
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

}  // namespace

// The values a stream is made of (flags, numbers, vectors, rotations), read
// in one step where no check can fail: the tag is one of them and all its
// bytes are there. Anything else reads nothing and returns false, and the
// general path reads it with every check (and the same failures). Called
// only while nothing has failed.
[[gnu::always_inline]] inline bool ByteReader::QuickValue(Variant& out) {
  const uint8_t* p = data_.data() + pos_;
  const size_t left = data_.size() - pos_;
  // Nothing left is not reported here; the general path meets the same end and records the
  // failure.
  if (left == 0) return false;
  switch (static_cast<ValueTag>(p[0])) {
    case ValueTag::False: Assign(out, false); pos_ += 1; return true;
    case ValueTag::True: Assign(out, true); pos_ += 1; return true;
    case ValueTag::Byte:
      if (left < 2) return false;
      // The byte is passed as uint8_t, so the variant holds a Byte and not an Int.
      Assign(out, p[1]);
      pos_ += 2;
      return true;
    case ValueTag::Int: {
      // Only a one-byte varint is taken here; a longer one has the top bit set and goes to the
      // general path.
      if (left < 2 || p[1] >= 0x80) return false;
      const uint32_t z = p[1];
      // Undoes the zigzag form, where the lowest bit is the sign: 4 gives 2, and 3 gives 1 xor
      // 0xFFFFFFFF, which is -2.
      Assign(out, static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1)));
      pos_ += 2;
      return true;
    }
    case ValueTag::Float:
      // The sizes include the tag byte: 5 is the tag and one float, and the vectors and the
      // rotation below add 4 for each further float.
      if (left < 5) return false;
      Assign(out, FloatAt(p + 1));
      pos_ += 5;
      return true;
    case ValueTag::Vector2:
      if (left < 9) return false;
      Assign(out, core::Vector2(FloatAt(p + 1), FloatAt(p + 5)));
      pos_ += 9;
      return true;
    case ValueTag::Vector3:
      if (left < 13) return false;
      Assign(out, core::Vector3(FloatAt(p + 1), FloatAt(p + 5), FloatAt(p + 9)));
      pos_ += 13;
      return true;
    case ValueTag::Quaternion:
      if (left < 17) return false;
      Assign(out, core::Quaternion(FloatAt(p + 1), FloatAt(p + 5), FloatAt(p + 9), FloatAt(p + 13)));
      pos_ += 17;
      return true;
    default: return false;
  }
}

// A dictionary key equal to `held`, a short ASCII text (so valid UTF-8,
// within the limits), read in one pass that compares and checks it. False
// (nothing read) otherwise: the general path reads the key.
[[gnu::always_inline]] inline bool ByteReader::QuickKey(const std::string& held) {
  const size_t size = held.size();
  // Below 0x80 the length fits in one varint byte, so the key takes size + 1 bytes and the first
  // of them can be compared directly with the size.
  if (size >= 0x80 || size > limits_.maxStringBytes || data_.size() - pos_ < size + 1) return false;
  const uint8_t* p = data_.data() + pos_;
  if (p[0] != size) return false;
  const uint8_t* q = p + 1;
  const auto* h = reinterpret_cast<const uint8_t*>(held.data());
  uint64_t differ = 0, high = 0;
  auto word = [](const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  if (size >= 8) {  // eight bytes at a time, the last word overlapping the one before
    for (size_t i = 0; i < size; i += 8) {
      // The last word is pulled back to end with the key, so no byte past it is read. For 11 bytes
      // the words start at 0 and 3 and cover 0 to 10.
      const size_t at = std::min(i, size - 8);
      differ |= word(q + at) ^ word(h + at);
      high |= word(q + at);
    }
  } else {
    for (size_t i = 0; i < size; ++i) {
      differ |= q[i] ^ h[i];
      high |= q[i];
    }
  }
  // Equal bytes are not enough: a top bit set anywhere means the key is not ASCII, and the general
  // path has to check it as UTF-8.
  if (differ || (high & 0x8080808080808080ull)) return false;
  pos_ += size + 1;
  return true;
}

// Lists and dictionaries are decoded in place: elements of the same type keep
// their storage, which is what lets a kept message decode without allocating.
bool ByteReader::ListAt(VariantList& out, int depth) {
  // The depth counts the containers around this one. With a maximum of 2, a list within a list
  // passes and a third level fails, which bounds the recursion.
  if (depth >= limits_.maxDepth) return Fail("values nested too deeply");
  uint32_t n;
  if (!Count(n, 1)) return false;
  // The count was held against the bytes left, so a short message cannot ask for a huge list.
  // Elements that remain keep their old values until they are read over, so a failure leaves a
  // mixture.
  out.resize(n);
  for (auto& value : out)
    if (!QuickValue(value) && !ValueAt(value, depth + 1)) return false;
  return true;
}

bool ByteReader::DictAt(VariantDict& out, int depth) {
  if (depth >= limits_.maxDepth) return Fail("values nested too deeply");
  uint32_t n;
  // Each entry is at least a key length and a tag.
  if (!Count(n, 2)) return false;
  if (n > limits_.maxDictEntries) return Fail(fmt::format("dictionary of {} entries is too large", n));
  // A stream sends the same keys every update: while they come in the order
  // the dictionary holds them, only the values are read over (keeping their
  // storage), and the keys, its own, are unique already. Nothing is read
  // twice, so a hostile nesting cannot multiply the work.
  uint32_t read = 0;
  std::string_view key;
  bool keyRead = false;
  if (out.size() == n) {
    for (auto& [held, value] : out) {
      // A miss here reads nothing, so Text starts at the same key; long or non-ASCII keys can
      // still match through it.
      if (!QuickKey(held)) {
        if (!Text(key)) return false;
        if (held != key) {
          // The key has been read already, and the flag keeps the loop further down from reading
          // another in its place.
          keyRead = true;
          break;
        }
      }
      if (!QuickValue(value) && !ValueAt(value, depth + 1)) return false;
      ++read;
    }
    if (!keyRead) return true;
  }
  // Another shape: keep the entries read so far, then go on key by key.
  std::vector<VariantDict::Entry> prefix;
  prefix.reserve(read);
  // Moves out just the entries matched so far. Holding a, b, c and receiving a, b, d, it keeps a
  // and b, and the loop below continues at d.
  for (auto entry = out.begin(); prefix.size() < read; ++entry)
    prefix.emplace_back(entry->first, std::move(entry->second));
  // Entries left over from the old shape would otherwise survive or be taken for duplicates. The
  // pending key views the message, not the dictionary, so it outlives this.
  out.Clear();
  for (auto& [k, v] : prefix) out.Set(k, std::move(v));
  for (; read < n; ++read) {
    if (!keyRead && !Text(key)) return false;
    keyRead = false;
    Variant value;
    if (!ValueAt(value, depth + 1)) return false;
    size_t before = out.size();
    out.Set(key, std::move(value));
    // A key that was already there does not make the dictionary grow, and that is how a duplicate
    // shows.
    if (out.size() == before) return Fail(fmt::format("duplicate dictionary key \"{}\"", key));
  }
  return true;
}

bool ByteReader::ValueAt(Variant& out, int depth) {
  uint8_t tag;
  if (!U8(tag)) return false;
  switch (static_cast<ValueTag>(tag)) {
    case ValueTag::Null: out = Variant(); return true;
    case ValueTag::False: Assign(out, false); return true;
    case ValueTag::True: Assign(out, true); return true;
    case ValueTag::Byte: {
      uint8_t b;
      if (!U8(b)) return false;
      Assign(out, b);
      return true;
    }
    case ValueTag::Int: {
      int32_t i;
      if (!I32(i)) return false;
      Assign(out, i);
      return true;
    }
    case ValueTag::Float: {
      float f;
      if (!F32(f)) return false;
      Assign(out, f);
      return true;
    }
    case ValueTag::String: {
      std::string_view text;
      if (!Text(text)) return false;
      // Assigning into the held string can reuse its capacity, where a new variant would start
      // afresh.
      if (auto* held = out.TryGet<std::string>()) held->assign(text);
      else out = Variant(text);
      return true;
    }
    case ValueTag::Vector2: {
      core::Vector2 v;
      if (!Vector2(v)) return false;
      Assign(out, v);
      return true;
    }
    case ValueTag::Vector3: {
      core::Vector3 v;
      if (!Vector3(v)) return false;
      Assign(out, v);
      return true;
    }
    case ValueTag::Quaternion: {
      core::Quaternion q;
      if (!Quaternion(q)) return false;
      Assign(out, q);
      return true;
    }
    case ValueTag::FloatList: {
      uint32_t n;
      // Each float takes 4 bytes, so the count is checked against that size before the list is
      // resized.
      if (!Count(n, 4)) return false;
      if (!out.Is<core::FloatList>()) out = Variant(core::FloatList());
      auto& list = out.Get<core::FloatList>();
      list.resize(n);
      for (uint32_t i = 0; i < n; ++i)
        if (!F32(list[i])) return false;
      return true;
    }
    case ValueTag::List: {
      if (!out.Is<VariantList>()) out = Variant(VariantList());
      // The depth is passed on unchanged, since ListAt and DictAt add one themselves for what they
      // contain.
      return ListAt(out.Get<VariantList>(), depth);
    }
    case ValueTag::Dict: {
      if (!out.Is<VariantDict>()) out = Variant(VariantDict());
      return DictAt(out.Get<VariantDict>(), depth);
    }
  }
  // Reading the tag moved the position past it; stepping back makes the failure name the tag. An
  // unknown tag at byte 7 is reported at 7, not 8.
  --pos_;
  return Fail(fmt::format("unknown value tag {}", tag));
}

// --- checking without building ------------------------------------------------------

bool ByteReader::SkipValue() { return SkipValueAt(0); }
bool ByteReader::SkipList() { return SkipListAt(0); }

// Checks depth and count as ListAt does, so a list refused here for either reason is refused there
// too.
bool ByteReader::SkipListAt(int depth) {
  if (depth >= limits_.maxDepth) return Fail("values nested too deeply");
  uint32_t n;
  if (!Count(n, 1)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!SkipValueAt(depth + 1)) return false;
  return true;
}

bool ByteReader::SkipDictAt(int depth) {
  if (depth >= limits_.maxDepth) return Fail("values nested too deeply");
  uint32_t n;
  if (!Count(n, 2)) return false;
  // The limit also bounds the duplicate search, which compares each key with those before it.
  if (n > limits_.maxDictEntries) return Fail(fmt::format("dictionary of {} entries is too large", n));
  // The keys seen so far, for the duplicate check; small dictionaries (the
  // usual case) need no allocation, and the inline slots are filled as used.
  constexpr uint32_t kInlineKeys = 16;
  const char* inlineData[kInlineKeys];
  size_t inlineSize[kInlineKeys];
  std::vector<std::string_view> moreKeys;
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view key;
    if (!Text(key)) return false;
    bool duplicate = false;
    // The choice depends on the total count and not on the current index, so all keys of one
    // dictionary are kept in the same place. Either way only views into the message are stored.
    if (n <= kInlineKeys) {
      for (uint32_t k = 0; k < i && !duplicate; ++k) duplicate = std::string_view(inlineData[k], inlineSize[k]) == key;
      inlineData[i] = key.data();
      inlineSize[i] = key.size();
    } else {
      duplicate = std::find(moreKeys.begin(), moreKeys.end(), key) != moreKeys.end();
      moreKeys.push_back(key);
    }
    if (!SkipValueAt(depth + 1)) return false;
    // The duplicate is reported after its value has been skipped, as DictAt does, so a broken
    // value is the failure named by both.
    if (duplicate) return Fail(fmt::format("duplicate dictionary key \"{}\"", key));
  }
  return true;
}

bool ByteReader::SkipFloats(size_t count) {
  if (ok() && remaining() >= 4 * count) {
    pos_ += 4 * count;
    return true;
  }
  // Too few bytes are left for a single step, so the floats are read one at a time and the failure
  // falls where decoding would put it.
  float f;
  for (size_t i = 0; i < count; ++i)
    if (!F32(f)) return false;
  return true;
}

bool ByteReader::SkipValueAt(int depth) {
  uint8_t tag;
  if (!U8(tag)) return false;
  switch (static_cast<ValueTag>(tag)) {
    case ValueTag::Null:
    case ValueTag::False:
    case ValueTag::True: return true;
    // The comma moves the position only once the byte is known to be there, and then yields true.
    case ValueTag::Byte: return Need(1) && (++pos_, true);
    case ValueTag::Int: {
      int32_t i;
      return I32(i);
    }
    case ValueTag::Float: return Need(4) && (pos_ += 4, true);
    case ValueTag::String: {
      std::string_view text;
      // The text is read although nobody wants it, because its length and its UTF-8 have to be
      // checked.
      return Text(text);
    }
    case ValueTag::Vector2: return SkipFloats(2);
    case ValueTag::Vector3: return SkipFloats(3);
    case ValueTag::Quaternion: return SkipFloats(4);
    case ValueTag::FloatList: {
      uint32_t n;
      if (!Count(n, 4)) return false;
      // Count has confirmed 4 bytes for each element, so this stays within the message; widening
      // first keeps the product from wrapping at 32 bits.
      pos_ += size_t{n} * 4;
      return true;
    }
    case ValueTag::List: return SkipListAt(depth);
    case ValueTag::Dict: return SkipDictAt(depth);
  }
  --pos_;
  return Fail(fmt::format("unknown value tag {}", tag));
}

bool IsValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    // Keys and names are mostly ASCII: pass eight such bytes at a time.
    uint64_t word;
    // The length test comes first, so the copy never reads beyond the text. A single byte with its
    // top bit set sends all eight to the slower checks, starting with the first.
    if (n - i >= 8 && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length and the first bits of the code point. A continuation byte, or
    // one from 0xF8 up, cannot start a character and is refused.
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29, which
      // is 0xE9.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest code point allowed for each length, indexed by that length. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong; surrogates and values above 0x10FFFF are refused
    // with it.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// --- whole values -------------------------------------------------------------------

Bytes EncodeValue(const Variant& value) {
  ByteWriter w;
  w.Value(value);
  return w.Take();
}

bool DecodeValue(std::span<const uint8_t> bytes, Variant& out, std::string& error, DecodeLimits limits) {
  ByteReader r(bytes, limits);
  // The bytes must hold exactly one value, so anything after it is an error too. On failure the
  // output may already be partly overwritten and should not be used.
  if (r.Value(out) && r.ExpectEnd()) return true;
  error = r.error();
  return false;
}

}  // namespace platform::net
