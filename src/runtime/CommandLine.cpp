#include "runtime/CommandLine.hpp"

#include "host/HostLog.hpp"

namespace tideway::runtime {

std::string usageText() {
  return "usage: tideway run --stdio [--config FILE] [--container DIR] [--world FILE] [--virtual-clock]\n"
         "                           [--log-level debug|info|warning|error|off]\n"
         "       tideway --help | --version\n"
         "\n"
         "  run --stdio      carry the bridge's JSON Lines on standard input and output\n"
         "  --config FILE    the application's configuration (JSON)\n"
         "  --container DIR  the application's data folder (Documents/, Library/, tmp/)\n"
         "  --world FILE     the simulated Bluetooth world (JSON)\n"
         "  --virtual-clock  lockstep: each input line runs to quiescence; time moves only on clock.advance\n";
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
  if (first != "run") {
    error = "unknown command " + first;
    return std::nullopt;
  }
  bool stdio = false;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    auto value = [&](std::optional<std::string>& target) {
      if (i + 1 >= arguments.size()) {
        error = option + " needs a value";
        return false;
      }
      target = arguments[++i];
      return true;
    };
    if (option == "--stdio") {
      stdio = true;
    } else if (option == "--virtual-clock") {
      line.virtualClock = true;
    } else if (option == "--config") {
      if (!value(line.configPath)) return std::nullopt;
    } else if (option == "--container") {
      if (!value(line.containerPath)) return std::nullopt;
    } else if (option == "--world") {
      if (!value(line.worldPath)) return std::nullopt;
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
  if (!stdio) {
    error = "run needs --stdio";
    return std::nullopt;
  }
  line.command = CommandLine::Command::runStdio;
  return line;
}

}  // namespace tideway::runtime
