#include "platform/core/Variant.h"

#include <fmt/format.h>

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
  return "?";
}

VariantDict::VariantDict(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) Set(e.first, e.second);
}

const Variant* VariantDict::Find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

Variant* VariantDict::Find(std::string_view key) {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

Variant& VariantDict::operator[](std::string_view key) {
  if (auto* v = Find(key)) return *v;
  entries_.emplace_back(std::string(key), Variant());
  return entries_.back().second;
}

void VariantDict::Set(std::string_view key, Variant value) { (*this)[key] = std::move(value); }

bool VariantDict::Erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool VariantDict::operator==(const VariantDict& other) const { return entries_ == other.entries_; }

void Variant::ThrowBadAccess(VariantType wanted) const {
  throw BadVariantAccess(
      fmt::format("value holds {} but was read as {}", typeName(), VariantTypeName(wanted)));
}

namespace {
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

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
