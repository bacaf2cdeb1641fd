/*
 * Implements the dictionary and the printed form of the dynamic values. The dictionary's entries
 * vector is the truth and fixes the order; the hash index beside it only maps keys to places in
 * that vector. Lookups and insertions go through Position, which scans the entries while there is
 * no index and probes the index once there is one. Whatever moves entries must therefore rebuild
 * the index before the next lookup. Printing recurses through lists and dictionaries.
 */
#include "platform/core/Variant.h"

#include <fmt/format.h>

#include <cstddef>
#include <functional>

namespace platform::core {

const char* VariantTypeName(VariantType type) {
  switch (type) {
    case VariantType::Null: return "null";
    case VariantType::Bool: return "bool";
    case VariantType::Byte: return "byte";
    case VariantType::Int: return "int";
    case VariantType::Float: return "float";
    case VariantType::String: return "string";
    case VariantType::Vector2: return "Vector2";
    case VariantType::Vector3: return "Vector3";
    case VariantType::Quaternion: return "Quaternion";
    case VariantType::FloatList: return "List<float>";
    case VariantType::List: return "List";
    case VariantType::Dict: return "Dictionary";
  }
  // A type outside the enumerators lands here, such as that of a std::variant left valueless by an
  // exception.
  return "?";
}

// ---------------------------------------------------------------------------
// VariantDict
// ---------------------------------------------------------------------------

// Open addressing with linear probing over entry positions: a slot holds
// position + 1 (0 when empty) and the key's hash, so that a probe only reads an
// entry whose hash matches. At most half the slots are used, so a miss ends
// after a few probes.
struct VariantDict::Index {
  struct Slot {
    uint32_t position = 0;
    uint32_t hash = 0;
  };
  // The length must be a power of two, since Mask turns a hash into a slot by keeping its low
  // bits.
  std::vector<Slot> slots;

  static size_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
  size_t Mask() const { return slots.size() - 1; }

  // Checks neither for a duplicate key nor for room: the caller passes a key not yet indexed and
  // keeps slots free, without which the probe below would never end.
  void Add(std::string_view key, size_t position) {
    size_t hash = Hash(key);
    size_t slot = hash & Mask();
    while (slots[slot].position != 0) slot = (slot + 1) & Mask();
    slots[slot] = {static_cast<uint32_t>(position + 1), static_cast<uint32_t>(hash)};
  }
};

// Defaulted here and not in the header because destroying the unique_ptr needs the complete Index.
VariantDict::VariantDict() = default;
VariantDict::~VariantDict() = default;
VariantDict::VariantDict(VariantDict&& other) noexcept = default;
VariantDict& VariantDict::operator=(VariantDict&& other) noexcept = default;

// The index can be copied as it stands because it holds positions, not pointers, and the copied
// entries keep their order.
VariantDict::VariantDict(const VariantDict& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

VariantDict& VariantDict::operator=(const VariantDict& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
  }
  return *this;
}

// Going through Set means that a key listed twice keeps its first place and takes its last value.
VariantDict::VariantDict(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) Set(e.first, e.second);
}

size_t VariantDict::Position(std::string_view key) const {
  if (!index_) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return npos;
  }
  const size_t hash = Index::Hash(key);
  // Starts where Add started for the same hash and steps the same way, so the first empty slot
  // proves the key absent.
  for (size_t slot = hash & index_->Mask();; slot = (slot + 1) & index_->Mask()) {
    const Index::Slot& held = index_->slots[slot];
    if (held.position == 0) return npos;
    // The stored hash is only 32 bits and different keys may share it, so the key itself decides.
    if (held.hash == static_cast<uint32_t>(hash) && entries_[held.position - 1].first == key) return held.position - 1;
  }
}

// Builds the index afresh for the entries as they are, with room for them to
// double; drops it for a dictionary that became small.
void VariantDict::Reindex() {
  if (entries_.size() < kIndexedFrom) {
    index_.reset();
    return;
  }
  // With 32 entries this gives 128 slots, enough for 64 entries. The 65th needs at least 260, so
  // doubling goes on to 512.
  size_t capacity = 4 * kIndexedFrom;
  while (capacity < 4 * entries_.size()) capacity *= 2;
  if (!index_) index_ = std::make_unique<Index>();
  index_->slots.assign(capacity, Index::Slot{});
  for (size_t i = 0; i < entries_.size(); ++i) index_->Add(entries_[i].first, i);
}

