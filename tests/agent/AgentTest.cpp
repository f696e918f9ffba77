// The delivery agent: it shows what falls due while the application is closed, starts the application
// for a response, which then hears of it; and the application and the agent hand the store to each
// other with nothing shown twice and nothing missed.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "AgentFixture.hpp"
#include "json/JsonText.hpp"

namespace tideway::testing {
namespace {

using Agent = AgentFixture;

constexpr const char* kCategories =
    R"({"types":[{"id":"reminder","actions":[{"id":"snooze","title":"Snooze"},{"id":"done","title":"Done","foreground":true},)"
    R"({"id":"note","title":"Note","input":true,"inputButtonTitle":"Keep"}]}]})";

std::string scheduleAt(int id, const std::string& title, const std::string& at, const std::string& extra = "") {
  return R"({"notifications":[{"id":)" + std::to_string(id) + R"(,"title":")" + title +
         R"(","body":"Time to move","actionTypeId":"reminder","schedule":{"at":)" + at + "}" + extra + "}]}";
}

TEST_F(Agent, WhatFallsDueWhileTheApplicationIsClosedIsShownWithItsActions) {
  {
    auto app = startApplication();
    call(*app, "registerActionTypes", kCategories);
    auto scheduled = call(*app, "schedule", scheduleAt(5, "Stretch", dateFromNow(60)));
    ASSERT_EQ(scheduled.getBool("ok"), true) << json::toJsonText(scheduled);
    app->finish();
  }
  EXPECT_TRUE(shownTitles().empty());
  auto agent = startAgent();
  ASSERT_TRUE(waitForAgent(*agent, "delivering"));
  ASSERT_TRUE(waitForAgent(*agent, "ready"));
  advanceAgent(*agent, 30);
  EXPECT_TRUE(shownTitles().empty());
  advanceAgent(*agent, 40);
  const auto calls = service->calls("Notify");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].child(0).string(), "Agent Test");
  EXPECT_EQ(calls[0].child(3).string(), "Stretch");
  EXPECT_EQ(calls[0].child(5).strings(),
            (std::vector<std::string>{"default", "Open", "snooze", "Snooze", "done", "Done", "note", "Note"}));
  agent->finish();

  // The delivery is in the store as the application's center records it.
  auto app = startApplication();
  auto delivered = call(*app, "getDeliveredNotifications", "{}");
  EXPECT_NE(json::toJsonText(delivered).find(R"("title":"Stretch")"), std::string::npos) << json::toJsonText(delivered);
  auto pending = call(*app, "getPending", "{}");
  EXPECT_EQ(json::toJsonText(*pending.find("data")), R"({"notifications":[]})");
}

