/*
 * Gives each test a temporary folder with a configuration, a stub application and XDG folders,
 * starts a mock notification service, and drives the application and the agent by JSON Lines. Both
 * run on the same container and configuration, so a later process finds what an earlier one
 * stored. Messages that call passes over are kept in seen for waitForEvent, while waitForAgent
 * discards what it passes over, so agent statuses must be awaited in the order they arrive.
 */
#include "AgentFixture.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "json/JsonText.hpp"

namespace tideway::testing {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

void AgentFixture::SetUp() {
  folder = makeTemporaryDirectory("tideway-agent");
  container = folder + "/container";
  config = folder + "/tideway.json";
  launchRecord = folder + "/launches";
  std::ofstream(config) << R"({"appId": ")" << kAppId
                        << R"(", "bundle": {"CFBundleDisplayName": "Agent Test"}, "notifications": {"presenter": "desktop"}})";
  // The application's desktop entry starts a stub that writes down its arguments.
  const std::string stub = folder + "/stub-app";
  // The temporary stream closes at the end of the statement, so the script is complete before it
  // is made executable. It appends one line per start, which is what launches counts.
  std::ofstream(stub) << "#!/bin/sh\necho \"started $*\" >> '" << launchRecord << "'\n";
  ::chmod(stub.c_str(), 0755);
  fs::create_directories(folder + "/data/applications");
  std::ofstream(folder + "/data/applications/" + kAppId + ".desktop")
      << "[Desktop Entry]\nType=Application\nName=Agent Test\nExec=" << stub << " %u\n";
  ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
  service = std::make_unique<MockNotificationService>("actions body body-markup sound");
  // A fatal failure here makes GoogleTest skip the test body; TearDown still runs and removes the
  // folder.
  ASSERT_EQ(service->failure(), "");
}

void AgentFixture::TearDown() {
  // The service goes first, while its folder and the variables still exist.
  service.reset();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_STATE_HOME");
  fs::remove_all(folder);
}

std::unique_ptr<TidewayProcess> AgentFixture::startApplication() {
  return std::make_unique<TidewayProcess>(
      TIDEWAY_BINARY, std::vector<std::string>{"run", "--stdio", "--virtual-clock", "--config", config, "--container", container});
}

json::JsonObject AgentFixture::call(TidewayProcess& app, const std::string& method, const std::string& options) {
  // The counter runs on across processes, so an id is not used twice within a test. The options go
  // in as raw JSON and must already be valid.
  const std::string id = std::to_string(nextCall_++);
  app.send(R"({"type":"call","id":")" + id + R"(","plugin":"LocalNotifications","method":")" + method +
           R"(","options":)" + options + "}");
  while (auto line = app.readLine()) {
    auto parsed = json::parseJson(*line);
    if (!parsed || !parsed->asObject()) continue;
    const json::JsonObject& message = *parsed->asObject();
    if (message.getString("type") == "result" && message.getString("id") == id) return message;
    seen.push_back(message);
  }
  // The failure is not fatal: the test goes on with an empty object, whose fields all read as
  // missing.
  ADD_FAILURE() << "no answer to " << method << "; standard error: " << app.errorText();
  return {};
}

std::optional<json::JsonObject> AgentFixture::waitForEvent(TidewayProcess& app, const std::string& name) {
  // The event may have come in while call waited for its result. A match stays in seen, so a
  // second wait for the same name returns the same event unless the test clears seen first.
  for (const auto& message : seen) {
    if (message.getString("type") == "event" && message.getString("event") == name) return message;
  }
  // The ten seconds apply to each read, so other messages can stretch the whole wait. Running out
  // returns nothing and records no failure; the caller has to check.
  while (auto line = app.readLine(std::chrono::seconds(10))) {
    auto parsed = json::parseJson(*line);
    if (!parsed || !parsed->asObject()) continue;
    const json::JsonObject& message = *parsed->asObject();
    if (message.getString("type") == "event" && message.getString("event") == name) return message;
    seen.push_back(message);
  }
  return std::nullopt;
}

std::unique_ptr<TidewayProcess> AgentFixture::startAgent() {
  return std::make_unique<TidewayProcess>(
      TIDEWAY_BINARY, std::vector<std::string>{"agent", "--container", container, "--config", config, "--virtual-clock"});
}

bool AgentFixture::waitForAgent(TidewayProcess& agent, const std::string& op) {
  while (auto line = agent.readLine(std::chrono::seconds(15))) {
    auto parsed = json::parseJson(*line);
    if (parsed && parsed->asObject() && parsed->asObject()->getString("op") == op) return true;
  }
  ADD_FAILURE() << "the agent did not say " << op << "; standard error: " << agent.errorText();
  return false;
}

void AgentFixture::advanceAgent(TidewayProcess& agent, double seconds) {
  agent.send(R"({"type":"sim","op":"clock.advance","seconds":)" + std::to_string(seconds) + "}");
  // Waiting for the answer keeps later checks from running ahead of the clock. A missing answer is
  // recorded as a failure inside waitForAgent.
  waitForAgent(agent, "clock.advanced");
}

std::vector<std::string> AgentFixture::shownTitles() {
  std::vector<std::string> titles;
  // Argument 3 of Notify is the summary. One that is not a string gives an empty title, so the
  // list keeps one entry per call.
  for (const auto& notify : service->calls("Notify")) titles.push_back(notify.child(3).string().value_or(""));
  return titles;
}

std::uint32_t AgentFixture::serverIdOf(std::size_t notifyIndex) { return service->serverIdOf(notifyIndex); }

// The stub runs on its own once the agent started it; a few short looks, within a bounded wait.
std::vector<std::string> AgentFixture::launches(std::size_t atLeast) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  do {
    lines.clear();
    std::ifstream in(launchRecord);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Each look reads the record afresh, and a file that is not there yet counts as no lines. At
    // the deadline the shorter list is returned, so callers check its size.
    if (lines.size() >= atLeast) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (SteadyClock::now() < deadline);
  return lines;
}

std::string AgentFixture::dateFromNow(double seconds) {
  // This reads the real clock, not the virtual one. Fractions of a second are kept in the sum but
  // not in the text, which has whole seconds and a fixed .000, so the written time can be off by
  // less than a second.
  const auto at = std::chrono::system_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  const std::time_t whole = std::chrono::system_clock::to_time_t(at);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&whole));
  return std::string(R"({"$date":")") + text + "\"}";
}

}  // namespace tideway::testing
