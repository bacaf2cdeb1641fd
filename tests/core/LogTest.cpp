// Loggers and the capture sink the other tests assert on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/Log.h"

using namespace platform::core;

// Checks which messages a Logger passes on, how a line is formatted and how level names are
// parsed. A test hangs a CaptureSink on a logger, writes through the logger and asks the sink what
// arrived. The level is tested on the way to the sink, so a message below it leaves no trace
// there.
TEST(Log, CaptureSinkKeepsLevelSourceAndText) {
  auto capture = std::make_shared<CaptureSink>();
  Logger logger("client-2", false);
  logger.AddSink(capture);
  logger.Info("joined room {}", "lobby");
  logger.Warning("slow frame {} ms", 40);
  logger.Debug("not shown at the default level");

  auto lines = capture->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[0].source, "client-2");
  EXPECT_EQ(lines[0].text, "joined room lobby");
  EXPECT_TRUE(capture->Contains("slow frame 40"));
  EXPECT_TRUE(capture->Contains("slow frame", LogLevel::Warning));
  EXPECT_FALSE(capture->Contains("slow frame", LogLevel::Error));
  // Counts lines, not occurrences: "joined room lobby" holds four of the letter and "slow frame 40
  // ms" one, and the answer is 2.
  EXPECT_EQ(capture->Count("o"), 2u);

  logger.SetLevel(LogLevel::Error);
  logger.Warning("dropped");
  logger.Error("kept");
  EXPECT_FALSE(capture->Contains("dropped"));
  EXPECT_TRUE(capture->Contains("kept", LogLevel::Error));

  capture->Clear();
  EXPECT_TRUE(capture->Lines().empty());
  // The sink is found by the same shared pointer it was added with. The test's own pointer keeps
  // it readable after the logger has let go of it.
  logger.RemoveSink(capture);
  logger.Error("after removal");
  EXPECT_TRUE(capture->Lines().empty());
}

TEST(Log, LoggersOfTwoEnginesStaySeparate) {
  auto first = std::make_shared<CaptureSink>(), second = std::make_shared<CaptureSink>();
  Logger a("server", false), b("client", false);
  a.AddSink(first);
  b.AddSink(second);
  a.Info("from server");
  b.Info("from client");
  EXPECT_TRUE(first->Contains("from server"));
  EXPECT_FALSE(first->Contains("from client"));
  EXPECT_TRUE(second->Contains("from client"));
}

TEST(Log, ConcurrentWritersLoseNothing) {
  auto capture = std::make_shared<CaptureSink>();
  Logger logger("threads", false);
  logger.AddSink(capture);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 500; ++i) logger.Info("thread {} line {}", t, i);
    });
  // The joins have to come before the count, or lines still being written would be missing from
  // the 4 * 500 = 2000.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture->Lines().size(), 2000u);
  EXPECT_EQ(capture->Count("thread 3 "), 500u);
}

TEST(Log, LevelNamesParse) {
  LogLevel level = LogLevel::Info;
  EXPECT_TRUE(ParseLogLevel("warn", level));
  EXPECT_EQ(level, LogLevel::Warning);
  EXPECT_TRUE(ParseLogLevel("debug", level));
  EXPECT_EQ(level, LogLevel::Debug);
  EXPECT_FALSE(ParseLogLevel("loud", level));
  // A name that is not known leaves the level as the last successful parse set it.
  EXPECT_EQ(level, LogLevel::Debug);
  EXPECT_STREQ(LogLevelName(LogLevel::Error), "error");
}

TEST(Log, LinesCarryTheTimeInUtcAndTheLevel) {
  using namespace std::chrono;
  // 2026-03-01 14:05:09.042 UTC
  const system_clock::time_point at{seconds(1772373909) + milliseconds(42)};
  EXPECT_EQ(FormatLogLine({LogLevel::Warning, "sandbox-server", "slow step", at}),
            "2026-03-01T14:05:09.042Z warning sandbox-server: slow step");
  // 42 ms and 958 ms make a full second, so the seconds go from 09 to 10 and the fraction back to
  // 000. With an empty source, its place and the colon are left out.
  EXPECT_EQ(FormatLogLine({LogLevel::Info, "", "started", at + milliseconds(958)}),
            "2026-03-01T14:05:10.000Z info started");
  // A nickname holding a line break cannot forge a line of its own.
  EXPECT_EQ(FormatLogLine({LogLevel::Info, "s", "client 1 \"a\r\nerror s: b\x1b[2J\tc\" left", at}),
            "2026-03-01T14:05:09.042Z info s: client 1 \"a\\r\\nerror s: b\\x1b[2J\tc\" left");

  auto capture = std::make_shared<CaptureSink>();
  Logger logger("clock", false);
  logger.AddSink(capture);
  // The logger takes the time itself, so the test can only bracket it between two readings of the
  // same clock.
  const auto before = system_clock::now();
  logger.Error("stamped");
  const auto after = system_clock::now();
  // Stops the test unless there is exactly one line, since the checks below index the first.
  ASSERT_EQ(capture->Lines().size(), 1u);
  EXPECT_GE(capture->Lines()[0].time, before);
  EXPECT_LE(capture->Lines()[0].time, after);
}