TEST_F(Agent, AResponseStartsTheApplicationWhichHearsOfItOnceItListens) {
  struct Case {
    const char* name;
    const char* signal;
    std::function<GVariant*(std::uint32_t)> arguments;
    const char* actionId;
    const char* inputValue;  // null: none
  };
  const std::vector<Case> rows = {
      {"a click", "ActionInvoked", [](std::uint32_t id) { return g_variant_new("(us)", id, "default"); }, "tap", nullptr},
      {"an action", "ActionInvoked", [](std::uint32_t id) { return g_variant_new("(us)", id, "snooze"); }, "snooze", nullptr},
      {"a text action on a service without a field", "ActionInvoked",
       [](std::uint32_t id) { return g_variant_new("(us)", id, "note"); }, "note", ""},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Case& row = rows[i];
    SCOPED_TRACE(row.name);
    {
      auto app = startApplication();
      call(*app, "registerActionTypes", kCategories);
      call(*app, "schedule", scheduleAt(static_cast<int>(10 + i), "Reminder", dateFromNow(60), R"(,"extra":{"url":"demo://item/4"})"));
      app->finish();
    }
    auto agent = startAgent();
    ASSERT_TRUE(waitForAgent(*agent, "ready"));
    advanceAgent(*agent, 61);
    ASSERT_EQ(shownTitles().size(), i + 1);
    service->emit(row.signal, "us", row.arguments(serverIdOf(i)));
    EXPECT_EQ(launches(i + 1).size(), i + 1);
    agent->finish();

    auto app = startApplication();
    app->send(R"({"type":"listen","plugin":"LocalNotifications","event":"localNotificationActionPerformed"})");
    auto event = waitForEvent(*app, "localNotificationActionPerformed");
    ASSERT_TRUE(event) << app->errorText();
    const json::JsonObject data = event->getObject("data").value_or(json::JsonObject{});
    EXPECT_EQ(data.getString("actionId"), row.actionId);
    EXPECT_EQ(data.getString("inputValue"), row.inputValue ? std::optional<std::string>(row.inputValue) : std::nullopt);
    const json::JsonObject notification = data.getObject("notification").value_or(json::JsonObject{});
    EXPECT_EQ(notification.getInt("id"), static_cast<std::int64_t>(10 + i));
    EXPECT_EQ(json::toJsonText(notification.find("extra") ? *notification.find("extra") : json::JsonValue()),
              R"({"url":"demo://item/4"})");
    app->finish();
    seen.clear();
  }
}

// The person clicks a notification the agent showed after the application started: the agent still
// hears of it (the service answers whoever showed it), and the running application takes it at once.
TEST_F(Agent, AResponseToWhatTheAgentShowedReachesTheApplicationThatRunsMeanwhile) {
  {
    auto app = startApplication();
    call(*app, "registerActionTypes", kCategories);
    call(*app, "schedule", scheduleAt(21, "Earlier", dateFromNow(60)));
    app->finish();
  }
  auto agent = startAgent();
  ASSERT_TRUE(waitForAgent(*agent, "ready"));
  advanceAgent(*agent, 61);
  ASSERT_EQ(shownTitles(), (std::vector<std::string>{"Earlier"}));
  auto app = startApplication();
  ASSERT_TRUE(waitForAgent(*agent, "handedOver"));
  app->send(R"({"type":"listen","plugin":"LocalNotifications","event":"localNotificationActionPerformed"})");
  call(*app, "getPending", "{}");  // the listener is there
  service->emit("ActionInvoked", "us", g_variant_new("(us)", serverIdOf(0), "snooze"));
  auto event = waitForEvent(*app, "localNotificationActionPerformed");
  ASSERT_TRUE(event) << app->errorText();
  EXPECT_EQ(event->getObject("data").value_or(json::JsonObject{}).getString("actionId"), "snooze");
  EXPECT_EQ(launches(1).size(), 1u);  // the desktop entry's command brings a running application forward
  app->finish();
  agent->finish();
}

// What one of them showed, the other replaces on repeat and closes on removal.
TEST_F(Agent, WhatTheAgentShowedTheApplicationReplacesOnRepeatAndClosesOnRemoval) {
  {
    auto app = startApplication();
    call(*app, "schedule", R"({"notifications":[{"id":3,"title":"Every two minutes","body":"b","schedule":{"at":)" +
                               dateFromNow(120) + R"(,"repeats":true}}]})");
    app->finish();
  }
  auto agent = startAgent();
  ASSERT_TRUE(waitForAgent(*agent, "ready"));
  advanceAgent(*agent, 121);
  ASSERT_EQ(shownTitles().size(), 1u);
  auto app = startApplication();
  ASSERT_TRUE(waitForAgent(*agent, "handedOver"));
  app->send(R"({"type":"sim","op":"clock.advance","seconds":240})");
  call(*app, "removeAllDeliveredNotifications", "{}");
  call(*app, "getPending", "{}");
  const auto calls = service->calls("Notify");
  ASSERT_GE(calls.size(), 2u);
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].child(1).integer(), serverIdOf(0)) << i;
  const auto closes = service->calls("CloseNotification");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].child(0).integer(), serverIdOf(0));
  app->finish();
  agent->finish();
}

