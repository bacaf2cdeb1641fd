// JSON form of level and inventory files: a hand-made writer (for float forms
// and layout) and a reader over nlohmann's ordered JSON (dictionary order is
// part of a level).
#include "levels/LevelJson.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace levels {

using platform::core::FloatList;
using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::VariantType;

namespace {

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void Quote(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{:04x}", static_cast<int>(c));
        else out += c;
    }
  }
  out += '"';
}

void Number(std::string& out, float f) {
  // JSON has no literal for these three values, so they go out as strings, which Float turns back
  // into numbers.
  if (std::isnan(f)) { out += "\"NaN\""; return; }
  if (std::isinf(f)) { out += f > 0 ? "\"Infinity\"" : "\"-Infinity\""; return; }
  // "-0" would read back as the integer 0 and lose its sign.
  if (f == 0 && std::signbit(f)) { out += "-0.0"; return; }
  // A whole number loses its decimal point, so 3.0f becomes 3. Float accepts that, because it
  // takes integers as well as fractions.
  out += fmt::format("{}", f);
}

void Floats(std::string& out, const float* values, size_t count) {
  out += '[';
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    Number(out, values[i]);
  }
  out += ']';
}

void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void Dictionary(std::string& out, const VariantDict& dict, int depth);

// Wraps each value except null in an object with one key that names its type. Bare JSON could not
// tell the int 3 from the float 3.0, since Number writes both as 3. ParseValue relies on there
// being exactly one key.
void DynamicValue(std::string& out, const Variant& value, int depth) {
  switch (value.type()) {
    case VariantType::Null: out += "null"; break;
    case VariantType::Bool: out += value.Get<bool>() ? "{\"bool\": true}" : "{\"bool\": false}"; break;
    case VariantType::Int: out += fmt::format("{{\"int\": {}}}", value.Get<int32_t>()); break;
    case VariantType::Float:
      out += "{\"float\": ";
      Number(out, value.Get<float>());
      out += '}';
      break;
    case VariantType::String:
      out += "{\"string\": ";
      Quote(out, value.Get<std::string>());
      out += '}';
      break;
    case VariantType::FloatList: {
      const auto& list = value.Get<FloatList>();
      out += "{\"floats\": ";
      Floats(out, list.data(), list.size());
      out += '}';
      break;
    }
    case VariantType::Dict:
      out += "{\"dict\": ";
      // The depth is passed on unchanged because Dictionary already added one for its entries.
      // With an outer depth of 3, outer entries stand at 8 spaces, nested entries at 10, and the
      // nested closing brace at 8 again.
      Dictionary(out, value.Get<VariantDict>(), depth);
      out += '}';
      break;
    default:
      // Not a level value; shown with its type so that a dump never fails.
      out += fmt::format("{{\"unsupported {}\": ", value.typeName());
      // ParseValue knows no kind of this name, so a dump that holds such an entry can be looked at
      // but is refused by ParseJson.
      Quote(out, value.ToString());
      out += '}';
  }
}

void Dictionary(std::string& out, const VariantDict& dict, int depth) {
  if (dict.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  size_t i = 0;
  for (const auto& [key, value] : dict) {
    Indent(out, depth + 1);
    Quote(out, key);
    out += ": ";
    DynamicValue(out, value, depth + 1);
    // Counting up inside the comparison leaves out the comma after the last entry, which JSON does
    // not allow.
    out += ++i < dict.size() ? ",\n" : "\n";
  }
  Indent(out, depth);
  out += '}';
}

void OptionalDictionary(std::string& out, const std::optional<VariantDict>& dict, int depth) {
  // An absent dictionary becomes null and a present but empty one becomes {}.
  // ParseOptionalDictionary keeps the two apart in the same way.
  if (dict) Dictionary(out, *dict, depth);
  else out += "null";
}

void OptionalText(std::string& out, const std::string& text) {
  // Empty text and null are one state for inventory texts: empty is written as null, and
  // OptionalString turns null back into empty.
  if (text.empty()) out += "null";
  else Quote(out, text);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

using Json = nlohmann::ordered_json;

// Never returns, so callers may use the checked value straight after the call. An empty place,
// used for the top-level object, leaves out the "place: " prefix.
[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  throw std::invalid_argument(where.empty() ? message : fmt::format("{}: {}", where, message));
}

// A field holding null counts as present; only a field that is not there at all fails. The
// reference points into the parsed tree and is good only while that tree lives.
const Json& Field(const Json& object, const char* name, const std::string& where) {
  auto it = object.find(name);
  if (it == object.end()) Fail(where, fmt::format("missing \"{}\"", name));
  return *it;
}

// Together with Field this makes the set of names exact: Field catches what is missing, this
// catches what is extra, so a misspelt name is reported instead of ignored.
void OnlyFields(const Json& object, std::initializer_list<const char*> names, const std::string& where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const char* n : names) known = known || it.key() == n;
    if (!known) Fail(where, fmt::format("unknown field \"{}\"", it.key()));
  }
}

