#pragma once

#include <functional>
#include <string_view>

namespace tideway::platform::foundation {

// The platform layer's console. Backends report what a person running the application should know
// (a skipped record, a failed store) here; the host forwards these lines into its own log. Until it
// does, they go to standard error. Any thread.
class Log {
 public:
  enum class Level { debug, info, warning, error };
  using Sink = std::function<void(Level level, std::string_view line)>;

  static void debug(std::string_view line) { write(Level::debug, line); }
  static void info(std::string_view line) { write(Level::info, line); }
  static void warning(std::string_view line) { write(Level::warning, line); }
  static void error(std::string_view line) { write(Level::error, line); }

  // An empty sink restores standard error.
  static void setSink(Sink sink);

 private:
  static void write(Level level, std::string_view line);
};

}  // namespace tideway::platform::foundation
