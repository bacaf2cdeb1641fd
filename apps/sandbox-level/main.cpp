// sandbox-level: look into, check and write level files and the offline
// inventory file.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "levels/LevelFile.h"
#include "levels/LevelJson.h"
#include "levels/SaveLoadExtensions.h"
#include "platform/files/FileStore.h"

namespace {

constexpr const char* kHelp = R"(usage: sandbox-level [--max-size BYTES] COMMAND ...

Level files (.save) and the offline inventory file (OfflineItems.save) are
binary object streams. This tool shows them as JSON and writes them from JSON.

commands:
  dump FILE          print FILE as JSON; every dictionary value shows its type:
                     {"int": 3}, {"float": 0.5}, {"bool": true}, {"string": "a"},
                     {"floats": [1, 2]}, {"dict": {...}} or null
  check FILE         read FILE and say what it holds; on a bad file print the
                     reader's error (with the byte offset) and exit with 1
  pack JSON FILE     write FILE from JSON in the form dump prints ("-" reads
                     standard input); FILE is replaced only once fully written
  --help, -h         this text

options:
  --max-size BYTES   refuse input files larger than BYTES (default 64 MiB);
                     input that is not a regular file is always refused

exit status: 0 success, 1 bad input file, 2 wrong usage or unwritable output
)";

int Usage(const std::string& problem) {
  fmt::print(stderr, "sandbox-level: {}\n\n{}", problem, kHelp);
  return 2;
}

// The input file's bytes; throws SaveLoadError naming the file.
std::vector<uint8_t> ReadInput(const std::string& path, uint64_t maxSize) {
  auto bytes = platform::files::ReadBytes(path, maxSize);
  if (!bytes) throw levels::SaveLoadError(bytes.error());
  return std::move(*bytes);
}

levels::LevelFileContent ReadContent(const std::string& path, uint64_t maxSize) {
  auto bytes = ReadInput(path, maxSize);
  try {
    return levels::ReadLevelFile(bytes);
  } catch (const levels::nrbf::FormatError& e) {
    throw levels::SaveLoadError(fmt::format("{}: {}", path, e.what()), e.offset());
  }
}

std::string Summary(const levels::LevelFileContent& content) {
  if (auto* level = std::get_if<levels::SerializableLevel>(&content))
    return fmt::format("level of map \"{}\" with {} props", level->map, level->props.size());
  return fmt::format("offline inventory of {} items", std::get<levels::InventoryList>(content).size());
}

int Dump(const std::string& path, uint64_t maxSize) {
  std::cout << levels::DumpJson(ReadContent(path, maxSize));
  return 0;
}

int Check(const std::string& path, uint64_t maxSize) {
  fmt::print("{}: {}\n", path, Summary(ReadContent(path, maxSize)));
  return 0;
}

int Pack(const std::string& jsonPath, const std::string& out, uint64_t maxSize) {
  std::string text;
  if (jsonPath == "-") {
    std::ostringstream s;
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
    bytes = std::visit(
        [](const auto& c) {
          if constexpr (std::is_same_v<std::decay_t<decltype(c)>, levels::SerializableLevel>)
            return levels::WriteLevel(c);
          else
            return levels::WriteInventory(c);
        },
        content);
  } catch (const std::invalid_argument& e) {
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

std::optional<uint64_t> ParseSize(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  uint64_t maxSize = platform::files::kDefaultMaxFileSize;
  if (!args.empty() && args[0] == "--max-size") {
    auto size = args.size() > 1 ? ParseSize(args[1]) : std::nullopt;
    if (!size) return Usage("--max-size needs a number of bytes");
    maxSize = *size;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    fmt::print("{}", kHelp);
    return 0;
  }
  try {
    if (command == "dump" && args.size() == 2) return Dump(args[1], maxSize);
    if (command == "check" && args.size() == 2) return Check(args[1], maxSize);
    if (command == "pack" && args.size() == 3) return Pack(args[1], args[2], maxSize);
  } catch (const levels::SaveLoadError& e) {
    fmt::print(stderr, "sandbox-level: {}\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    fmt::print(stderr, "sandbox-level: not enough memory to read the input\n");
    return 1;
  }
  if (command == "dump" || command == "check" || command == "pack")
    return Usage(fmt::format("wrong number of arguments for {}", command));
  return Usage(fmt::format("unknown command \"{}\"", command));
}
