#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tideway::runtime {

// tideway run --stdio [--config FILE] [--container DIR] [--world FILE] [--virtual-clock] [--log-level LEVEL]
// tideway run APP_DIR [URL...] [--config FILE] [--container DIR] [--world FILE] [--log-level LEVEL]
// tideway serve APP_DIR [--port N] [the same options as run --stdio]
// tideway install-desktop APP_DIR [--config FILE]
// tideway agent [--container DIR [--config FILE]] [--virtual-clock] [--log-level LEVEL]
// tideway --help | --version
struct CommandLine {
  enum class Command { runStdio, runWindow, serve, installDesktop, agent, help, version };
  static constexpr int kDefaultServePort = 8765;
  Command command = Command::help;
  std::optional<std::string> appDirectory;  // run APP_DIR, serve, install-desktop: the web application's files
  std::vector<std::string> launchURLs;      // run APP_DIR: URLs to open the application with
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

// The configuration of an application in a folder: --config when given, else the folder's tideway.json
// when there is one.
std::optional<std::string> appConfigPath(const CommandLine& commandLine);

}  // namespace tideway::runtime
