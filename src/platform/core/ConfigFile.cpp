/*
 * Turns settings files and secret files into trimmed strings for the rest of the program. Both
 * readers pass what they read through the same trimming, so stray blanks and Windows line ends do
 * not reach the caller. Each problem they find themselves is thrown at once, so a settings file
 * with a bad line has already had its earlier lines applied.
 */
#include "platform/core/ConfigFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>


namespace platform::core {

std::string TrimSpace(std::string_view text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  size_t b = text.find_last_not_of(" \t\r\n");
  // Text of blanks alone finds no first character, so that is tested before any length is worked
  // out. For " a b " the ends are 1 and 3, which gives the 3 characters "a b".
  return a == std::string_view::npos ? std::string() : std::string(text.substr(a, b - a + 1));
}

void ReadKeyValueFile(const std::string& path,
                      const std::function<void(const std::string&, const std::string&, const std::string&)>& apply) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the config file '" + path + "'");
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string text = TrimSpace(line);
    if (text.empty() || text[0] == '#') continue;
    std::string where = path + ":" + std::to_string(number);
    // The first '=' splits the line, so a value may hold more of them: "key = a=b" gives "a=b".
    size_t eq = text.find('=');
    if (eq == std::string::npos) throw std::runtime_error(where + ": expected 'key = value'");
    apply(where, TrimSpace(std::string_view(text).substr(0, eq)), TrimSpace(std::string_view(text).substr(eq + 1)));
  }
}

std::string ReadSecretFile(const std::string& where, const std::string& path) {
  // Anyone who reads the secret can sign tokens as the service: a file that
  // others can read is refused before its contents are looked at.
  struct stat st {};
  // A stat that fails is not reported here; the open below then gives the error.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw std::runtime_error(where + ": the secret file '" + path + "' can be read by other users (mode " + mode +
                             "): anyone who reads it can forge tokens; make it private with chmod 600 '" + path + "'");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(where + ": cannot read the secret file '" + path + "'");
  std::stringstream text;
  text << in.rdbuf();
  std::string secret = TrimSpace(text.str());
  if (secret.empty()) throw std::runtime_error(where + ": the secret file '" + path + "' is empty");
  // The length is taken after trimming, so a final line break does not count towards it.
  if (secret.size() < kMinSecretBytes)
    throw std::runtime_error(where + ": the secret in '" + path + "' has " + std::to_string(secret.size()) +
                             " bytes; at least " + std::to_string(kMinSecretBytes) +
                             " are needed so that it cannot be guessed (e.g. openssl rand -hex 32)");
  return secret;
}

}  // namespace platform::core