std::string String(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected a string");
  return j.get<std::string>();
}

std::string OptionalString(const Json& j, const std::string& where) {
  return j.is_null() ? std::string() : String(j, where);
}

float Float(const Json& j, const std::string& where) {
  // Any string other than the three special ones falls through to the number check and fails
  // there, so "1.5" in quotes is refused.
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<float>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<float>::infinity();
  }
  if (!j.is_number()) Fail(where, "expected a number (or \"NaN\", \"Infinity\", \"-Infinity\")");
  double d = j.get<double>();
  // The small margin is needed because a short decimal for the largest float, 3.4028235e+38, is
  // slightly above that float when read as a double. It still rounds to the largest float in the
  // cast below, while 1e39 is refused.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max() * (1 + 1e-7))
    Fail(where, fmt::format("{} is out of the range of a float", d));
  return static_cast<float>(d);
}

int64_t Integer(const Json& j, int64_t min, int64_t max, const std::string& where) {
  // A number written with a fraction or exponent is not an integer to the JSON library, so 5.0
  // fails here even though its value is whole.
  if (!j.is_number_integer()) Fail(where, "expected an integer");
  // The library holds non-negative numbers as unsigned, and those are compared only with max. This
  // is enough as long as min is 0 or below, as it is in the calls here. Comparing as uint64_t
  // first keeps a value above the int64_t range from wrapping to a negative one.
  if (j.is_number_unsigned() ? j.get<uint64_t>() > static_cast<uint64_t>(max) : j.get<int64_t>() < min ||
                                                                                    j.get<int64_t>() > max)
    Fail(where, fmt::format("{} is out of range {}..{}", j.dump(), min, max));
  return j.is_number_unsigned() ? static_cast<int64_t>(j.get<uint64_t>()) : j.get<int64_t>();
}

bool Bool(const Json& j, const std::string& where) {
  if (!j.is_boolean()) Fail(where, "expected true or false");
  return j.get<bool>();
}

VariantDict ParseDictionary(const Json& j, const std::string& where, int depth);

Variant ParseValue(const Json& j, const std::string& where, int depth) {
  if (j.is_null()) return Variant();
  // The single key is the type tag that DynamicValue writes. A bare 3 or "A" is refused, because
  // its intended type would have to be guessed.
  if (!j.is_object() || j.size() != 1)
    Fail(where, "expected null or one of {\"int\": n}, {\"float\": x}, {\"bool\": b}, {\"string\": s}, "
                "{\"floats\": [...]}, {\"dict\": {...}}");
  const std::string& kind = j.begin().key();
  const Json& v = j.begin().value();
  if (kind == "int")
    return Variant(static_cast<int32_t>(Integer(v, INT32_MIN, INT32_MAX, where)));
  if (kind == "float") return Variant(Float(v, where));
  if (kind == "bool") return Variant(Bool(v, where));
  if (kind == "string") return Variant(String(v, where));
  if (kind == "floats") {
    if (!v.is_array()) Fail(where, "expected an array of numbers");
    FloatList list;
    list.reserve(v.size());
    // Each element gets its own place for error messages, such as props[0].runtimeData.ids[1].
    for (size_t i = 0; i < v.size(); ++i) list.push_back(Float(v[i], fmt::format("{}[{}]", where, i)));
    return Variant(std::move(list));
  }
  // Only a nested dictionary adds to the depth; the other kinds end the recursion.
  if (kind == "dict") return Variant(ParseDictionary(v, where, depth + 1));
  Fail(where, fmt::format("unknown value type \"{}\"", kind));
}

