#include "PluginFixture.hpp"

#include <fstream>
#include <sstream>

#include "host/HostLog.hpp"
#include "platform/dispatch/Clock.hpp"
#include "support/BluezMockWorld.hpp"
#include "support/SimulatedBluetoothWorld.hpp"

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

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::bluez ? "bluez" : "sim";
}

void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::bluez ? "BlueZ" : "the simulated radio"); }

void PluginFixture::SetUp() {
  dispatch::Clock::shared().useManual(dispatch::timePointFromSeconds(1.8e9));
  host::HostLog::setSink([this](host::HostLog::Level, std::string_view text) {
    pendingLog_.append(text);
    for (auto end = pendingLog_.find('\n'); end != std::string::npos; end = pendingLog_.find('\n')) {
      logLines.push_back(pendingLog_.substr(0, end));
      pendingLog_.erase(0, end + 1);
    }
  });
  useWorld(worldWithAdapter({"poweredOn"}));
  makePlugin();
}

void PluginFixture::TearDown() {
  settle();
  dispatch::Clock::shared().discardPendingTimers();
  plugin.reset();
  world.reset();
  host::HostLog::setSink(nullptr);
  dispatch::Clock::shared().useReal();
}

std::unique_ptr<BluetoothWorld> PluginFixture::makeWorld(const std::string& worldJson) {
  return onBluez() ? BluezMockWorld::make(worldJson) : SimulatedBluetoothWorld::make(worldJson);
}

void PluginFixture::useWorld(const std::string& worldJson) {
  auto next = makeWorld(worldJson);
  ASSERT_TRUE(next);
  world = std::move(next);
}

std::string PluginFixture::deviceId(const platform::bluetooth::UUID& peripheral) const {
  return world->identifier(peripheral).uuidString();
}

void PluginFixture::makePlugin(json::JsonObject settings) {
  plugin = std::make_shared<bluetooth::BluetoothLe>();
  plugin->attach(nullptr, host::PluginSettings(std::move(settings)), std::make_shared<RecordingEvents>(events));
  plugin->load();
}

std::shared_ptr<RecordingChannel> PluginFixture::call(const std::string& method, json::JsonObject options) {
  auto channel = std::make_shared<RecordingChannel>();
  const auto* descriptor = plugin->method(method);
  EXPECT_NE(descriptor, nullptr) << method;
  if (descriptor) descriptor->method(host::PluginCall("test", method, std::move(options), channel));
  return channel;
}

host::CallAnswer PluginFixture::answerOf(const std::string& method, json::JsonObject options) {
  auto channel = call(method, std::move(options));
  settle();
  EXPECT_EQ(channel->answers.size(), 1u) << method;
  if (!channel->answers.empty()) return channel->answers.front();
  host::CallAnswer missing;
  missing.ok = false;
  missing.message = "(no answer)";
  return missing;
}

void PluginFixture::settle() {
  if (world) world->settle();
}

void PluginFixture::advance(double seconds) {
  settle();
  dispatch::Clock::shared().advance(seconds);
  settle();
}

std::vector<std::string> PluginFixture::eventNames() const {
  std::vector<std::string> names;
  for (const auto& event : events) names.push_back(event.name);
  return names;
}

std::string fixtureText(const std::string& path) {
  std::ifstream in(std::string(TIDEWAY_FIXTURES) + "/" + path);
  EXPECT_TRUE(in) << "no fixture " << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string worldWithAdapter(const std::vector<std::string>& states) {
  std::string adapter;
  for (const auto& state : states) adapter += (adapter.empty() ? "\"" : ",\"") + state + "\"";
  return R"({"adapter": [)" + adapter + R"(], "peripherals": [{
    "id": "11111111-2222-3333-4444-555555555555", "name": "Thermo",
    "advertisement": {"intervalMs": 100, "serviceUuids": ["181A"]},
    "services": [{"uuid": "181A", "characteristics": [
      {"uuid": "2A6E", "properties": ["read", "write", "notify"], "value": "0a01",
       "descriptors": [{"uuid": "2902", "value": 0}, {"uuid": "2901", "value": "Temperature"}]}]}]}]})";
}

}  // namespace tideway::testing
