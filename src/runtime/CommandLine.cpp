/*
 * Turns the argument list into a CommandLine, or into a reason for refusing it. The command word
 * selects a row in a table that says whether a folder must follow, whether URLs may, and which
 * options are allowed; one loop then reads the options for every command. Flags that only steer
 * the choice of command stay in local variables until the loop is done, and the final command is
 * set last. The help text is written by hand, apart from the table.
 */
#include "runtime/CommandLine.hpp"

#include <charconv>
#include <filesystem>
#include <map>

#include "host/HostLog.hpp"

namespace tideway::runtime {

namespace {

using Command = CommandLine::Command;

// The options a command takes.
enum Option : unsigned {
  // One bit per option, so that a command's whole set fits in one unsigned. kLog stands for both
  // --log-level and --log-format.
  kStdio = 1u << 0,
  kVirtualClock = 1u << 1,
  kConfig = 1u << 2,
  kContainer = 1u << 3,
  kWorld = 1u << 4,
  kLog = 1u << 5,
  kPort = 1u << 6,
  kBrowser = 1u << 7,
  kId = 1u << 8,
  kName = 1u << 9,
  kDeb = 1u << 10,
  kOut = 1u << 11,
  kLogLevel = 1u << 12,  // --log-level only (the agent keeps a log of its own)
};

// The folder text is used only in the message for a missing folder, so it is never shown for a
// command whose needsFolder is false, such as run or agent.
struct Verb {
  unsigned options;
  bool needsFolder;    // the first argument after the command is the application's folder
  bool takesURLs;      // arguments after the folder are URLs to open
  const char* folder;  // how the folder is named in messages
};

// Built on the first call and kept until the process ends, so iterators into it stay good between
// calls. A new command needs a row here and a branch in parseCommandLine.
const std::map<std::string, Verb>& verbs() {
  static const std::map<std::string, Verb> table{
      {"run", {kStdio | kVirtualClock | kConfig | kContainer | kWorld | kLog, false, true, "the web application's folder"}},
      {"serve", {kPort | kVirtualClock | kConfig | kContainer | kWorld | kLog, true, false, "the web application's folder"}},
      {"dev", {kBrowser | kPort | kConfig | kContainer | kWorld | kLog, true, false, "the web application's folder"}},
      {"install-desktop", {kConfig | kLog, true, false, "the web application's folder"}},
      {"create", {kId | kName, true, false, "the folder to create the application in"}},
      {"bundle", {kDeb | kOut | kConfig | kLog, true, false, "the web application's folder"}},
      {"agent", {kContainer | kConfig | kVirtualClock | kLogLevel, false, false, ""}},
  };
  return table;
}

// The whole text must be a number: "80x" stops before the end, "70000" is over the range, and a
// number too large for an int comes back as a failure. The port is written only on success, so a
// refused text leaves it as it was.
bool parsePort(const std::string& text, int& port) {
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return false;
  port = value;
  return true;
}

// Searching backwards from position 0 can match only at the start. A single dash does not count,
// so "-x" is treated as a plain argument.
bool isOption(const std::string& argument) { return argument.rfind("--", 0) == 0; }

// Reads the options after the command and its folder into `line`; false, and why in `error`, for one
// the command does not take.
bool readOptions(const std::vector<std::string>& arguments, std::size_t i, const Verb& verb, CommandLine& line,
                 bool& stdio, bool& browser, bool& deb, std::string& error) {
  // Starts at the first argument after the command and its folder. When an option is repeated, the
  // last value wins.
  for (; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Tests the command's bits. For bundle they are 4 + 32 + 1024 + 2048 = 3108, which lacks 64
    // (kPort), so "bundle app --port 80" falls through every branch and ends as an unknown option.
    auto takes = [&](unsigned flag) { return (verb.options & flag) != 0; };
    auto value = [&](std::optional<std::string>& target) {
      if (i + 1 >= arguments.size()) {
        error = option + " needs a value";
        return false;
      }
      // Moves the index on to the value, so that the loop's own step goes past it. The reference
      // in "option" still names the option itself.
      target = arguments[++i];
      return true;
    };
    if (option == "--stdio" && takes(kStdio)) {
      stdio = true;
    } else if (option == "--virtual-clock" && takes(kVirtualClock)) {
      line.virtualClock = true;
    } else if (option == "--browser" && takes(kBrowser)) {
      browser = true;
    } else if (option == "--deb" && takes(kDeb)) {
      deb = true;
    } else if (option == "--config" && takes(kConfig)) {
      if (!value(line.configPath)) return false;
    } else if (option == "--container" && takes(kContainer)) {
      if (!value(line.containerPath)) return false;
    } else if (option == "--world" && takes(kWorld)) {
      if (!value(line.worldPath)) return false;
    } else if (option == "--id" && takes(kId)) {
      if (!value(line.newAppId)) return false;
    } else if (option == "--name" && takes(kName)) {
      if (!value(line.newAppName)) return false;
    } else if (option == "--out" && takes(kOut)) {
      if (!value(line.outDirectory)) return false;
    } else if (option == "--port" && takes(kPort)) {
      // The port is an int with a default, so its text is collected separately and stored only
      // once it has parsed.
      std::optional<std::string> text;
      if (!value(text)) return false;
      if (!parsePort(*text, line.port)) {
        error = "--port needs a number from 0 to 65535";
        return false;
      }
    } else if (option == "--log-level" && (takes(kLog) || takes(kLogLevel))) {
      if (!value(line.logLevel)) return false;
      // Only checks the name; the text itself is what is kept. A misspelt level is thus refused
      // here, before the command starts.
      if (!host::HostLog::levelFromName(*line.logLevel)) {
        error = "unknown log level " + *line.logLevel;
        return false;
      }
    } else if (option == "--log-format" && takes(kLog)) {
      if (!value(line.logFormat)) return false;
      if (*line.logFormat != "text" && *line.logFormat != "json") {
        error = "--log-format is text or json, not " + *line.logFormat;
        return false;
      }
    } else if (verb.takesURLs && line.appDirectory && !isOption(option)) {
      // Reached when no option matched. URLs and options may be mixed: "run app x --log-level info
      // y" gives the folder "app" and the URLs "x" and "y". Without a folder a plain argument is
      // an error, as in "run --stdio x".
      line.launchURLs.push_back(option);
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  return true;
}

// run: --stdio or a folder, never both.
bool chooseRun(CommandLine& line, bool stdio, std::string& error) {
  // A folder means a window and its absence means stdio, so each side checks that --stdio agrees.
  // The window also refuses the virtual clock, which the table cannot express because both forms
  // of run share one row.
  if (line.appDirectory) {
    if (stdio) {
      error = "run takes either --stdio or the web application's folder";
      return false;
    }
    if (line.virtualClock) {
      error = "--virtual-clock works with run --stdio and serve only";
      return false;
    }
    line.command = Command::runWindow;
    return true;
  }
  if (!stdio) {
    error = "run needs --stdio or the web application's folder";
    return false;
  }
  line.command = Command::runStdio;
  return true;
}

}  // namespace

// Kept by hand: a change to the options in verbs() or to kDefaultServePort (8765 in the text) has
// to be repeated here and in the header's summary.
std::string usageText() {
  return "usage: tideway create DIR [--id org.example.app] [--name \"My App\"]\n"
         "       tideway dev APP_DIR [--browser] [--port N] [--config FILE] [--container DIR] [--world FILE] [LOG]\n"
         "       tideway bundle APP_DIR --deb [--out DIR] [--config FILE]\n"
         "       tideway run APP_DIR [URL...] [--config FILE] [--container DIR] [--world FILE] [LOG]\n"
         "       tideway run --stdio [--config FILE] [--container DIR] [--world FILE] [--virtual-clock] [LOG]\n"
         "       tideway serve APP_DIR [--port N] [--config FILE] [--container DIR] [--world FILE]\n"
         "                     [--virtual-clock] [LOG]\n"
         "       tideway install-desktop APP_DIR [--config FILE]\n"
         "       tideway agent [--container DIR [--config FILE]] [--virtual-clock] [--log-level LEVEL]\n"
         "       tideway --help | --version\n"
         "  LOG: [--log-level debug|info|warning|error|off] [--log-format text|json]\n"
         "\n"
         "  create DIR       write a small working application into DIR (which must be new or empty)\n"
         "  dev APP_DIR      run the application in a window (--browser: serve it to a browser) and reload\n"
         "                   the page when a file under APP_DIR changes; the page's errors are printed here\n"
         "  bundle APP_DIR --deb\n"
         "                   make a Debian package of the application, with its own copy of the runtime,\n"
         "                   in --out DIR (default: the working directory)\n"
         "  run --stdio      carry the bridge's JSON Lines on standard input and output\n"
         "  run APP_DIR      open the web application in APP_DIR in a window; URLs given here, or to a later\n"
         "                   launch of the same application, are opened by it\n"
         "  --config FILE    the application's configuration (JSON; default: APP_DIR/tideway.json)\n"
         "  --container DIR  the application's data folder (Documents/, Library/, tmp/)\n"
         "  --world FILE     the simulated Bluetooth world (JSON)\n"
         "  --virtual-clock  lockstep: each input line runs to quiescence; time moves only on clock.advance\n"
         "  serve APP_DIR    serve the web application in APP_DIR to a browser on this machine, with the\n"
         "                   bridge on a WebSocket; prints the address to open (it carries the launch token)\n"
         "  --port N         serve's port on 127.0.0.1 and ::1 (default 8765; 0: any free port)\n"
         "  --log-format     text lines with time and level (default), or one JSON object per line\n"
         "  install-desktop APP_DIR\n"
         "                   add the application to the desktop's applications, as the handler of its URL schemes,\n"
         "                   and register it with the delivery agent (started at login)\n"
         "  agent            deliver the scheduled notifications of installed applications while they are closed\n"
         "                   (with --container: of that one application)\n";
}

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
  CommandLine line;
  // The element at index 0 is skipped, so fewer than two means that no command was given. A fresh
  // CommandLine already says help, which is a success and not an error.
  if (arguments.size() < 2) return line;  // help
  const std::string& first = arguments[1];
  if (first == "--help" || first == "-h" || first == "help") return line;
  if (first == "--version") {
    line.command = Command::version;
    return line;
  }
  const auto verb = verbs().find(first);
  if (verb == verbs().end()) {
    error = "unknown command " + first;
    return std::nullopt;
  }
  std::size_t i = 2;
  // The folder counts only directly after the command: "serve --port 80 app" is refused for
  // lacking one. No row sets both needsFolder and takesURLs, so at most one of these two lines
  // takes an argument. For run the folder is optional at this point, and chooseRun decides later
  // whether that is acceptable.
  if (verb->second.needsFolder && i < arguments.size() && !isOption(arguments[i])) line.appDirectory = arguments[i++];
  if (verb->second.takesURLs && i < arguments.size() && !isOption(arguments[i])) line.appDirectory = arguments[i++];
  if (verb->second.needsFolder && !line.appDirectory) {
    error = first + " needs " + verb->second.folder;
    return std::nullopt;
  }
  bool stdio = false;
  bool browser = false;
  bool deb = false;
  if (!readOptions(arguments, i, verb->second, line, stdio, browser, deb, error)) return std::nullopt;

  // Every command in the table needs a branch in this chain; one without it would parse
  // successfully and still come out as help.
  if (first == "run") {
    if (!chooseRun(line, stdio, error)) return std::nullopt;
  } else if (first == "serve") {
    line.command = Command::serve;
  } else if (first == "dev") {
    line.dev = true;
    line.command = browser ? Command::serve : Command::runWindow;
  } else if (first == "install-desktop") {
    line.command = Command::installDesktop;
  } else if (first == "create") {
    line.command = Command::create;
  } else if (first == "agent") {
    line.command = Command::agent;
  } else if (first == "bundle") {
    // The kind of package has to be named even though --deb is the only one.
    if (!deb) {
      error = "bundle needs the kind of package: --deb";
      return std::nullopt;
    }
    line.command = Command::bundle;
  }
  return line;
}

std::optional<std::string> appConfigPath(const CommandLine& commandLine) {
  // A path given explicitly is returned without looking at the disk, so a missing file is not
  // noticed here.
  if (commandLine.configPath) return commandLine.configPath;
  if (!commandLine.appDirectory) return std::nullopt;
  std::error_code failure;
  const auto config = std::filesystem::path(*commandLine.appDirectory) / "tideway.json";
  // The overload with an error code returns false when the path cannot be examined, where the
  // other would throw. A folder "app" gives "app/tideway.json" if that is a regular file,
  // otherwise nothing.
  if (std::filesystem::is_regular_file(config, failure)) return config.string();
  return std::nullopt;
}

}  // namespace tideway::runtime
