// Helpers for driving the LocalNotifications plugin over the stdio bridge on the virtual clock.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/JsonText.hpp"
#include "platform/foundation/Date.hpp"
#include "support/BridgeLines.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {

// Builds the lines of a session, runs them in a separate process with a container and
// configuration of its own, and picks answers, events and simulator reports out of the result.
// Tests compose lines with the builders, pass them to NotificationSessions::run and hand the
// returned Session to the lookup functions. Most lookups turn something missing into an empty
// value or a marker, so a test fails in its comparison and not on an absent value.
inline std::string callLine(const std::string& id, const std::string& method, const json::JsonObject& options = {}) {
  return CallLines{"LocalNotifications"}(id, method, json::toJsonText(options));
}

// Passes on to the overload with two arguments, with the plugin's name filled in.
inline std::string listenLine(const std::string& event) { return listenLine("LocalNotifications", event); }

// A date as the bridge carries it in options.
inline json::JsonObject dateOption(double secondsFromNow) {
  // The clock is read in whole milliseconds and divided by 1000.0, which keeps the fraction: 1500
  // ms gives 1.5 s. This is the system's time, not the session's virtual clock.
  const double now = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count()) / 1000.0;
  return json::JsonObject{{"$date", platform::foundation::formatISO8601(platform::foundation::Date(now + secondsFromNow), true)}};
}

inline json::JsonObject notification(int id, json::JsonObject extra = {}) {
  json::JsonObject options{{"id", id}, {"title", "Title " + std::to_string(id)}, {"body", "Body"}};
  // keys() and valueAt() go by the same index, so the extra members are set in their own order,
  // after the three defaults.
  for (std::size_t i = 0; i < extra.size(); ++i) options.set(extra.keys()[i], extra.valueAt(i));
  return options;
}

// A container and a configuration file for sessions of one test.
class NotificationSessions {
 public:
  explicit NotificationSessions(json::JsonObject config = {}) : container_(makeTemporaryDirectory("tideway-ln")) {
    // The default is filled in only when the whole member is absent and is never merged: a
    // configuration that gives just "authorization" gets no "backend" from here.
    if (!config.contains("notifications")) {
      config.set("notifications", json::JsonObject{{"backend", "embedded"}, {"authorization", "authorized"}});
    }
    if (!config.contains("resources")) config.set("resources", std::string(TIDEWAY_FIXTURES) + "/notifications/resources");
    configPath_ = container_ + "/config.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a session can read it.
    std::ofstream(configPath_) << json::toJsonText(config);
  }
  // The configuration file lies inside the container and goes with it, so sessions have to be
  // finished before this object is destroyed.
  ~NotificationSessions() { std::filesystem::remove_all(container_); }

  // Can be called more than once: each run starts a new process on the same container, which is
  // how a restart is tested.
  Session run(const std::vector<std::string>& lines) const {
    // At debug, where the plugin prints what it found (the number of pending notifications).
    return runSession(TIDEWAY_BINARY, {"--config", configPath_, "--container", container_, "--virtual-clock", "--log-level", "debug"},
                      lines);
  }
  const std::string& container() const { return container_; }
  const std::string& configPath() const { return configPath_; }
  // `run --stdio` with this test's configuration and container, without the virtual clock.
  std::vector<std::string> realTimeArguments() const {
    return {"run", "--stdio", "--config", configPath_, "--container", container_};
  }

 private:
  std::string container_;
  std::string configPath_;
};

// No answer, an error and a result without data all give an empty object; errorCodeOf tells the
// first two apart.
inline json::JsonObject dataOf(const Session& session, const std::string& id) {
  auto result = resultFor(session, id);
  if (!result) return {};
  return result->getObject("data").value_or(json::JsonObject{});
}

// Besides real codes it returns three markers: "no answer" when the call was never answered,
// "resolved" when it succeeded and "no code" when the error has none.
inline std::string errorCodeOf(const Session& session, const std::string& id) {
  auto result = resultFor(session, id);
  if (!result) return "no answer";
  auto error = result->getObject("error");
  if (!error) return "resolved";
  return error->getString("code").value_or("no code");
}

inline std::vector<json::JsonObject> simReports(const Session& session, const std::string& op) {
  std::vector<json::JsonObject> out;
  for (const auto& message : messagesOfType(session, "sim")) {
    if (message.getString("op") == op) out.push_back(message);
  }
  return out;
}

inline std::vector<json::JsonObject> events(const Session& session, const std::string& name) {
  std::vector<json::JsonObject> out;
  for (const auto& message : messagesOfType(session, "event")) {
    // An event without data is still counted, as an empty object, so the size of the list is the
    // number of events.
    if (message.getString("event") == name) out.push_back(message.getObject("data").value_or(json::JsonObject{}));
  }
  return out;
}

// The "id"s of a result's "notifications" list.
inline std::vector<std::int64_t> idsOf(const json::JsonObject& data) {
  std::vector<std::int64_t> ids;
  for (const auto& element : data.getArray("notifications").value_or(json::JsonArray{})) {
    // An object without an integer id gives -999, so it shows up in a comparison, while elements
    // that are not objects are skipped.
    if (const auto* object = element.asObject()) ids.push_back(object->getInt("id").value_or(-999));
  }
  return ids;
}

}  // namespace tideway::testing