VariantDict ParseDictionary(const Json& j, const std::string& where, int depth) {
  if (!j.is_object()) Fail(where, "expected an object of typed values");
  // Checked before any entry is visited, so the limit also bounds the recursion through
  // ParseValue. Counting starts at 1 in ParseOptionalDictionary, so 100 nested dictionaries pass
  // and the 101st fails.
  if (depth > kMaxDictionaryNesting) Fail(where, fmt::format("dictionaries nested deeper than {}", kMaxDictionaryNesting));
  VariantDict dict;
  for (auto it = j.begin(); it != j.end(); ++it)
    dict.Set(it.key(), ParseValue(it.value(), where + "." + it.key(), depth));
  return dict;
}

std::optional<VariantDict> ParseOptionalDictionary(const Json& j, const std::string& where) {
  if (j.is_null()) return std::nullopt;
  return ParseDictionary(j, where, 1);
}

std::vector<float> FixedFloats(const Json& j, size_t count, const std::string& where) {
  // The exact count lets ParseLevel index the result, 0 to 2 for a position and 0 to 3 for a
  // rotation, without checks of its own.
  if (!j.is_array() || j.size() != count) Fail(where, fmt::format("expected an array of {} numbers", count));
  std::vector<float> out;
  for (size_t i = 0; i < count; ++i) out.push_back(Float(j[i], fmt::format("{}[{}]", where, i)));
  return out;
}

const Json& Array(const Json& top, const char* name) {
  const Json& a = Field(top, name, "");
  if (!a.is_array()) Fail(name, "expected an array");
  return a;
}

SerializableLevel ParseLevel(const Json& top) {
  // Unknown names are refused before anything is read. "type" is in the list because ParseJson has
  // looked at it but left it in the object.
  OnlyFields(top, {"type", "map", "props"}, "");
  SerializableLevel level;
  level.map = String(Field(top, "map", ""), "map");
  const Json& props = Array(top, "props");
  for (size_t i = 0; i < props.size(); ++i) {
    std::string where = fmt::format("props[{}]", i);
    const Json& p = props[i];
    if (!p.is_object()) Fail(where, "expected an object");
    OnlyFields(p, {"name", "uniqueId", "position", "rotation", "isKinematic", "instantiationData", "runtimeData"},
               where);
    SerializableProp prop;
    prop.name = String(Field(p, "name", where), where + ".name");
    prop.uniqueId = Float(Field(p, "uniqueId", where), where + ".uniqueId");
    auto pos = FixedFloats(Field(p, "position", where), 3, where + ".position");
    prop.position = {pos[0], pos[1], pos[2]};
    auto rot = FixedFloats(Field(p, "rotation", where), 4, where + ".rotation");
    prop.rotation = {rot[0], rot[1], rot[2], rot[3]};
    prop.isKinematic = Bool(Field(p, "isKinematic", where), where + ".isKinematic");
    prop.instantiationData =
        ParseOptionalDictionary(Field(p, "instantiationData", where), where + ".instantiationData");
    prop.runtimeData = ParseOptionalDictionary(Field(p, "runtimeData", where), where + ".runtimeData");
    level.props.push_back(std::move(prop));
  }
  return level;
}

