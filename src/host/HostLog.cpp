#include "host/HostLog.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace tideway::host {

namespace {

struct LogState {
  std::mutex mutex;
  HostLog::Sink sink;
  std::atomic<HostLog::Level> level{HostLog::Level::info};
};

LogState& state() {
  static LogState instance;
  return instance;
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void emit(HostLog::Level level, std::string_view text) {
  if (!HostLog::enabled(level)) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.sink) {
    s.sink(level, text);
  } else {
    writeAll(STDERR_FILENO, text);
  }
}

void line(HostLog::Level level, std::string_view prefix, std::string_view text) {
  std::string out;
  out.reserve(prefix.size() + text.size() + 1);
  out.append(prefix).append(text).push_back('\n');
  emit(level, out);
}

}  // namespace

void HostLog::print(const std::vector<std::string>& items, std::string_view separator, std::string_view terminator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(items[i]);
  }
  out.append(terminator);
  emit(Level::info, out);
}

void HostLog::debug(std::string_view text) { line(Level::debug, "[debug] ", text); }
void HostLog::info(std::string_view text) { line(Level::info, "[info] ", text); }
void HostLog::warning(std::string_view text) { line(Level::warning, "[warning] ", text); }
void HostLog::error(std::string_view text) { line(Level::error, "[error] ", text); }

void HostLog::setLevel(Level level) { state().level.store(level); }
HostLog::Level HostLog::level() { return state().level.load(); }

bool HostLog::enabled(Level level) {
  const Level threshold = state().level.load();
  return threshold != Level::off && level >= threshold;
}

void HostLog::setSink(Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

std::optional<HostLog::Level> HostLog::levelFromName(std::string_view name) {
  if (name == "debug") return Level::debug;
  if (name == "info") return Level::info;
  if (name == "warning") return Level::warning;
  if (name == "error") return Level::error;
  if (name == "off") return Level::off;
  return std::nullopt;
}

}  // namespace tideway::host
