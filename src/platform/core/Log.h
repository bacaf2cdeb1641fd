// Logging at information, warning and error level.
//
// Each engine has its own Logger (so a test with several clients can tell who
// said what); programs without an engine use DefaultLogger(). Every logger
// writes to its sinks; a new logger has the standard-error sink unless told
// otherwise. CaptureSink keeps lines for tests to assert on.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::core {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

const char* LogLevelName(LogLevel level);
// "debug", "info", "warning"/"warn", "error", "off"; false when unknown.
bool ParseLogLevel(std::string_view text, LogLevel& out);

struct LogLine {
  LogLevel level;
  std::string source;  // the logger's name, e.g. an engine's name
  std::string text;
  std::chrono::system_clock::time_point time;  // when it was written
};

// "2026-03-01T14:05:09.042Z warning sandbox-server: text": the time in UTC
// with milliseconds, the level, the source (when it has one) and the text,
// always one line: control characters in the text are written as escapes
// ("\n", "\x1b").
std::string FormatLogLine(const LogLine& line);

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogLine& line) = 0;
};

// Writes each line as FormatLogLine does to standard error.
class StderrSink : public LogSink {
 public:
  void Write(const LogLine& line) override;
};

// Keeps every line; thread-safe.
class CaptureSink : public LogSink {
 public:
  void Write(const LogLine& line) override;
  std::vector<LogLine> Lines() const;
  // True when a line at `level` (or any level with LogLevel::Off) contains `fragment`.
  bool Contains(std::string_view fragment, LogLevel level = LogLevel::Off) const;
  size_t Count(std::string_view fragment, LogLevel level = LogLevel::Off) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

class Logger {
 public:
  explicit Logger(std::string name = {}, bool toStderr = true);

  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& name() const { return name_; }
  void SetLevel(LogLevel level) { level_ = level; }
  LogLevel level() const { return level_; }
  void AddSink(std::shared_ptr<LogSink> sink);
  void RemoveSink(const std::shared_ptr<LogSink>& sink);
  void SetStderr(bool on);

  void Write(LogLevel level, std::string text);

  template <class... A>
  void Debug(fmt::format_string<A...> f, A&&... a) { Emit(LogLevel::Debug, f, std::forward<A>(a)...); }
  template <class... A>
  void Info(fmt::format_string<A...> f, A&&... a) { Emit(LogLevel::Info, f, std::forward<A>(a)...); }
  template <class... A>
  void Warning(fmt::format_string<A...> f, A&&... a) { Emit(LogLevel::Warning, f, std::forward<A>(a)...); }
  template <class... A>
  void Error(fmt::format_string<A...> f, A&&... a) { Emit(LogLevel::Error, f, std::forward<A>(a)...); }

 private:
  template <class... A>
  void Emit(LogLevel level, fmt::format_string<A...> f, A&&... a) {
    if (level < level_) return;
    Write(level, fmt::format(f, std::forward<A>(a)...));
  }

  std::string name_;
  LogLevel level_ = LogLevel::Info;
  std::mutex mutex_;
  std::vector<std::shared_ptr<LogSink>> sinks_;
  std::shared_ptr<LogSink> stderr_;
};

// The process-wide logger of programs and code that has no engine at hand.
Logger& DefaultLogger();

}  // namespace platform::core
