/*
 * Sets up what the program knows about its surroundings: data folder, device identifier and
 * language. The constructor does all of it in order, first making the folder, then loading or
 * creating the identifier stored there, then resolving the language from the option or the
 * environment. Failures on disk are logged and do not stop construction. Later, OpenURL checks
 * each link before passing it to the opener callback.
 */
#include "platform/engine/Application.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string_view>

#include "platform/core/Log.h"
#include "platform/files/FileStore.h"

namespace platform::engine {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Languages
// ---------------------------------------------------------------------------

namespace {

struct LanguageCode {
  std::string_view code;  // ISO 639-1, as in locale names
  SystemLanguage language;
};

// Codes must be lower case, because LanguageFromLocale compares them with lowered text. A new
// language needs a row here, a larger array size and a case in SystemLanguageName, whose result
// the lookup by name uses.
constexpr std::array<LanguageCode, 13> kLanguageCodes = {{
    {"en", SystemLanguage::English},    {"ru", SystemLanguage::Russian},  {"de", SystemLanguage::German},
    {"fr", SystemLanguage::French},     {"es", SystemLanguage::Spanish},  {"pt", SystemLanguage::Portuguese},
    {"it", SystemLanguage::Italian},    {"zh", SystemLanguage::Chinese},  {"ja", SystemLanguage::Japanese},
    {"ko", SystemLanguage::Korean},     {"tr", SystemLanguage::Turkish},  {"pl", SystemLanguage::Polish},
    {"uk", SystemLanguage::Ukrainian},
}};

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

const char* SystemLanguageName(SystemLanguage language) {
  switch (language) {
    case SystemLanguage::English: return "English";
    case SystemLanguage::Russian: return "Russian";
    case SystemLanguage::German: return "German";
    case SystemLanguage::French: return "French";
    case SystemLanguage::Spanish: return "Spanish";
    case SystemLanguage::Portuguese: return "Portuguese";
    case SystemLanguage::Italian: return "Italian";
    case SystemLanguage::Chinese: return "Chinese";
    case SystemLanguage::Japanese: return "Japanese";
    case SystemLanguage::Korean: return "Korean";
    case SystemLanguage::Turkish: return "Turkish";
    case SystemLanguage::Polish: return "Polish";
    case SystemLanguage::Ukrainian: return "Ukrainian";
    case SystemLanguage::Unknown: break;
  }
  return "Unknown";
}

// Accepts POSIX locale names ("ru_RU.UTF-8", "pt_BR", "de_DE@euro"), BCP 47 tags
// ("en-US") and, for command lines and settings, language names ("Russian").
SystemLanguage LanguageFromLocale(const std::string& locale) {
  // The portable locale of the C library: its messages are English.
  if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return SystemLanguage::English;
  const std::string lower = Lower(locale);
  // "pt_br" and "de_de@euro" are cut to "pt" and "de". Without a separator find_first_of returns
  // npos and the whole text stays, so "russian" matches no code and goes on to the names.
  const std::string code = lower.substr(0, lower.find_first_of("_.@-"));
  for (const LanguageCode& entry : kLanguageCodes)
    if (entry.code == code) return entry.language;
  // Names are compared with the whole text, not the cut code: "Russian" is found, "Russian_RU" is
  // not.
  for (const LanguageCode& entry : kLanguageCodes)
    if (Lower(SystemLanguageName(entry.language)) == lower) return entry.language;
  return SystemLanguage::Unknown;
}

namespace {

// The locale that chooses message languages, in the order gettext consults
// them. LANGUAGE may list several languages ("ru:en"); the first one counts.
std::string LocaleFromEnvironment() {
  // A variable that is unset or empty passes the choice to the next one.
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string_view text(value);
    // "ru:en" becomes "ru". A value that starts with a colon leaves nothing, and the next variable
    // is tried.
    text = text.substr(0, text.find(':'));
    if (!text.empty()) return std::string(text);
  }
  // LanguageFromLocale turns this into English.
  return "C";
}

// ---------------------------------------------------------------------------
// Device identifier
// ---------------------------------------------------------------------------

constexpr size_t kDeviceIdLength = 32;

// Accepts capitals as well; LoadDeviceId lowers what it read, so the same digits in either case
// give one identifier.
bool IsDeviceId(std::string_view text) {
  return text.size() == kDeviceIdLength &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string NewDeviceId() {
  std::random_device entropy;  // the operating system's entropy source
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(kDeviceIdLength);
  while (id.size() < kDeviceIdLength) {
    uint32_t bits = entropy();
    // Each draw of 32 bits gives eight digits, lowest four bits first, so four draws fill the
    // identifier: 128 bits in all.
    for (int nibble = 0; nibble < 8 && id.size() < kDeviceIdLength; ++nibble, bits >>= 4) id += kHex[bits & 0xF];
  }
  return id;
}

std::string Trimmed(std::string text) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  // The reverse search stops at the last character that is not a space, and base() points just
  // past it. For text that was all spaces, the first erase has already emptied the string and this
  // one removes nothing.
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

// Reads "<data>/device-id", making it on first use. A damaged file is replaced:
// the identifier then changes, which the log says, since the account is tied to it.
std::string LoadDeviceId(const fs::path& dataPath, uint64_t maxFileSize, core::Logger& log) {
  const fs::path file = dataPath / "device-id";
  if (files::IsFile(file)) {
    auto text = files::ReadText(file, maxFileSize);
    // A failed read becomes an empty string, which IsDeviceId rejects, so an unreadable file is
    // handled like a damaged one.
    std::string stored = text ? Trimmed(std::move(*text)) : std::string();
    if (IsDeviceId(stored)) return Lower(stored);
    log.Warning("device identifier file {} is damaged (expected {} hexadecimal digits); making a new identifier",
                file.string(), kDeviceIdLength);
  }
  std::string id = NewDeviceId();
  // The newline is removed again by Trimmed on the next read. If writing fails, the new identifier
  // is still returned and serves for this run.
  if (auto written = files::Write(file, id + "\n"); !written)
    log.Warning("could not store the device identifier ({}); it will change at the next start", written.error());
  return id;
}

// Schemes a link may use. Links can come from outside (title data, messages),
// and the system opener would also open local files and programs.
bool IsOpenableUrl(const std::string& url) {
  const std::string lower = Lower(url);
  return (lower.starts_with("https://") || lower.starts_with("http://") || lower.starts_with("mailto:")) &&
         std::none_of(url.begin(), url.end(), [](unsigned char c) { return std::iscntrl(c) || c == ' '; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Application
// ---------------------------------------------------------------------------

fs::path Application::DefaultDataPath() { return files::DefaultDataFolder("sandbox"); }

Application::Application(const ApplicationOptions& options, core::Logger& log)
    : log_(log),
      dataPath_(options.persistentDataPath.empty() ? DefaultDataPath() : options.persistentDataPath),
      version_(options.version),
      platform_(options.platform),
      maxFileSize_(options.maxFileSize) {
  // A failure here is only logged. Construction goes on, and the identifier may then last for this
  // run alone.
  if (auto created = files::CreateFolder(dataPath_); !created)
    log_.Error("cannot create the data folder: {}", created.error());

  // Comes after the folder is made, since a first start stores the identifier in it.
  deviceId_ = LoadDeviceId(dataPath_, maxFileSize_, log_);

  // A language given in the options wins over the environment and may take the same forms, such as
  // "ru_RU" or "Russian".
  const std::string locale = options.systemLanguage.empty() ? LocaleFromEnvironment() : options.systemLanguage;
  language_ = LanguageFromLocale(locale);
}

void Application::OpenURL(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    log_.Warning("refused to open link \"{}\": only http, https and mailto links are opened", url);
    return;
  }
  // Without a callback the link is only logged. With one, it receives the original text, not the
  // lowered copy, since paths in links can depend on case.
  if (openUrl_)
    openUrl_(url);
  else
    log_.Info("open link: {}", url);
}

}  // namespace platform::engine
