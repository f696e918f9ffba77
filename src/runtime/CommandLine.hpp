#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tideway::runtime {

// tideway run --stdio [--config FILE] [--container DIR] [--world FILE] [--virtual-clock] [LOG]
// tideway run APP_DIR [URL...] [--config FILE] [--container DIR] [--world FILE] [LOG]
// tideway serve APP_DIR [--port N] [the same options as run --stdio]
// tideway dev APP_DIR [--browser] [--port N] [the options of run APP_DIR]
// tideway create DIR [--id ID] [--name NAME]
// tideway bundle APP_DIR --deb [--out DIR] [--config FILE]
// tideway install-desktop APP_DIR [--config FILE]
// tideway agent [--container DIR [--config FILE]] [--virtual-clock] [--log-level LEVEL]
// tideway --help | --version
// LOG: [--log-level LEVEL] [--log-format text|json]
struct CommandLine {
  enum class Command { runStdio, runWindow, serve, installDesktop, create, bundle, agent, help, version };
  static constexpr int kDefaultServePort = 8765;
  Command command = Command::help;
  std::optional<std::string> appDirectory;  // run APP_DIR, serve, install-desktop, create, bundle
  std::vector<std::string> launchURLs;      // run APP_DIR: URLs to open the application with
  int port = kDefaultServePort;             // serve: 0 lets the system choose
  // dev APP_DIR is run APP_DIR (serve with --browser) that reloads the page when a file under APP_DIR
  // changes and prints the page's errors on the terminal.
  bool dev = false;
  std::optional<std::string> configPath;
  std::optional<std::string> containerPath;
  std::optional<std::string> worldPath;
  bool virtualClock = false;
  std::optional<std::string> logLevel;
  std::optional<std::string> logFormat;  // "text" (default) or "json"
  std::optional<std::string> newAppId;   // create --id
  std::optional<std::string> newAppName; // create --name
  std::optional<std::string> outDirectory;  // bundle --out (default: the working directory)
};

// Nothing (and the reason in `error`) for a command line Tideway does not understand.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error);
std::string usageText();

// The configuration of an application in a folder: --config when given, else the folder's tideway.json
// when there is one.
std::optional<std::string> appConfigPath(const CommandLine& commandLine);

}  // namespace tideway::runtime
