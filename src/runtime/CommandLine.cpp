#include "runtime/CommandLine.hpp"

#include <charconv>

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

}  // namespace

std::string usageText() {
  return "usage: tideway run --stdio [--config FILE] [--container DIR] [--world FILE] [--virtual-clock]\n"
         "                           [--log-level debug|info|warning|error|off]\n"
         "       tideway serve APP_DIR [--port N] [--config FILE] [--container DIR] [--world FILE]\n"
         "                     [--virtual-clock] [--log-level LEVEL]\n"
         "       tideway --help | --version\n"
         "\n"
         "  run --stdio      carry the bridge's JSON Lines on standard input and output\n"
         "  --config FILE    the application's configuration (JSON)\n"
         "  --container DIR  the application's data folder (Documents/, Library/, tmp/)\n"
         "  --world FILE     the simulated Bluetooth world (JSON)\n"
         "  --virtual-clock  lockstep: each input line runs to quiescence; time moves only on clock.advance\n"
         "  serve APP_DIR    serve the web application in APP_DIR to a browser on this machine, with the\n"
         "                   bridge on a WebSocket; prints the address to open (it carries the launch token)\n"
         "  --port N         serve's port on 127.0.0.1 and ::1 (default 8765; 0: any free port)\n";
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
  if (first != "run" && !serve) {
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
  }
  for (; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    auto value = [&](std::optional<std::string>& target) {
      if (i + 1 >= arguments.size()) {
        error = option + " needs a value";
        return false;
      }
      target = arguments[++i];
      return true;
    };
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
    } else {
      error = "unknown option " + option;
      return std::nullopt;
    }
  }
  if (serve) {
    line.command = CommandLine::Command::serve;
    return line;
  }
  if (!stdio) {
    error = "run needs --stdio";
    return std::nullopt;
  }
  line.command = CommandLine::Command::runStdio;
  return line;
}

}  // namespace tideway::runtime
