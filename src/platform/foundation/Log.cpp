/*
 * Sends each line to the installed sink or, without one, to standard error, with one mutex
 * guarding both the sink and the output.
 */
#include "platform/foundation/Log.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

namespace tideway::platform::foundation {

namespace {

struct LogState {
  std::mutex mutex;
  Log::Sink sink;
};

LogState& state() {
  static LogState instance;
  return instance;
}

const char* prefix(Log::Level level) {
  switch (level) {
    case Log::Level::debug: return "[debug] ";
    case Log::Level::info: return "[info] ";
    case Log::Level::warning: return "[warning] ";
    case Log::Level::error: return "[error] ";
  }
  return "";
}

}  // namespace

void Log::setSink(Sink sink) {
  std::lock_guard lock(state().mutex);
  state().sink = std::move(sink);
}

// The sink runs with the mutex held, so it must not log or call setSink() itself: the mutex is not
// recursive.
void Log::write(Level level, std::string_view line) {
  std::lock_guard lock(state().mutex);
  if (state().sink) {
    state().sink(level, line);
    return;
  }
  std::string text = prefix(level);
  text.append(line).push_back('\n');
  // One call carries prefix, text and newline together.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace tideway::platform::foundation
