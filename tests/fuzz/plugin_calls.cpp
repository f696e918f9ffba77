// Whole calls through every plugin's option parsing, in this process, against the simulated platform
// (the demo world's radio, the embedded notification center, a container of its own), on the virtual
// clock. The input is bridge lines: calls with fuzzed options to any method of any plugin, listens and
// simulation commands. Invariant: no crash, no hang, and every call gets its final answer once the
// system has settled and two virtual minutes have passed, unless it is one of the calls that wait for
// the person or stream until told to stop.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/ui/ViewController.hpp"
#include "runtime/Backends.hpp"
#include "runtime/CommandLine.hpp"
#include "runtime/MessageSink.hpp"
#include "runtime/PluginRegistry.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/RuntimeConfig.hpp"
#include "runtime/SimulationControl.hpp"

namespace dispatch = tideway::platform::dispatch;
namespace foundation = tideway::platform::foundation;
namespace runtime = tideway::runtime;
using tideway::json::JsonObject;
using tideway::json::JsonValue;

namespace {

// Calls that stream until the web application stops them. Calls that wait for the person (a chooser, a
// permission prompt) are answered when the harness, as the person, answers what is on screen.
const std::set<std::string> kStreamingMethods = {
    "BluetoothLe.requestLEScan", "BluetoothLe.startEnabledNotifications", "BluetoothLe.startNotifications",
};

class RecordingSink : public runtime::MessageSink {
 public:
  void send(std::string line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The fuzzer runs as the user who started it: a text that could name a file outside this process's
// own folder (absolute, home-relative, "..", a URL) is not sent, so that no input touches the machine.
bool staysInside(const JsonValue& value) {
  if (const auto* text = value.asString()) {
    return !(text->starts_with('/') || text->starts_with('~') || text->find("..") != std::string::npos ||
             text->find(':') != std::string::npos || text->find('$') != std::string::npos);
  }
  if (const auto* array = value.asArray()) {
    for (const auto& element : *array) {
      if (!staysInside(element)) return false;
    }
  }
  if (const auto* object = value.asObject()) {
    for (std::size_t i = 0; i < object->size(); ++i) {
      if (!staysInside(object->valueAt(i))) return false;
    }
  }
  return true;
}

// The bridge lines to send: those that read as JSON and stay inside; the clock is the harness's own.
std::vector<std::string> linesToSend(std::string_view input) {
  std::vector<std::string> lines;
  tideway::json::JsonParseOptions options;
  options.taggedDates = true;
  while (!input.empty()) {
    const auto end = input.find('\n');
    const auto line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    const auto message = tideway::json::parseJson(line, options);
    if (!message || !message->asObject() || !staysInside(*message)) continue;
    if (message->asObject()->getString("op") == "clock.advance") continue;
    lines.emplace_back(line);
  }
  return lines;
}

std::filesystem::path sandbox() {
  static const std::filesystem::path root = [] {
    char pattern[] = "/tmp/tideway-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    return std::filesystem::path(pattern);
  }();
  return root;
}

// Each input meets a system as a launch sets it up, and leaves nothing behind for the next.
class System {
 public:
  System() : sink_(std::make_shared<RecordingSink>()), runtime_(sink_) {
    dispatch::Clock::shared().useManual(dispatch::timePointFromSeconds(1.7e9));
    config_ = runtime::defaultConfig();
    config_.containerPath = (sandbox() / "container").string();
    std::filesystem::remove_all(config_.containerPath);
    if (!foundation::prepareContainer(config_.containerPath)) std::abort();
    foundation::setContainerPath(config_.containerPath);
    foundation::Bundle::main().configure(std::nullopt, {}, (sandbox() / "resources").string());

    simulation_.setReporter([this](JsonObject report) { runtime_.sendSim(std::move(report)); });
    runtime_.setSimulationControl(&simulation_);
    bridge_ = std::make_unique<runtime::RuntimeBridge>(
        tideway::host::HostConfiguration{config_.appId, config_.containerPath, "", "tideway://localhost"},
        viewController_);
    backends_ = std::make_unique<runtime::Backends>(runtime::HostEnvironment{config_, commandLine_, *bridge_, simulation_});
    runtime::registerBuiltInPlugins();
    for (const auto& className : runtime::PluginRegistry::shared().classNames()) {
      runtime_.addPlugin(runtime::PluginRegistry::shared().create(className), bridge_.get(), {});
    }
    runtime_.loadPlugins();
  }

  ~System() {
    dispatch::Clock::shared().discardPendingTimers();
    runtime_.shutdown();
    dispatch::DispatchQueue::main().drainMain();
    backends_.reset();
  }

  void send(const std::vector<std::string>& lines) {
    std::size_t number = 0;
    for (const auto& line : lines) {
      runtime_.receive(line, ++number);
      dispatch::Activity::settle();
    }
    for (int step = 0; step < 12; ++step) dispatch::Clock::shared().advance(10);
    dispatch::Activity::settle();
    answerThePerson();
  }

  // The person allows notifications when asked and taps the first row of whatever is on screen, or its
  // first button when it has no rows, until nothing waits for them.
  void answerThePerson() {
    for (int round = 0; round < 4; ++round) {
      std::map<double, JsonObject> taps;  // presentation → what the person taps on it
      for (const auto& line : sink_->lines()) {
        const auto message = tideway::json::parseJson(line);
        const JsonObject* report = message ? message->asObject() : nullptr;
        if (!report || report->getString("type") != "sim") continue;
        const auto presentation = report->getDouble("presentation");
        if (!presentation) continue;
        const auto op = report->getString("op");
        if (op == "ui.presented" || op == "ui.updated") taps[*presentation] = tapOn(*presentation, *report);
        if (op == "ui.dismissed") taps.erase(*presentation);
      }
      runtime_.receive(R"({"type":"sim","op":"notifications.authorization","answer":"allow"})", 0);
      for (const auto& [presentation, tap] : taps) runtime_.receive(tideway::json::toJsonText(tap), 0);
      dispatch::Activity::settle();
      dispatch::Clock::shared().advance(1);
    }
  }

  static JsonObject tapOn(double presentation, const JsonObject& report) {
    JsonObject tap{{"type", "sim"}, {"op", "ui.tap"}, {"presentation", presentation}};
    const auto rows = report.getArray("rows");
    const auto actions = report.getArray("actions");
    if ((!rows || rows->empty()) && actions && !actions->empty() && actions->front().asString()) {
      tap.set("action", *actions->front().asString());
    } else {
      tap.set("index", 0.0);
    }
    return tap;
  }

  // Every call answered once, save those that wait; a promise call is never kept open.
  void check() const {
    for (const auto& open : runtime_.openCalls()) {
      const auto from = open.rfind(" (");
      const std::string method = open.substr(from + 2, open.size() - from - 3);
      if (!kStreamingMethods.count(method)) {
        for (const auto& line : sink_->lines()) std::fprintf(stderr, "%s\n", line.c_str());
        std::fprintf(stderr, "call left without an answer: %s\n", open.c_str());
        std::abort();
      }
    }
    for (const auto& line : sink_->lines()) {
      const auto message = tideway::json::parseJson(line);
      if (!message || !message->asObject()) std::abort();  // the runtime wrote a line no peer can read
    }
  }

 private:
  std::shared_ptr<RecordingSink> sink_;
  runtime::Runtime runtime_;
  runtime::RuntimeConfig config_;
  runtime::CommandLine commandLine_;
  runtime::SimulationControl simulation_;
  std::shared_ptr<tideway::platform::ui::ViewController> viewController_ =
      std::make_shared<tideway::platform::ui::ViewController>();
  std::unique_ptr<runtime::RuntimeBridge> bridge_;
  std::unique_ptr<runtime::Backends> backends_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing of the fuzzer's own may land in the user's folders: home, data and the working directory
  // are the sandbox's.
  ::setenv("HOME", sandbox().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (sandbox() / "data").c_str(), 1);
  ::setenv("TZ", "Europe/Berlin", 1);
  std::filesystem::create_directories(sandbox() / "resources");
  if (::chdir(sandbox().c_str()) != 0) std::abort();
  tideway::host::HostLog::setLevel(tideway::host::HostLog::Level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = linesToSend(std::string_view(reinterpret_cast<const char*>(data), size));
  if (lines.empty()) return 0;
  System system;
  system.send(lines);
  system.check();
  return 0;
}
