// Save and load of a level of 980 wired devices with settings: in memory
// (the record stream alone) and through files (with the atomic replacement);
// and the load of a level whose one dictionary holds 100,000 and 10^6 keys,
// which a reader with linear key lookups takes quadratic time for.
//
//   bench_levels               print the figures
//   bench_levels --write FILE  also write the level to FILE, for measuring the
//                              reference serializer on the same graph
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "levels/BigLevel.h"  // tests/levels
#include "levels/LevelFile.h"
#include "levels/SaveLoadExtensions.h"
#include "platform/files/FileStore.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds per call of `op`, the best of a few rounds after a warm-up.
template <class Op>
double MsPerOp(int iterations, Op op) {
  for (int i = 0; i < 3; ++i) op();
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) op();
    std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    best = std::min(best, spent.count() / iterations);
  }
  return best;
}

// A level of one prop whose runtime data holds `keys` integer entries.
levels::SerializableLevel LevelWithLargeDictionary(int keys) {
  levels::SerializableLevel level;
  level.map = "Track";
  levels::SerializableProp prop;
  prop.name = "Crate";
  platform::core::VariantDict data;
  for (int i = 0; i < keys; ++i) data.Set(fmt::format("key{:07}", i), platform::core::Variant(i));
  prop.runtimeData = std::move(data);
  level.props.push_back(std::move(prop));
  return level;
}

// Milliseconds of one load of a level file of `keys` dictionary entries.
double LoadLargeDictionaryMs(int keys, size_t& sink) {
  std::vector<uint8_t> bytes = levels::WriteLevel(LevelWithLargeDictionary(keys));
  auto start = Clock::now();
  sink += levels::ReadLevel(bytes).props[0].runtimeData->size();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int kProps = 980;
  levels::SerializableLevel level = levels::testing::BigLevel(kProps);
  std::vector<uint8_t> bytes = levels::WriteLevel(level);

  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    if (auto written = platform::files::Write(argv[2], bytes); !written) {
      fmt::print(stderr, "bench_levels: {}\n", written.error());
      return 2;
    }
    fmt::print("wrote {}\n", argv[2]);
  } else if (argc != 1) {
    fmt::print(stderr, "usage: bench_levels [--write FILE]\n");
    return 2;
  }

  size_t sink = 0;
  double save = MsPerOp(20, [&] { sink += levels::WriteLevel(level).size(); });
  double load = MsPerOp(20, [&] { sink += levels::ReadLevel(bytes).props.size(); });

  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / fmt::format("bench-levels-{}", ::getpid());
  levels::SaveLoadExtensions files(dir.string());
  double fileSave = MsPerOp(10, [&] { files.Save(level, "bench", ""); });
  double fileLoad = MsPerOp(10, [&] { sink += files.Load<levels::SerializableLevel>("bench", "").props.size(); });
  fs::remove_all(dir);

  double dictionary100k = LoadLargeDictionaryMs(100'000, sink);
  double dictionary1m = LoadLargeDictionaryMs(1'000'000, sink);

  fmt::print("props: {} count\n", kProps);
  fmt::print("file size: {} bytes\n", bytes.size());
  fmt::print("save in memory: {:.3f} ms\n", save);
  fmt::print("load in memory: {:.3f} ms\n", load);
  fmt::print("save to file: {:.3f} ms\n", fileSave);
  fmt::print("load from file: {:.3f} ms\n", fileLoad);
  fmt::print("load 100000-key dictionary: {:.1f} ms\n", dictionary100k);
  fmt::print("load 1000000-key dictionary: {:.1f} ms\n", dictionary1m);
  return sink == 0 ? 1 : 0;
}
