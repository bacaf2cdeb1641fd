/*
 * Checks the application object's persistent identifier, language choice, data folder and link
 * opening. Each fixture test works below a temporary folder and reads warnings from a captured
 * log, so checks that expect a message clear the capture first when earlier messages could satisfy
 * them. Persistence is tested by constructing a second Application on the same folder, since the
 * files there are what the two share. Tests of environment lookups set the variables through a
 * scoped guard, so the changes do not leak into later tests.
 */
#include "platform/engine/Application.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "TempFolder.h"

using namespace platform::engine;
using platform::core::LogLevel;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope, which is a different case from setting it to
  // an empty string. The old value is copied into a string because the pointer from getenv may
  // stop being valid once the environment changes. Only the pointer to the name is kept, so the
  // name must outlive the guard; the callers pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty optional means the variable did not exist before, so it is removed rather than
    // restored as an empty string.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ApplicationTest : public TempFolderTest {
 protected:
  // The fixed language keeps tests that are not about language independent of the machine's
  // environment; the language tests override or clear it.
  ApplicationOptions Options() const {
    ApplicationOptions options;
    options.persistentDataPath = folder / "data";
    options.systemLanguage = "en_US.UTF-8";
    return options;
  }
};

// Accepts capitals as well, so lower case has to be checked by comparing with an exact string. The
// unsigned char parameter matters because isxdigit is undefined for negative char values.
bool IsHex32(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); });
}

TEST_F(ApplicationTest, DeviceIdentifierIsMadeOnceAndKeptAcrossRestarts) {
  // The temporary Application is gone at the end of this statement, so the equal identifier
  // further down has to come from the data folder and not from a live object.
  std::string first = Application(Options(), log).deviceUniqueIdentifier();
  EXPECT_TRUE(IsHex32(first)) << first;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "data")) << "the data folder is created";
  EXPECT_EQ(Application(Options(), log).deviceUniqueIdentifier(), first);
  EXPECT_FALSE(capture->Contains("", LogLevel::Warning));

  ApplicationOptions other = Options();
  other.persistentDataPath = folder / "other-install";
  EXPECT_NE(Application(other, log).deviceUniqueIdentifier(), first) << "each installation has its own";
}

