#include "runtime/CommandLine.hpp"

#include <charconv>
#include <filesystem>

#include "host/HostLog.hpp"

namespace tideway::runtime {

namespace {

bool parsePort(const std::string& text, int& port) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return false;
  port = value;
  return true;
}

// The value after the option at `i` (which moves on to it); false, and why, when there is none.
bool takeValue(const std::vector<std::string>& arguments, std::size_t& i, std::optional<std::string>& target,
               std::string& error) {
  if (i + 1 >= arguments.size()) {
    error = arguments[i] + " needs a value";
    return false;
  }
  target = arguments[++i];
  return true;
}

// agent [--container DIR [--config FILE]] [--virtual-clock] [--log-level LEVEL]
std::optional<CommandLine> parseAgent(const std::vector<std::string>& arguments, std::string& error) {
  CommandLine line;
  line.command = CommandLine::Command::agent;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    auto value = [&](std::optional<std::string>& target) { return takeValue(arguments, i, target, error); };
    if (option == "--virtual-clock") {
      line.virtualClock = true;
    } else if (option == "--container") {
      if (!value(line.containerPath)) return std::nullopt;
    } else if (option == "--config") {
      if (!value(line.configPath)) return std::nullopt;
    } else if (option == "--log-level") {
      if (!value(line.logLevel)) return std::nullopt;
      if (!host::HostLog::levelFromName(*line.logLevel)) {
        error = "unknown log level " + *line.logLevel;
        return std::nullopt;
      }
    } else {
      error = "unknown option " + option;
      return std::nullopt;
    }
  }
  return line;
}

}  // namespace

std::string usageText() {
  return "usage: tideway run --stdio [--config FILE] [--container DIR] [--world FILE] [--virtual-clock]\n"
         "                           [--log-level debug|info|warning|error|off]\n"
         "       tideway run APP_DIR [URL...] [--config FILE] [--container DIR] [--world FILE] [--log-level LEVEL]\n"
         "       tideway serve APP_DIR [--port N] [--config FILE] [--container DIR] [--world FILE]\n"
         "                     [--virtual-clock] [--log-level LEVEL]\n"
         "       tideway install-desktop APP_DIR [--config FILE]\n"
         "       tideway agent [--container DIR [--config FILE]] [--virtual-clock] [--log-level LEVEL]\n"
         "       tideway --help | --version\n"
         "\n"
         "  run --stdio      carry the bridge's JSON Lines on standard input and output\n"
         "  run APP_DIR      open the web application in APP_DIR in a window; URLs given here, or to a later\n"
         "                   launch of the same application, are opened by it\n"
         "  --config FILE    the application's configuration (JSON)\n"
         "  --container DIR  the application's data folder (Documents/, Library/, tmp/)\n"
         "  --world FILE     the simulated Bluetooth world (JSON)\n"
         "  --virtual-clock  lockstep: each input line runs to quiescence; time moves only on clock.advance\n"
         "  serve APP_DIR    serve the web application in APP_DIR to a browser on this machine, with the\n"
         "                   bridge on a WebSocket; prints the address to open (it carries the launch token)\n"
         "  --port N         serve's port on 127.0.0.1 and ::1 (default 8765; 0: any free port)\n"
         "  install-desktop APP_DIR\n"
         "                   add the application to the desktop's applications, as the handler of its URL schemes,\n"
         "                   and register it with the delivery agent (started at login)\n"
         "  agent            deliver the scheduled notifications of installed applications while they are closed\n"
         "                   (with --container: of that one application)\n";
}

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
  CommandLine line;
  if (arguments.size() < 2) return line;  // help
  const std::string& first = arguments[1];
  if (first == "--help" || first == "-h" || first == "help") return line;
  if (first == "--version") {
    line.command = CommandLine::Command::version;
    return line;
  }
  const bool serve = first == "serve";
  const bool install = first == "install-desktop";
  if (first == "agent") return parseAgent(arguments, error);
  if (first != "run" && !serve && !install) {
    error = "unknown command " + first;
    return std::nullopt;
  }
  bool stdio = false;
  std::size_t i = 2;
  if (serve) {
    if (i >= arguments.size() || arguments[i].rfind("--", 0) == 0) {
      error = "serve needs the web application's folder";
      return std::nullopt;
    }
    line.appDirectory = arguments[i++];
  } else if (i < arguments.size() && arguments[i].rfind("--", 0) != 0) {
    line.appDirectory = arguments[i++];
  }
  if (install && !line.appDirectory) {
    error = "install-desktop needs the web application's folder";
    return std::nullopt;
  }
  for (; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    auto value = [&](std::optional<std::string>& target) { return takeValue(arguments, i, target, error); };
    if (option == "--stdio" && !serve) {
      stdio = true;
    } else if (option == "--virtual-clock") {
      line.virtualClock = true;
    } else if (option == "--config") {
      if (!value(line.configPath)) return std::nullopt;
    } else if (option == "--container") {
      if (!value(line.containerPath)) return std::nullopt;
    } else if (option == "--world") {
      if (!value(line.worldPath)) return std::nullopt;
    } else if (option == "--port" && serve) {
      std::optional<std::string> text;
      if (!value(text)) return std::nullopt;
      if (!parsePort(*text, line.port)) {
        error = "--port needs a number from 0 to 65535";
        return std::nullopt;
      }
    } else if (option == "--log-level") {
      if (!value(line.logLevel)) return std::nullopt;
      if (!host::HostLog::levelFromName(*line.logLevel)) {
        error = "unknown log level " + *line.logLevel;
        return std::nullopt;
      }
    } else if (line.appDirectory && !serve && !install && option.rfind("--", 0) != 0) {
      line.launchURLs.push_back(option);
    } else {
      error = "unknown option " + option;
      return std::nullopt;
    }
  }
  if (serve) {
    line.command = CommandLine::Command::serve;
    return line;
  }
  if (install) {
    line.command = CommandLine::Command::installDesktop;
    return line;
  }
  if (line.appDirectory) {
    if (stdio) {
      error = "run takes either --stdio or the web application's folder";
      return std::nullopt;
    }
    if (line.virtualClock) {
      error = "--virtual-clock works with run --stdio and serve only";
      return std::nullopt;
    }
    line.command = CommandLine::Command::runWindow;
    return line;
  }
  if (!stdio) {
    error = "run needs --stdio or the web application's folder";
    return std::nullopt;
  }
  line.command = CommandLine::Command::runStdio;
  return line;
}

std::optional<std::string> appConfigPath(const CommandLine& commandLine) {
  if (commandLine.configPath) return commandLine.configPath;
  if (!commandLine.appDirectory) return std::nullopt;
  std::error_code failure;
  const auto config = std::filesystem::path(*commandLine.appDirectory) / "tideway.json";
  if (std::filesystem::is_regular_file(config, failure)) return config.string();
  return std::nullopt;
}

}  // namespace tideway::runtime
