#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tideway::host {

// The host's console. Plugins print items joined by a separator and ended by a terminator, like a
// console print (at info); the host's own lines carry a level. Where the text goes and which levels show
// is the host's setting (by default: standard error, info and above). On standard error every line
// carries its time stamp and level: "2026-12-21T08:30:00.125Z info    text" or, in the json format,
// {"time":"2026-12-21T08:30:00.125Z","level":"info","message":"text"}. A sink gets the plain text.
class HostLog {
 public:
  enum class Level { debug, info, warning, error, off };
  enum class Format { text, json };
  using Sink = std::function<void(Level level, std::string_view text)>;

  static void print(const std::vector<std::string>& items, std::string_view separator = " ",
                    std::string_view terminator = "\n");
  static void print(std::string_view item) { print(std::vector<std::string>{std::string(item)}); }
  // The same print, shown only at debug: a trace of each step, or a dump of a whole state.
  static void printDebug(const std::vector<std::string>& items, std::string_view separator = " ",
                         std::string_view terminator = "\n");

  static void debug(std::string_view line);
  static void info(std::string_view line);
  static void warning(std::string_view line);
  static void error(std::string_view line);

  static void setLevel(Level level);
  static void setFormat(Format format);
  static Level level();
  static bool enabled(Level level);
  // Replaces where the text goes (tests capture it); an empty sink restores standard error.
  static void setSink(Sink sink);
  // Where the lines go when no sink is set: standard error unless a program gives its log file.
  static void setOutput(int fd);
  static std::optional<Level> levelFromName(std::string_view name);
};

}  // namespace tideway::host
