// The dynamic value of the game's plain data: instantiation data, runtime data,
// properties, remote-call arguments, room and player properties, level files.
//
// The game relies on exact types: an integer stays an integer and a float a
// float across every trip (network, files). Reading a value as a type it does
// not hold is visible: TryGet returns null and Get throws BadVariantAccess.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Math.h"

namespace platform::core {

class Variant;
using VariantList = std::vector<Variant>;
using FloatList = std::vector<float>;

enum class VariantType : uint8_t {
  Null,
  Bool,
  Byte,
  Int,
  Float,
  String,
  Vector2,
  Vector3,
  Quaternion,
  FloatList,
  List,
  Dict,
};

const char* VariantTypeName(VariantType type);

class BadVariantAccess : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A string-keyed dictionary kept in insertion order. Setting an existing key
// keeps its place; erasing closes the gap. Keys are not to be changed through
// the iterators (values may be).
//
// Small dictionaries (the game's are) are searched entry by entry; from
// kIndexedFrom entries on, lookups go through a hash index of entry positions,
// so that filling a large one (a level file may hold one of 10^6 keys) is not
// quadratic.
class VariantDict {
 public:
  using Entry = std::pair<std::string, Variant>;
  static constexpr size_t kIndexedFrom = 32;

  VariantDict();
  VariantDict(std::initializer_list<Entry> entries);
  VariantDict(const VariantDict& other);
  VariantDict(VariantDict&& other) noexcept;
  VariantDict& operator=(const VariantDict& other);
  VariantDict& operator=(VariantDict&& other) noexcept;
  ~VariantDict();

  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  const Variant* Find(std::string_view key) const;
  Variant* Find(std::string_view key);
  // Inserts null under a new key.
  Variant& operator[](std::string_view key);
  void Set(std::string_view key, Variant value);
  bool Erase(std::string_view key);
  void Clear();
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  std::vector<Entry>::iterator begin() { return entries_.begin(); }
  std::vector<Entry>::iterator end() { return entries_.end(); }

  bool operator==(const VariantDict& other) const;

 private:
  struct Index;
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t Position(std::string_view key) const;  // npos when absent
  void Reindex();

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;  // null below kIndexedFrom entries
};

class Variant {
 public:
  using Storage = std::variant<std::monostate, bool, uint8_t, int32_t, float, std::string, Vector2,
                               Vector3, Quaternion, FloatList, VariantList, VariantDict>;

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool v) : storage_(v) {}
  Variant(uint8_t v) : storage_(v) {}
  Variant(int32_t v) : storage_(v) {}
  Variant(float v) : storage_(v) {}
  Variant(std::string v) : storage_(std::move(v)) {}
  Variant(std::string_view v) : storage_(std::string(v)) {}
  Variant(const char* v) : storage_(std::string(v)) {}
  Variant(Vector2 v) : storage_(v) {}
  Variant(Vector3 v) : storage_(v) {}
  Variant(Quaternion v) : storage_(v) {}
  Variant(FloatList v) : storage_(std::move(v)) {}
  Variant(VariantList v) : storage_(std::move(v)) {}
  Variant(VariantDict v) : storage_(std::move(v)) {}
  // Doubles and other integer types are not game data: make the narrowing explicit.
  Variant(double) = delete;
  Variant(int64_t) = delete;
  Variant(uint32_t) = delete;

  VariantType type() const { return static_cast<VariantType>(storage_.index()); }
  const char* typeName() const { return VariantTypeName(type()); }
  bool IsNull() const { return type() == VariantType::Null; }

  template <class T>
  bool Is() const { return std::holds_alternative<T>(storage_); }

  // Null when the value holds another type: no conversion ever happens.
  template <class T>
  const T* TryGet() const { return std::get_if<T>(&storage_); }
  template <class T>
  T* TryGet() { return std::get_if<T>(&storage_); }

  // Throws BadVariantAccess naming both types when the value holds another type.
  template <class T>
  const T& Get() const {
    if (auto* p = TryGet<T>()) return *p;
    ThrowBadAccess(TypeOf<T>());
  }
  template <class T>
  T& Get() {
    if (auto* p = TryGet<T>()) return *p;
    ThrowBadAccess(TypeOf<T>());
  }

  // The value when it holds T, otherwise `fallback`.
  template <class T>
  T GetOr(T fallback) const {
    if (auto* p = TryGet<T>()) return *p;
    return fallback;
  }

  const Storage& storage() const { return storage_; }

  bool operator==(const Variant& other) const { return storage_ == other.storage_; }

  // A readable form with types, for logs and tools: 3 -> "3", 3.0f -> "3f", "a" -> "\"a\"".
  std::string ToString() const;

  template <class T>
  static constexpr VariantType TypeOf() {
    if constexpr (std::is_same_v<T, std::monostate>) return VariantType::Null;
    else if constexpr (std::is_same_v<T, bool>) return VariantType::Bool;
    else if constexpr (std::is_same_v<T, uint8_t>) return VariantType::Byte;
    else if constexpr (std::is_same_v<T, int32_t>) return VariantType::Int;
    else if constexpr (std::is_same_v<T, float>) return VariantType::Float;
    else if constexpr (std::is_same_v<T, std::string>) return VariantType::String;
    else if constexpr (std::is_same_v<T, Vector2>) return VariantType::Vector2;
    else if constexpr (std::is_same_v<T, Vector3>) return VariantType::Vector3;
    else if constexpr (std::is_same_v<T, Quaternion>) return VariantType::Quaternion;
    else if constexpr (std::is_same_v<T, FloatList>) return VariantType::FloatList;
    else if constexpr (std::is_same_v<T, VariantList>) return VariantType::List;
    else if constexpr (std::is_same_v<T, VariantDict>) return VariantType::Dict;
    else static_assert(sizeof(T) == 0, "not a Variant type");
  }

 private:
  [[noreturn]] void ThrowBadAccess(VariantType wanted) const;

  Storage storage_;
};

}  // namespace platform::core