// Both ways, a few times: the application takes the store from the agent when it starts and the agent
// takes it back when the application ends; each notification is shown exactly once.
TEST_F(Agent, TheApplicationAndTheAgentHandTheStoreToEachOtherWithNothingShownTwiceOrMissed) {
  auto agent = startAgent();
  ASSERT_TRUE(waitForAgent(*agent, "delivering"));
  ASSERT_TRUE(waitForAgent(*agent, "ready"));
  std::multiset<std::string> expected;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto app = startApplication();
    ASSERT_TRUE(waitForAgent(*agent, "handedOver"));
    // One the application shows itself, one that falls due once it is closed again.
    call(*app, "schedule", R"({"notifications":[{"id":)" + std::to_string(100 + round) + R"(,"title":"now )" +
                               std::to_string(round) + R"(","body":"b"}]})");
    call(*app, "schedule", scheduleAt(200 + round, "later " + std::to_string(round), dateFromNow(30)));
    app->finish();
    expected.insert("now " + std::to_string(round));
    expected.insert("later " + std::to_string(round));
    ASSERT_TRUE(waitForAgent(*agent, "delivering"));
    advanceAgent(*agent, 31);
  }
  agent->finish();
  const auto titles = shownTitles();
  EXPECT_EQ(std::multiset<std::string>(titles.begin(), titles.end()), expected);
}

TEST_F(Agent, ARepeatMissedWhileTheMachineSleptIsShownOnceOnWaking) {
  {
    auto app = startApplication();
    call(*app, "schedule", R"({"notifications":[{"id":7,"title":"Hourly","body":"b","schedule":{"at":)" +
                               dateFromNow(3600) + R"(,"repeats":true}}]})");
    app->finish();
  }
  auto agent = startAgent();
  ASSERT_TRUE(waitForAgent(*agent, "ready"));
  advanceAgent(*agent, 5 * 3600 + 60);  // the machine slept through five of them
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Hourly"}));
  advanceAgent(*agent, 3600);
  EXPECT_EQ(shownTitles().size(), 2u);
  agent->finish();
}

// install-desktop registers the application and the agent's start at login; the agent of the session
// serves what is registered.
TEST_F(Agent, InstallDesktopRegistersTheApplicationWithTheAgentOfTheSession) {
  if (!std::filesystem::exists(std::filesystem::path(TIDEWAY_BINARY).parent_path() / "tideway-window")) {
    GTEST_SKIP() << "this build has no desktop window (install-desktop lives there)";
  }
  const std::string appFolder = folder + "/app";
  std::filesystem::create_directories(appFolder);
  std::filesystem::copy_file(config, appFolder + "/tideway.json");
  {
    std::ifstream in(appFolder + "/tideway.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string changed = text.str();
    changed.insert(changed.rfind('}'), R"(, "container": ")" + container + "\"");
    std::ofstream(appFolder + "/tideway.json") << changed;
  }
  TidewayProcess install(TIDEWAY_BINARY, {"install-desktop", appFolder});
  install.finish();
  ASSERT_EQ(install.exitStatus(), 0) << install.errorText();
  const std::string registration = folder + "/config/tideway/apps/" + kAppId + ".json";
  ASSERT_TRUE(std::filesystem::exists(registration));
  std::ifstream autostart(folder + "/config/autostart/tideway-agent.desktop");
  std::stringstream entry;
  entry << autostart.rdbuf();
  EXPECT_NE(entry.str().find(std::string("Exec=\"") + TIDEWAY_BINARY + "\" agent"), std::string::npos) << entry.str();

  {
    auto app = startApplication();
    call(*app, "schedule", scheduleAt(9, "Registered", dateFromNow(60)));
    app->finish();
  }
  TidewayProcess agent(TIDEWAY_BINARY, {"agent", "--virtual-clock"});
  ASSERT_TRUE(waitForAgent(agent, "delivering"));
  ASSERT_TRUE(waitForAgent(agent, "ready"));
  advanceAgent(agent, 61);
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Registered"}));
  agent.finish();
  // The agent of the session keeps its log in the state folder.
  EXPECT_TRUE(std::filesystem::exists(folder + "/state/tideway/agent.log"));
}

}  // namespace
}  // namespace tideway::testing
