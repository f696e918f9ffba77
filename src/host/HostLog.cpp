/*
 * Turns console prints and levelled lines into text for a sink or a file descriptor. Both routes
 * drop a message below the threshold, then meet in emit, which gives a sink the text with its
 * prefix or terminator, or builds a record with time stamp and level for the descriptor. Settings
 * live in one shared state: level and format are atomics that can be read without the lock, while
 * the mutex guards the sink and the descriptor and keeps records from mixing.
 */
#include "host/HostLog.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "json/JsonText.hpp"

namespace tideway::host {

namespace {

struct LogState {
  std::mutex mutex;
  HostLog::Sink sink;
  std::atomic<HostLog::Level> level{HostLog::Level::info};
  std::atomic<HostLog::Format> format{HostLog::Format::text};
  int output = STDERR_FILENO;
};

// A function-local static is built at first use, so logging also works while other static objects
// are still being constructed.
LogState& state() {
  static LogState instance;
  return instance;
}

void writeAll(int fd, std::string_view text) {
  // A write may take only part of the text, so the loop drops what was taken and offers the rest;
  // an error ends it.
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

const char* levelName(HostLog::Level level) {
  switch (level) {
    case HostLog::Level::debug: return "debug";
    case HostLog::Level::info: return "info";
    case HostLog::Level::warning: return "warning";
    case HostLog::Level::error: return "error";
    case HostLog::Level::off: break;
  }
  return "off";
}

// Now, as ISO 8601 UTC with milliseconds: the wall clock, as a person reading the log compares it with.
std::string timeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder keeps the part below a second: 5125 ms since the epoch gives 125.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

// One line of standard error for a message (without its final line break).
std::string record(HostLog::Level level, std::string_view message) {
  if (state().format.load() == HostLog::Format::json) {
    std::string out = json::toJsonText(json::JsonObject{
        {"time", timeStamp()}, {"level", levelName(level)}, {"message", std::string(message)}});
    out.push_back('\n');
    return out;
  }
  std::string out = timeStamp();
  std::string name = levelName(level);
  // Padding to eight characters lines the messages up: "info" gets four spaces, "warning" one.
  name.resize(8, ' ');
  out.append(" ").append(name).append(message).push_back('\n');
  return out;
}

// `text` is what a sink gets; `message` what standard error shows after the time stamp and level.
void emit(HostLog::Level level, std::string_view text, std::string_view message) {
  if (!HostLog::enabled(level)) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.sink) {
    // The sink runs with the mutex held, so it must not log or change the sink or output itself:
    // the mutex is not recursive.
    s.sink(level, text);
  } else {
    writeAll(s.output, record(level, message));
  }
}

void line(HostLog::Level level, std::string_view prefix, std::string_view text) {
  std::string out;
  out.reserve(prefix.size() + text.size() + 1);
  out.append(prefix).append(text).push_back('\n');
  emit(level, out, text);
}

}  // namespace

namespace {

void printAt(HostLog::Level level, const std::vector<std::string>& items, std::string_view separator,
             std::string_view terminator) {
  if (!HostLog::enabled(level)) return;
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(items[i]);
  }
  out.append(terminator);
  std::string_view message = out;
  // The record ends with its own line break, so one is taken off here: items "a" and "b" give the
  // sink "a b\n" and the record "a b". The view points into `out`, which must outlive the call.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  emit(level, out, message);
}

}  // namespace

void HostLog::print(const std::vector<std::string>& items, std::string_view separator, std::string_view terminator) {
  printAt(Level::info, items, separator, terminator);
}

void HostLog::printDebug(const std::vector<std::string>& items, std::string_view separator, std::string_view terminator) {
  printAt(Level::debug, items, separator, terminator);
}

void HostLog::debug(std::string_view text) { line(Level::debug, "[debug] ", text); }
void HostLog::info(std::string_view text) { line(Level::info, "[info] ", text); }
void HostLog::warning(std::string_view text) { line(Level::warning, "[warning] ", text); }
void HostLog::error(std::string_view text) { line(Level::error, "[error] ", text); }

void HostLog::setLevel(Level level) { state().level.store(level); }
void HostLog::setFormat(Format format) { state().format.store(format); }
HostLog::Level HostLog::level() { return state().level.load(); }

bool HostLog::enabled(Level level) {
  const Level threshold = state().level.load();
  // Levels compare in their declared order: at warning, error passes and info does not. The test
  // for off also refuses a message whose own level is off.
  return threshold != Level::off && level >= threshold;
}

void HostLog::setOutput(int fd) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.output = fd;
}

void HostLog::setSink(Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

// Names match exactly, in lower case; "INFO" gives nothing, which leaves the caller to choose a
// level.
std::optional<HostLog::Level> HostLog::levelFromName(std::string_view name) {
  if (name == "debug") return Level::debug;
  if (name == "info") return Level::info;
  if (name == "warning") return Level::warning;
  if (name == "error") return Level::error;
  if (name == "off") return Level::off;
  return std::nullopt;
}

}  // namespace tideway::host
