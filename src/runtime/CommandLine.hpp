#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tideway::runtime {

// tideway run --stdio [--config FILE] [--container DIR] [--world FILE] [--virtual-clock] [--log-level LEVEL]
// tideway serve APP_DIR [--port N] [the same options as run]
// tideway --help | --version
struct CommandLine {
  enum class Command { runStdio, serve, help, version };
  static constexpr int kDefaultServePort = 8765;
  Command command = Command::help;
  std::optional<std::string> appDirectory;  // serve: the web application's files
  int port = kDefaultServePort;             // serve: 0 lets the system choose
  std::optional<std::string> configPath;
  std::optional<std::string> containerPath;
  std::optional<std::string> worldPath;
  bool virtualClock = false;
  std::optional<std::string> logLevel;
};

// Nothing (and the reason in `error`) for a command line Tideway does not understand.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error);
std::string usageText();

}  // namespace tideway::runtime