TEST_F(ApplicationTest, DamagedDeviceIdentifierIsReplacedWithAWarning) {
  std::filesystem::create_directories(folder / "data");
  // The cases are an empty file, 32 characters that are not hex digits, a text that is too short,
  // and 33 hex digits, one too many. Length and alphabet must therefore both be checked.
  for (const char* content : {"", "not hex at all, not hex at all!!", "abc", "0123456789abcdef0123456789abcdef0"}) {
    SCOPED_TRACE(content);
    // Without this, the warning from the previous case would satisfy the check for the current
    // one.
    capture->Clear();
    Write(folder / "data" / "device-id", content);
    std::string id = Application(Options(), log).deviceUniqueIdentifier();
    EXPECT_TRUE(IsHex32(id));
    EXPECT_TRUE(capture->Contains("device identifier", LogLevel::Warning));
    EXPECT_EQ(Application(Options(), log).deviceUniqueIdentifier(), id) << "the new one is kept";
  }
  // A stored identifier with a trailing newline or in capitals is still the same identifier.
  Write(folder / "data" / "device-id", "0123456789ABCDEF0123456789ABCDEF\n");
  // Drops the warnings left by the loop, so that the check below covers this identifier alone.
  capture->Clear();
  EXPECT_EQ(Application(Options(), log).deviceUniqueIdentifier(), "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(capture->Contains("", LogLevel::Warning));
}

TEST(LanguageFromLocale, KnownLocalesAndNames) {
  // Besides plain locales, the table covers encoding and modifier suffixes, a hyphen as separator,
  // capitals, and a language's English name. "Cyrillic" guards against matching on leading
  // letters: it starts with C but must not be taken for the "C" locale.
  const std::pair<const char*, SystemLanguage> cases[] = {
      {"ru_RU.UTF-8", SystemLanguage::Russian},  {"ru", SystemLanguage::Russian},
      {"en_US", SystemLanguage::English},        {"en_GB.UTF-8", SystemLanguage::English},
      {"C", SystemLanguage::English},            {"POSIX", SystemLanguage::English},
      {"C.UTF-8", SystemLanguage::English},      {"de_DE@euro", SystemLanguage::German},
      {"fr_FR", SystemLanguage::French},         {"es_ES", SystemLanguage::Spanish},
      {"pt_BR.UTF-8", SystemLanguage::Portuguese}, {"it_IT", SystemLanguage::Italian},
      {"zh_CN.GB2312", SystemLanguage::Chinese}, {"ja_JP", SystemLanguage::Japanese},
      {"ko_KR", SystemLanguage::Korean},         {"tr_TR", SystemLanguage::Turkish},
      {"pl_PL", SystemLanguage::Polish},         {"uk_UA.UTF-8", SystemLanguage::Ukrainian},
      {"en-US", SystemLanguage::English},        {"Russian", SystemLanguage::Russian},
      {"RU_ru", SystemLanguage::Russian},        {"xx_XX", SystemLanguage::Unknown},
      {"", SystemLanguage::Unknown},             {"Cyrillic", SystemLanguage::Unknown},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(LanguageFromLocale(locale), language) << "\"" << locale << "\"";
  EXPECT_STREQ(SystemLanguageName(SystemLanguage::Russian), "Russian");
  EXPECT_STREQ(SystemLanguageName(SystemLanguage::Unknown), "Unknown");
}

TEST_F(ApplicationTest, LanguageComesFromOptionsElseTheEnvironment) {
  ApplicationOptions options = Options();
  options.systemLanguage = "de_DE.UTF-8";
  EXPECT_EQ(Application(options, log).systemLanguage(), SystemLanguage::German);

  // With no language in the options, the environment decides in the blocks below.
  options.systemLanguage.clear();
  {
    // LANGUAGE holds a list in order of preference, and its first entry wins here even though
    // LC_ALL and LANG name other languages.
    ScopedEnv language("LANGUAGE", "ru:en"), all("LC_ALL", "fr_FR"), messages("LC_MESSAGES", nullptr),
        lang("LANG", "en_US");
    EXPECT_EQ(Application(options, log).systemLanguage(), SystemLanguage::Russian);
  }
  {
    // An empty LANGUAGE counts as not set, so the search moves on and LC_MESSAGES is taken before
    // LANG.
    ScopedEnv language("LANGUAGE", ""), all("LC_ALL", nullptr), messages("LC_MESSAGES", "uk_UA.UTF-8"),
        lang("LANG", "en_US");
    EXPECT_EQ(Application(options, log).systemLanguage(), SystemLanguage::Ukrainian);
  }
  {
    // With all four variables missing the result is English, whereas LanguageFromLocale gives
    // Unknown for an empty locale.
    ScopedEnv language("LANGUAGE", nullptr), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr),
        lang("LANG", nullptr);
    EXPECT_EQ(Application(options, log).systemLanguage(), SystemLanguage::English);
  }
}

TEST_F(ApplicationTest, DefaultDataPathFollowsTheUserDataFolder) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/data"), home("HOME", "/home/ann");
    EXPECT_EQ(Application::DefaultDataPath(), std::filesystem::path("/srv/data/sandbox"));
  }
  {
    // A relative XDG_DATA_HOME is ignored and the folder under HOME is used, so the data path does
    // not depend on the working directory.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/path"), home("HOME", "/home/ann");
    EXPECT_EQ(Application::DefaultDataPath(), std::filesystem::path("/home/ann/.local/share/sandbox"));
  }
  {
    // The temporary path lives until the end of this declaration, which is enough because setenv
    // copies the value.
    ScopedEnv xdg("XDG_DATA_HOME", (folder / "xdg").c_str());
    ApplicationOptions options = Options();
    options.persistentDataPath.clear();
    Application app(options, log);
    EXPECT_EQ(app.persistentDataPath(), folder / "xdg" / "sandbox");
    // The identifier was not asked for here, so its file must have been written while the
    // application was being set up.
    EXPECT_TRUE(std::filesystem::exists(folder / "xdg" / "sandbox" / "device-id"));
  }
}

TEST_F(ApplicationTest, OpenURLGoesToTheHandlerOrTheLog) {
  ApplicationOptions options = Options();
  options.version = "1.2.3";
  Application app(options, log);
  EXPECT_EQ(app.version(), "1.2.3");
  // No handler is set yet, so the link ends up as an Info message in the log.
  app.OpenURL("https://example.org/store");
  EXPECT_TRUE(capture->Contains("open link: https://example.org/store", LogLevel::Info));

  std::vector<std::string> opened;
  app.SetOpenURLHandler([&](const std::string& url) { opened.push_back(url); });
  app.OpenURL("http://example.org/a");
  app.OpenURL("mailto:team@example.org");
  EXPECT_EQ(opened, (std::vector<std::string>{"http://example.org/a", "mailto:team@example.org"}));

  EXPECT_FALSE(app.quitRequested());
  // Quit records a request that can be read back; the process keeps running, as the next check
  // shows.
  app.Quit();
  EXPECT_TRUE(app.quitRequested());
}

TEST_F(ApplicationTest, OpenURLRefusesLinksToLocalFilesAndPrograms) {
  Application app(Options(), log);
  std::vector<std::string> opened;
  app.SetOpenURLHandler([&](const std::string& url) { opened.push_back(url); });
  // The last two https entries have an accepted scheme but contain a newline or a space, so
  // checking the scheme alone is not enough to refuse them.
  for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "--help", "javascript:alert(1)",
                          "https://example.org/\nrm -rf", "https://exa mple.org", ""}) {
    capture->Clear();
    app.OpenURL(url);
    EXPECT_TRUE(capture->Contains("refused to open link", LogLevel::Warning)) << url;
  }
  // The warning alone would not show that the link was held back; the empty list shows that the
  // handler was not called for any of them.
  EXPECT_TRUE(opened.empty());
}

}  // namespace
