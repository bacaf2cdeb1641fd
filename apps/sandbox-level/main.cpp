// sandbox-level: look into, check and write level files and the offline
// inventory file.
#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "levels/LevelFile.h"
#include "levels/LevelJson.h"
#include "levels/SaveLoadExtensions.h"
#include "platform/core/CommandLine.h"
#include "platform/files/FileStore.h"

namespace {

// Shown by the command line's help. The command list is typed by hand, so a command added in main
// needs its line here too.
constexpr const char* kAbout = R"(sandbox-level: look into, check and write level files.

Level files (.save) and the offline inventory file (OfflineItems.save) are
binary object streams. This tool shows them as JSON and writes them from JSON:
  sandbox-level dump FILE | check FILE | pack JSON FILE   (each with --help))";

// Pack and the handlers in main return these numbers directly, so the text and those returns have
// to change together.
constexpr const char* kFooter = "exit status: 0 success, 1 bad input file, 2 wrong usage or unwritable output";

// The input file's bytes; throws SaveLoadError naming the file.
std::vector<uint8_t> ReadInput(const std::string& path, uint64_t maxSize) {
  // The result holds either the bytes or an error text. The text becomes the exception's message,
  // so callers see a single kind of failure for a file that cannot be read.
  auto bytes = platform::files::ReadBytes(path, maxSize);
  if (!bytes) throw levels::SaveLoadError(bytes.error());
  // The bytes sit inside the result object, so a plain return would copy them. The move hands over
  // the buffer, and the emptied result is dropped at once.
  return std::move(*bytes);
}

// Decodes a whole file for Dump and Check. The decoder is given bytes only and cannot say which
// file they came from, so a format error is thrown again here with the path in front.
levels::LevelFileContent ReadContent(const std::string& path, uint64_t maxSize) {
  auto bytes = ReadInput(path, maxSize);
  try {
    return levels::ReadLevelFile(bytes);
  } catch (const levels::nrbf::FormatError& e) {
    // The byte offset is carried over into the new exception. main catches SaveLoadError, so the
    // format error has to leave here as that type.
    throw levels::SaveLoadError(fmt::format("{}: {}", path, e.what()), e.offset());
  }
}

// One line of text for Check and Pack. What is not a level is taken to be an inventory: a third
// kind of content would make std::get throw std::bad_variant_access, which main does not catch.
std::string Summary(const levels::LevelFileContent& content) {
  if (auto* level = std::get_if<levels::SerializableLevel>(&content))
    return fmt::format("level of map \"{}\" with {} props", level->map, level->props.size());
  return fmt::format("offline inventory of {} items", std::get<levels::InventoryList>(content).size());
}

// The file is decoded and turned into text before any of it is printed, so a bad file leaves
// standard output empty and ends in main's handler with status 1.
int Dump(const std::string& path, uint64_t maxSize) {
  std::cout << levels::DumpJson(ReadContent(path, maxSize));
  return 0;
}

// There is no separate validation: a file passes when ReadContent gets through it without
// throwing.
int Check(const std::string& path, uint64_t maxSize) {
  fmt::print("{}: {}\n", path, Summary(ReadContent(path, maxSize)));
  return 0;
}

// Works in three steps: parse the JSON, encode it in memory, then write. Bad input returns 1
// before the output path is touched, and only a failed write returns 2. maxSize applies to a named
// JSON file, while standard input is read to its end.
int Pack(const std::string& jsonPath, const std::string& out, uint64_t maxSize) {
  std::string text;
  if (jsonPath == "-") {
    std::ostringstream s;
    // With empty standard input this sets the stream's fail bit and adds nothing, so an empty text
    // goes on to ParseJson.
    s << std::cin.rdbuf();
    text = s.str();
  } else {
    auto bytes = ReadInput(jsonPath, maxSize);
    text.assign(bytes.begin(), bytes.end());
  }
  levels::LevelFileContent content;
  try {
    content = levels::ParseJson(text);
  } catch (const std::invalid_argument& e) {
    fmt::print(stderr, "sandbox-level: {}: {}\n", jsonPath, e.what());
    return 1;
  }
  std::vector<uint8_t> bytes;
  try {
    // The lambda is compiled once for each alternative, so the choice has to be made with if
    // constexpr: a plain if would also compile WriteLevel with an inventory. decay_t strips the
    // const reference before the types are compared, and both branches have to return the same
    // type for std::visit.
    bytes = std::visit(
        [](const auto& c) {
          if constexpr (std::is_same_v<std::decay_t<decltype(c)>, levels::SerializableLevel>)
            return levels::WriteLevel(c);
          else
            return levels::WriteInventory(c);
        },
        content);
  } catch (const std::invalid_argument& e) {
    // Encoding can still refuse content that parsed. The cause lies in the JSON, so the message
    // names that file and the status is 1, not 2.
    fmt::print(stderr, "sandbox-level: {}: {}\n", jsonPath, e.what());
    return 1;
  }
  if (auto written = platform::files::Write(out, bytes); !written) {
    fmt::print(stderr, "sandbox-level: {}\n", written.error());
    return 2;
  }
  fmt::print("{}: wrote {} ({} bytes)\n", out, Summary(content), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::core::CommandLine cli("sandbox-level", kAbout);
  cli.SetFooter(kFooter);
  // One variable serves as FILE for all three commands, since a run carries out just one of them.
  // For pack it is the output, for the others the input.
  std::string file, json;
  uint64_t maxSize = platform::files::kDefaultMaxFileSize;
  cli.Add("max-size", "BYTES",
          "refuse input files larger than BYTES (default 64 MiB); input that is not\n"
          "a regular file is always refused",
          platform::core::WholeInto(maxSize, 1, std::numeric_limits<long long>::max()));
  platform::core::CommandLine& dump = cli.AddCommand(
      "dump",
      "print FILE as JSON; every dictionary value shows its type:\n"
      "{\"int\": 3}, {\"float\": 0.5}, {\"bool\": true}, {\"string\": \"a\"},\n"
      "{\"floats\": [1, 2]}, {\"dict\": {...}} or null");
  dump.AddArgument("FILE", "the level or inventory file", file);
  platform::core::CommandLine& check = cli.AddCommand(
      "check",
      "read FILE and say what it holds; on a bad file print the\n"
      "reader's error (with the byte offset) and exit with 1");
  check.AddArgument("FILE", "the level or inventory file", file);
  platform::core::CommandLine& pack = cli.AddCommand(
      "pack",
      "write FILE from JSON in the form dump prints (\"-\" reads\n"
      "standard input); FILE is replaced only once fully written");
  pack.AddArgument("JSON", "the JSON file, or - for standard input", json);
  pack.AddArgument("FILE", "the file to write", file);
  // A value here is an exit status and ends the program before any file is opened.
  if (auto exit = cli.Parse(argc, argv)) return *exit;
  try {
    if (dump.chosen()) return Dump(file, maxSize);
    if (check.chosen()) return Check(file, maxSize);
    // Reached when neither dump nor check was chosen. A further command needs its own chosen()
    // test above this line.
    return Pack(json, file, maxSize);
  } catch (const levels::SaveLoadError& e) {
    fmt::print(stderr, "sandbox-level: {}\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    // A large --max-size can let in a file that does not fit in memory. That is reported like a
    // bad input, with status 1.
    fmt::print(stderr, "sandbox-level: not enough memory to read the input\n");
    return 1;
  }
}
