/*
 * Drives a BluetoothLe plugin from a test and collects what comes back. startHosting puts the
 * shared clock on manual time and sends the log to logLines; stopHosting undoes both, and has to
 * run while this object lives because the sink captures it. makePlugin must come before call,
 * which looks methods up in the plugin it made.
 */
#include "support/BluetoothPluginHost.hpp"

#include <gtest/gtest.h>

#include "host/HostLog.hpp"
#include "platform/dispatch/Clock.hpp"

namespace tideway::testing {

namespace dispatch = platform::dispatch;

namespace {

class RecordingEvents : public host::EventSink {
 public:
  explicit RecordingEvents(std::vector<RecordedEvent>& events) : events_(events) {}
  void notifyListeners(const std::string&, const std::string& eventName, std::optional<json::JsonObject> data,
                       bool) override {
    events_.push_back({eventName, std::move(data)});
  }

 private:
  std::vector<RecordedEvent>& events_;
};

}  // namespace

void BluetoothPluginHost::startHosting() {
  dispatch::Clock::shared().useManual(dispatch::timePointFromSeconds(1.8e9));
  // The plugin's trace is a debug print; the tests read it.
  host::HostLog::setLevel(host::HostLog::Level::debug);
  host::HostLog::setSink([this](host::HostLog::Level, std::string_view text) {
    pendingLog_.append(text);
    // One print may hold part of a line or several lines, so text waits here for its newline:
    // "a\nb" adds the line "a" and leaves "b" pending.
    for (auto end = pendingLog_.find('\n'); end != std::string::npos; end = pendingLog_.find('\n')) {
      logLines.push_back(pendingLog_.substr(0, end));
      pendingLog_.erase(0, end + 1);
    }
  });
}

void BluetoothPluginHost::stopHosting() {
  host::HostLog::setSink(nullptr);
  host::HostLog::setLevel(host::HostLog::Level::info);
  dispatch::Clock::shared().useReal();
}

void BluetoothPluginHost::makePlugin(json::JsonObject settings) {
  plugin = std::make_shared<bluetooth::BluetoothLe>();
  plugin->attach(nullptr, host::PluginSettings(std::move(settings)), std::make_shared<RecordingEvents>(events));
  plugin->load();
}

std::shared_ptr<RecordingChannel> BluetoothPluginHost::call(const std::string& method, json::JsonObject options) {
  auto channel = std::make_shared<RecordingChannel>();
  const auto* descriptor = plugin->method(method);
  EXPECT_NE(descriptor, nullptr) << method;
  // An unknown method fails the test but does not end it; the channel then comes back without
  // answers.
  if (descriptor) descriptor->method(host::PluginCall("test", method, std::move(options), channel));
  return channel;
}

host::CallAnswer BluetoothPluginHost::answerOf(const std::string& method, json::JsonObject options) {
  auto channel = call(method, std::move(options));
  settle();
  EXPECT_EQ(channel->answers.size(), 1u) << method;
  if (!channel->answers.empty()) return channel->answers.front();
  // The caller gets a failed answer rather than a read from an empty list, so its own checks still
  // run.
  host::CallAnswer missing;
  missing.ok = false;
  missing.message = "(no answer)";
  return missing;
}

void BluetoothPluginHost::advance(double seconds) {
  // Work already queued may still schedule timers, so it finishes before time moves; the second
  // settle runs what came due.
  settle();
  dispatch::Clock::shared().advance(seconds);
  settle();
}

std::vector<std::string> BluetoothPluginHost::eventNames() const {
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event.name);
  return names;
}

}  // namespace tideway::testing