InventoryList ParseInventory(const Json& top) {
  OnlyFields(top, {"type", "items"}, "");
  const Json& items = Array(top, "items");
  InventoryList list;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string where = fmt::format("items[{}]", i);
    const Json& j = items[i];
    if (!j.is_object()) Fail(where, "expected an object");
    OnlyFields(j, {"ItemId", "ItemInstanceId", "ItemClass", "RemainingUses", "UnitPrice", "UnitCurrency",
                   "DisplayName"},
               where);
    platform::backend::ItemInstance item;
    item.ItemId = OptionalString(Field(j, "ItemId", where), where + ".ItemId");
    item.ItemInstanceId = OptionalString(Field(j, "ItemInstanceId", where), where + ".ItemInstanceId");
    item.ItemClass = OptionalString(Field(j, "ItemClass", where), where + ".ItemClass");
    const Json& uses = Field(j, "RemainingUses", where);
    // Null leaves RemainingUses unset, which differs from 0. DumpJson writes the unset state as
    // null again.
    if (!uses.is_null())
      item.RemainingUses = static_cast<int32_t>(Integer(uses, INT32_MIN, INT32_MAX, where + ".RemainingUses"));
    // The limits are those of uint32_t, so the cast cannot change the value: 4294967295 passes and
    // -1 fails.
    item.UnitPrice = static_cast<uint32_t>(Integer(Field(j, "UnitPrice", where), 0, UINT32_MAX, where + ".UnitPrice"));
    item.UnitCurrency = OptionalString(Field(j, "UnitCurrency", where), where + ".UnitCurrency");
    item.DisplayName = OptionalString(Field(j, "DisplayName", where), where + ".DisplayName");
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

std::string DumpJson(const SerializableLevel& level) {
  std::string out = "{\n  \"type\": \"SerializableLevel\",\n  \"map\": ";
  Quote(out, level.map);
  out += ",\n  \"props\": [";
  for (size_t i = 0; i < level.props.size(); ++i) {
    const auto& p = level.props[i];
    // The separator goes before each prop except the first, so no comma is left after the last
    // one.
    out += i ? ",\n    {\n" : "\n    {\n";
    out += "      \"name\": ";
    Quote(out, p.name);
    out += ",\n      \"uniqueId\": ";
    Number(out, p.uniqueId);
    out += ",\n      \"position\": ";
    const float position[] = {p.position.x, p.position.y, p.position.z};
    Floats(out, position, 3);
    out += ",\n      \"rotation\": ";
    const float rotation[] = {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w};
    Floats(out, rotation, 4);
    out += p.isKinematic ? ",\n      \"isKinematic\": true" : ",\n      \"isKinematic\": false";
    out += ",\n      \"instantiationData\": ";
    // Depth 3 means 6 spaces, the indent of the field names written by hand above. Entries then
    // stand at 8 spaces and the closing brace lines up with the field name.
    OptionalDictionary(out, p.instantiationData, 3);
    out += ",\n      \"runtimeData\": ";
    OptionalDictionary(out, p.runtimeData, 3);
    out += "\n    }";
  }
  out += level.props.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::string DumpJson(const InventoryList& items) {
  std::string out = "{\n  \"type\": \"InventoryList\",\n  \"items\": [";
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    out += i ? ",\n    {" : "\n    {";
    out += "\"ItemId\": ";
    OptionalText(out, item.ItemId);
    out += ", \"ItemInstanceId\": ";
    OptionalText(out, item.ItemInstanceId);
    out += ", \"ItemClass\": ";
    OptionalText(out, item.ItemClass);
    out += item.RemainingUses ? fmt::format(", \"RemainingUses\": {}", *item.RemainingUses) : ", \"RemainingUses\": null";
    out += fmt::format(", \"UnitPrice\": {}", item.UnitPrice);
    out += ", \"UnitCurrency\": ";
    OptionalText(out, item.UnitCurrency);
    out += ", \"DisplayName\": ";
    OptionalText(out, item.DisplayName);
    out += '}';
  }
  // With no items the closing bracket follows the opening one directly, giving []. Otherwise it
  // goes on a line of its own.
  out += items.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::string DumpJson(const LevelFileContent& content) {
  // The visitor is compiled once for each alternative of the variant, so overload resolution picks
  // the matching DumpJson.
  return std::visit([](const auto& c) { return DumpJson(c); }, content);
}

LevelFileContent ParseJson(std::string_view text) {
  Json top;
  try {
    // Syntax errors are turned into the std::invalid_argument that callers are promised. The other
    // checks below already throw it through Fail.
    top = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    Fail("", fmt::format("not valid JSON: {}", e.what()));
  }
  if (!top.is_object()) Fail("", "expected an object with \"type\"");
  std::string type = String(Field(top, "type", ""), "type");
  // The "type" field alone decides which parser runs. Both copy what they need, so nothing
  // returned refers to the local JSON tree.
  if (type == "SerializableLevel") return ParseLevel(top);
  if (type == "InventoryList") return ParseInventory(top);
  Fail("type", fmt::format("\"{}\" is neither \"SerializableLevel\" nor \"InventoryList\"", type));
}

}  // namespace levels
