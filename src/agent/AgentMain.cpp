// tideway-agent: the program `tideway agent` hands over to.
#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "agent/Agent.hpp"
#include "agent/ApplicationLauncher.hpp"
#include "host/HostLog.hpp"
#include "json/Json.hpp"
#include "json/JsonText.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/Log.hpp"
#include "runtime/AgentRegistration.hpp"
#include "runtime/CommandLine.hpp"
#include "runtime/PlatformLog.hpp"

namespace {

namespace fs = std::filesystem;
namespace dispatch = tideway::platform::dispatch;
namespace foundation = tideway::platform::foundation;
using tideway::agent::Agent;

std::mutex outputMutex;

// Status lines on standard output, one JSON object each: what the agent does with each store.
void report(const tideway::json::JsonObject& line) {
  std::lock_guard lock(outputMutex);
  std::cout << tideway::json::toJsonText(line) << "\n" << std::flush;
}

// $XDG_STATE_HOME/tideway/agent.log (~/.local/state/tideway/agent.log).
fs::path logFile() {
  fs::path state;
  if (const char* given = std::getenv("XDG_STATE_HOME"); given && *given) {
    state = given;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    state = fs::path(home) / ".local" / "state";
  } else {
    state = fs::temp_directory_path();
  }
  return state / "tideway" / "agent.log";
}

// The agent of the whole session logs to its file; one started for one application, to standard error.
// Lines look like the front door's (time stamp, level).
void setUpLog(const tideway::runtime::CommandLine& commandLine) {
  using tideway::host::HostLog;
  tideway::runtime::forwardPlatformLog();
  HostLog::setLevel(HostLog::levelFromName(commandLine.logLevel.value_or("info")).value_or(HostLog::Level::info));
  if (commandLine.containerPath || commandLine.configPath) return;
  std::error_code ignored;
  fs::create_directories(logFile().parent_path(), ignored);
  // One earlier log is kept beside it once it grew past a mebibyte.
  if (fs::file_size(logFile(), ignored) > (1u << 20)) fs::rename(logFile(), logFile().string() + ".1", ignored);
  const int file = ::open(logFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file >= 0) HostLog::setOutput(file);
}

// With --virtual-clock, time moves only on {"type":"sim","op":"clock.advance","seconds":N} lines (a
// repeat due many times within one move fires once, as after the machine slept); each is answered once
// everything it set off is done. The agent ends with its input.
void runOnVirtualClock() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto parsed = tideway::json::parseJson(line);
    const auto* command = parsed ? parsed->asObject() : nullptr;
    if (!command || command->getString("op") != "clock.advance" || !command->getDouble("seconds")) {
      report({{"type", "error"}, {"message", "the agent takes clock.advance lines only"}});
      continue;
    }
    dispatch::Clock::shared().advance(*command->getDouble("seconds"));
    dispatch::Activity::settle();
    report({{"type", "sim"}, {"op", "clock.advanced"}, {"now", dispatch::Clock::shared().nowSeconds()}});
  }
}

// Otherwise it runs until it is told to end.
void runUntilTerminated() {
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGTERM);
  sigaddset(&endings, SIGINT);
  sigaddset(&endings, SIGHUP);
  int received = 0;
  sigwait(&endings, &received);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::string error;
  auto commandLine = tideway::runtime::parseCommandLine(arguments, error);
  if (!commandLine || commandLine->command != tideway::runtime::CommandLine::Command::agent) {
    std::cerr << "tideway: " << (commandLine ? "tideway-agent runs `tideway agent` only" : error) << "\n";
    return 2;
  }
  // Signals that end the agent are taken by runUntilTerminated, on every thread.
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGTERM);
  sigaddset(&endings, SIGINT);
  sigaddset(&endings, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);
  setUpLog(*commandLine);
  if (commandLine->virtualClock) dispatch::Clock::shared().useManual(dispatch::Clock::shared().now());

  Agent::Options options;
  options.registrationFolder = tideway::runtime::registrationFolder();
  options.report = [](const tideway::agent::ServedApplicationInfo& application, const std::string& what) {
    report({{"type", "agent"}, {"op", what}, {"appId", application.appId}});
  };
  if (commandLine->containerPath || commandLine->configPath) {
    options.application = tideway::agent::applicationFromConfiguration(commandLine->configPath, commandLine->containerPath, error);
    if (!options.application) {
      std::cerr << "tideway: " << error << "\n";
      return 2;
    }
  }
  auto agent = Agent::make(std::move(options), std::make_shared<tideway::agent::ApplicationLauncher>(), error);
  if (!agent) {
    std::cerr << "tideway: " << error << "\n";
    return 2;
  }
  foundation::Log::info("agent: started");
  agent->start();
  dispatch::Activity::settle();
  report({{"type", "agent"}, {"op", "ready"}});
  if (commandLine->virtualClock) {
    runOnVirtualClock();
  } else {
    runUntilTerminated();
  }
  agent->stop();
  foundation::Log::info("agent: stopped");
  return 0;
}