const Variant* VariantDict::Find(std::string_view key) const {
  size_t position = Position(key);
  return position == npos ? nullptr : &entries_[position].second;
}

Variant* VariantDict::Find(std::string_view key) {
  size_t position = Position(key);
  return position == npos ? nullptr : &entries_[position].second;
}

Variant& VariantDict::operator[](std::string_view key) {
  if (auto* v = Find(key)) return *v;
  // May reallocate the entries: pointers and references from earlier lookups do not survive a new
  // key.
  entries_.emplace_back(std::string(key), Variant());
  // The new entry is already counted, so the half-full limit holds after Add. Otherwise Reindex
  // builds a larger index, or the first one when the size reaches kIndexedFrom.
  if (index_ && 2 * entries_.size() <= index_->slots.size())
    index_->Add(entries_.back().first, entries_.size() - 1);
  else if (index_ || entries_.size() >= kIndexedFrom)
    Reindex();
  return entries_.back().second;
}

// The value is taken by copy or move before the lookup, so it may come from an entry of this same
// dictionary even if the insertion reallocates.
void VariantDict::Set(std::string_view key, Variant value) { (*this)[key] = std::move(value); }

bool VariantDict::Erase(std::string_view key) {
  size_t position = Position(key);
  if (position == npos) return false;
  // Closing the gap keeps the insertion order, at a cost that grows with the number of entries; an
  // indexed dictionary also pays for a full Reindex.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  // The entries after it moved up one place: their positions change.
  if (index_) Reindex();
  return true;
}

void VariantDict::Clear() {
  entries_.clear();
  index_.reset();
}

// Order counts: the same pairs inserted in another order compare unequal. The index takes no part.
bool VariantDict::operator==(const VariantDict& other) const { return entries_ == other.entries_; }

// Reading an int as a float gives "value holds int but was read as float".
void Variant::ThrowBadAccess(VariantType wanted) const {
  throw BadVariantAccess(
      fmt::format("value holds {} but was read as {}", typeName(), VariantTypeName(wanted)));
}

namespace {
// Escapes only quotes and backslashes, so a"b becomes "a\"b"; line breaks and other control
// characters pass through unchanged.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

// The suffixes keep number types apart: byte 3 prints as 3b, int 3 as 3. Dictionary entries come
// out in insertion order.
std::string Variant::ToString() const {
  switch (type()) {
    case VariantType::Null: return "null";
    case VariantType::Bool: return Get<bool>() ? "true" : "false";
    case VariantType::Byte: return fmt::format("{}b", Get<uint8_t>());
    case VariantType::Int: return fmt::format("{}", Get<int32_t>());
    case VariantType::Float: return fmt::format("{}f", Get<float>());
    case VariantType::String: return Quote(Get<std::string>());
    case VariantType::Vector2: {
      auto v = Get<Vector2>();
      return fmt::format("Vector2({}, {})", v.x, v.y);
    }
    case VariantType::Vector3: {
      auto v = Get<Vector3>();
      return fmt::format("Vector3({}, {}, {})", v.x, v.y, v.z);
    }
    case VariantType::Quaternion: {
      auto q = Get<Quaternion>();
      return fmt::format("Quaternion({}, {}, {}, {})", q.x, q.y, q.z, q.w);
    }
    case VariantType::FloatList: {
      std::string out = "floats[";
      const auto& list = Get<FloatList>();
      for (size_t i = 0; i < list.size(); ++i) out += fmt::format("{}{}f", i ? ", " : "", list[i]);
      return out + "]";
    }
    case VariantType::List: {
      std::string out = "[";
      const auto& list = Get<VariantList>();
      for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i].ToString();
      return out + "]";
    }
    case VariantType::Dict: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : Get<VariantDict>()) {
        out += (first ? "" : ", ") + Quote(k) + ": " + v.ToString();
        first = false;
      }
      return out + "}";
    }
  }
  return "?";
}

}  // namespace platform::core
