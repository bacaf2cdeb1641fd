/*
 * Filters log lines by level, stamps them with the logger's name and the time, and hands them to
 * the sinks in the order these were added. A logger holds its lock while its sinks write, so a
 * sink must not log to, or change the sinks of, the logger that is calling it. CaptureSink has a
 * lock of its own, because one sink may serve several loggers.
 */
#include "platform/core/Log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace platform::core {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Off: return "off";
  }
  return "?";
}

// Names must match exactly, in lower case. When the name is unknown `out` keeps its value, so a
// caller can set a default first.
bool ParseLogLevel(std::string_view text, LogLevel& out) {
  if (text == "debug") out = LogLevel::Debug;
  else if (text == "info") out = LogLevel::Info;
  else if (text == "warning" || text == "warn") out = LogLevel::Warning;
  else if (text == "error") out = LogLevel::Error;
  else if (text == "off") out = LogLevel::Off;
  else return false;
  return true;
}

namespace {

// Control characters written as escapes: a nickname or a room name holding a
// line break must not start a line that reads like one of the program's own.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20. As
    // unsigned values they pass unchanged, which keeps UTF-8 text readable.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if ((u < 0x20 && c != '\t') || u == 0x7f) out += fmt::format("\\x{:02x}", u);
    else out += c;
  }
  return out;
}

}  // namespace

std::string FormatLogLine(const LogLine& line) {
  using namespace std::chrono;
  const auto sinceEpoch = line.time.time_since_epoch();
  const std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(sinceEpoch).count());
  const auto millis = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
  std::tm utc{};
  // Fills the local `utc`, where plain gmtime would use a buffer shared between threads.
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  if (line.source.empty())
    return fmt::format("{}.{:03}Z {} {}", stamp, millis, LogLevelName(line.level), OneLine(line.text));
  return fmt::format("{}.{:03}Z {} {}: {}", stamp, millis, LogLevelName(line.level), line.source, OneLine(line.text));
}

void StderrSink::Write(const LogLine& line) {
  // One call per line, so that lines of several threads never interleave.
  std::string text = FormatLogLine(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void CaptureSink::Write(const LogLine& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<LogLine> CaptureSink::Lines() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so the caller can walk it while other threads go on logging.
  return lines_;
}

size_t CaptureSink::Count(std::string_view fragment, LogLevel level) const {
  std::lock_guard lock(mutex_);
  return std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& l) {
    return (level == LogLevel::Off || l.level == level) && l.text.find(fragment) != std::string::npos;
  });
}

bool CaptureSink::Contains(std::string_view fragment, LogLevel level) const {
  // Count takes the lock; taking it here as well would block for good, since the mutex is not
  // recursive.
  return Count(fragment, level) > 0;
}

void CaptureSink::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

Logger::Logger(std::string name, bool toStderr) : name_(std::move(name)) { SetStderr(toStderr); }

void Logger::AddSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

void Logger::RemoveSink(const std::shared_ptr<LogSink>& sink) {
  std::lock_guard lock(mutex_);
  // A sink that was added twice is removed altogether, and one that is not there changes nothing.
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void Logger::SetStderr(bool on) {
  // All loggers share this one sink. `stderr_` records whether this logger has it, so switching it
  // on twice does not print lines twice.
  static auto shared = std::make_shared<StderrSink>();
  if (on && !stderr_) {
    stderr_ = shared;
    AddSink(stderr_);
  } else if (!on && stderr_) {
    RemoveSink(stderr_);
    stderr_.reset();
  }
}

void Logger::Write(LogLevel level, std::string text) {
  // Emit makes the same test before formatting; this one covers direct calls of Write.
  if (level < level_) return;
  LogLine line{level, name_, std::move(text), std::chrono::system_clock::now()};
  std::lock_guard lock(mutex_);
  for (auto& sink : sinks_) sink->Write(line);
}

Logger& DefaultLogger() {
  static Logger logger;
  return logger;
}

}  // namespace platform::core
