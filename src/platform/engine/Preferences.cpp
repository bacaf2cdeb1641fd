// Local preferences kept as one JSON object: integers as JSON integers, floats
// as JSON numbers with a fraction or exponent, texts as strings, so a value
// comes back with the type it was written with.
#include "platform/engine/Preferences.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/core/Log.h"

namespace platform::engine {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

namespace {

// One stored value from its JSON form; false for other kinds and for numbers
// the type cannot hold.
bool ReadValue(const json& value, std::variant<int, float, std::string>& out) {
  constexpr int64_t kMinInt = std::numeric_limits<int>::min(), kMaxInt = std::numeric_limits<int>::max();
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > uint64_t(kMaxInt)) return false;
    out = static_cast<int>(value.get<uint64_t>());
  } else if (value.is_number_integer()) {
    int64_t i = value.get<int64_t>();
    if (i < kMinInt || i > kMaxInt) return false;
    out = static_cast<int>(i);
  } else if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
  } else if (value.is_string()) {
    out = value.get<std::string>();
  } else {
    return false;
  }
  return true;
}

}  // namespace

Preferences::Preferences(fs::path file, core::Logger& log, uint64_t maxFileSize)
    : file_(std::move(file)), log_(log), maxFileSize_(maxFileSize) {
  Load();
}

Preferences::~Preferences() {
  if (dirty_) Save();
}

void Preferences::Load() {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;

  std::string problem;
  json document;
  auto text = files::ReadText(file_, maxFileSize_);
  if (!text) {
    problem = text.error();
  } else {
    document = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded())
      problem = file_.string() + ": not valid JSON";
    else if (!document.is_object())
      problem = file_.string() + ": not a JSON object";
  }

  if (!problem.empty()) {
    // Keep the broken file for inspection (only the latest one) and start over,
    // rather than overwriting it with the next save.
    const fs::path aside = fs::path(file_).concat(".corrupt");
    (void)files::Remove(aside);
    if (auto moved = files::Move(file_, aside); !moved)
      log_.Warning("preferences unusable ({}) and not moved aside ({}); starting with empty preferences", problem,
                   moved.error());
    else
      log_.Warning("preferences unusable ({}); moved the file to {} and starting with empty preferences", problem,
                   aside.string());
    return;
  }

  for (const auto& [key, value] : document.items()) {
    if (!ReadValue(value, values_[key])) {
      values_.erase(key);
      log_.Warning("preferences file {}: the value of \"{}\" is not an integer, a float or a text that fits; ignored",
                   file_.string(), key);
    }
  }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

namespace {

template <class T, class Map>
const T* Find(const Map& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? nullptr : std::get_if<T>(&it->second);
}

template <class T, class Map>
bool Store(Map& values, const std::string& key, T value) {
  auto it = values.find(key);
  if (it != values.end()) {
    if (const T* old = std::get_if<T>(&it->second); old && *old == value) return false;
    it->second = std::move(value);
  } else {
    values.emplace(key, std::move(value));
  }
  return true;
}

}  // namespace

int Preferences::GetInt(const std::string& key, int defaultValue) const {
  const int* value = Find<int>(values_, key);
  return value ? *value : defaultValue;
}

float Preferences::GetFloat(const std::string& key, float defaultValue) const {
  const float* value = Find<float>(values_, key);
  return value ? *value : defaultValue;
}

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) const {
  const std::string* value = Find<std::string>(values_, key);
  return value ? *value : defaultValue;
}

void Preferences::SetInt(const std::string& key, int value) { dirty_ |= Store(values_, key, value); }

void Preferences::SetFloat(const std::string& key, float value) { dirty_ |= Store(values_, key, value); }

void Preferences::SetString(const std::string& key, const std::string& value) {
  dirty_ |= Store(values_, key, value);
}

bool Preferences::HasKey(const std::string& key) const { return values_.count(key) != 0; }

void Preferences::DeleteKey(const std::string& key) { dirty_ |= values_.erase(key) != 0; }

void Preferences::DeleteAll() {
  dirty_ |= !values_.empty();
  values_.clear();
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

void Preferences::Save() {
  json document = json::object();
  for (const auto& [key, value] : values_) {
    if (const int* i = std::get_if<int>(&value))
      document[key] = *i;
    else if (const float* f = std::get_if<float>(&value))
      document[key] = static_cast<double>(*f);
    else
      document[key] = std::get<std::string>(value);
  }
  // Non-finite floats have no JSON form; they are written as null and skipped on
  // load. Invalid UTF-8 in a text is replaced rather than losing the whole file.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  auto saved = files::CreateFolder(file_.parent_path().empty() ? fs::path(".") : file_.parent_path());
  if (saved) saved = files::Write(file_, text);
  if (!saved) {
    log_.Error("could not save preferences: {}", saved.error());
    return;
  }
  dirty_ = false;
}

}  // namespace platform::engine
