// Foreground and background delivery and the person's responses, over the stdio bridge.
#include <gtest/gtest.h>

#include "notifications/NotificationSession.hpp"

namespace tideway {
namespace {

using json::JsonArray;
using json::JsonObject;
using namespace testing;

// Runs whole sessions and reads from their reports which notifications were presented, with which
// options, and which events reached the web application. The order of the lines in a session is
// part of each test: the application state has to change before a notification is scheduled, and
// responses sent before the listener is added must still arrive once it is there. The small
// helpers build the configuration and the calls, and collect the presentation reports by
// identifier.
JsonObject withSetting(JsonArray presentationOptions) {
  return JsonObject{{"plugins", JsonObject{{"LocalNotifications", JsonObject{{"presentationOptions", presentationOptions}}}}}};
}

// Notifications passed without a "schedule" member are delivered at once, so no test here has to
// advance the clock.
std::string scheduleNow(const std::string& id, JsonArray notifications) {
  return callLine(id, "schedule", {{"notifications", std::move(notifications)}});
}

// identifier → the presentation options reported (absent: not shown).
std::map<std::string, JsonArray> shown(const Session& session) {
  // A later report for the same identifier replaces the earlier one. A report without options
  // counts as shown with an empty list, which differs from not being in the map.
  std::map<std::string, JsonArray> out;
  for (const auto& report : simReports(session, "notification.presented")) {
    out[*report.getString("identifier")] = report.getArray("options").value_or(JsonArray{});
  }
  return out;
}

// All four options in the order the reports list them, since the arrays are compared element by
// element.
const JsonArray kAll{"badge", "sound", "list", "banner"};

// A notification's own options come first: foreground true shows it with everything, even together
// with silent true, while foreground false or silent true alone hides it. Silent false decides
// nothing, so notification 5 follows the setting just as the plain notification 1 does.
TEST(Delivery, AForegroundNotificationIsShownAsItsOptionsThenTheSettingSay) {
  struct Case {
    const char* name;
    JsonObject config;
    // Notifications 3 and 4 are in none of the maps, and as whole maps are compared, showing
    // either would fail the case.
    std::map<std::string, JsonArray> expected;  // for notifications 1 (plain), 2 (foreground true + silent),
                                                // 3 (foreground false), 4 (silent true), 5 (silent false)
  } cases[] = {
      {"no setting", {}, {{"1", kAll}, {"2", kAll}, {"5", kAll}}},
      {"an empty setting", withSetting({}), {{"2", kAll}}},
      {"banner and list", withSetting({"list", "banner"}), {{"1", JsonArray{"list", "banner"}}, {"2", kAll},
                                                             {"5", JsonArray{"list", "banner"}}}},
      {"a text that is not an option", withSetting({"alert", "sound"}), {{"1", JsonArray{"sound"}}, {"2", kAll},
                                                                          {"5", JsonArray{"sound"}}}},
  };
  for (const auto& c : cases) {
    NotificationSessions sessions(c.config);
    const auto session = sessions.run({
        listenLine("localNotificationReceived"),
        scheduleNow("s", {notification(1), notification(2, {{"foreground", true}, {"silent", true}}),
                          notification(3, {{"foreground", false}}), notification(4, {{"silent", true}}),
                          notification(5, {{"silent", false}})}),
    });
    EXPECT_EQ(shown(session), c.expected) << c.name;
    EXPECT_EQ(events(session, "localNotificationReceived").size(), 5u) << c.name;  // shown or not
    // The name is a C string, so it is made a std::string to compare the characters and not the
    // addresses.
    if (std::string(c.name) == "a text that is not an option") {
      // The unknown option is logged and left out, and the rest of the setting still applies:
      // "alert" and "sound" leave just "sound".
      EXPECT_NE(session.errorText.find("Unrecognized presentation option: alert\n"), std::string::npos);
    }
  }
}

TEST(Delivery, InTheBackgroundANotificationIsABannerAndNoEvent) {
  // The empty setting would hide a plain notification in the foreground, so the banner below shows
  // that the setting has no say in the background.
  NotificationSessions sessions(withSetting({}));
  const auto session = sessions.run({
      listenLine("localNotificationReceived"),
      simLine({{"op", "app.state"}, {"state", "background"}}),
      scheduleNow("s", {notification(1, {{"badge", 4}})}),
  });
  EXPECT_EQ(shown(session), (std::map<std::string, JsonArray>{{"1", JsonArray{"banner"}}}));
  EXPECT_TRUE(events(session, "localNotificationReceived").empty());
  // The badge number is applied although the presentation options name only a banner.
  const auto badges = simReports(session, "notification.badge");
  ASSERT_EQ(badges.size(), 1u);
  EXPECT_EQ(badges[0].getInt("count"), 4);
}

TEST(Delivery, ResponsesReachTheWebApplicationAlsoWhenItListensLater) {
  NotificationSessions sessions;
  // The third action of "chat" and the third type have no id. Both are skipped with a message in
  // the log, and the entries around them are still registered.
  const JsonArray types{
      JsonObject{{"id", "chat"},
                 {"actions", JsonArray{JsonObject{{"id", "reply"}, {"title", "Reply"}, {"input", true}},
                                       JsonObject{{"id", "like"}, {"title", "Like"}}, JsonObject{{"title", "no id"}}}}},
      JsonObject{{"id", "alerts"}, {"iosCustomDismissAction", true}},
      JsonObject{{"actions", JsonArray{}}},
  };
  // The "text" member is added only when a text is given, so a plain action carries none.
  auto respond = [](const char* identifier, const char* action, std::optional<std::string> text = std::nullopt) {
    JsonObject command{{"op", "notification.respond"}, {"identifier", identifier}, {"action", action}};
    if (text) command.set("text", *text);
    return simLine(command);
  };
  // The first eight responses are sent before anything listens. Registering an empty list
  // afterwards removes the chat category, so the same "like" that worked at the start is now an
  // error.
  const auto session = sessions.run({
      callLine("types", "registerActionTypes", {{"types", types}}),
      scheduleNow("s", {notification(1, {{"actionTypeId", "chat"}}), notification(2, {{"actionTypeId", "alerts"}}),
                        notification(3), notification(4, {{"actionTypeId", "GENERAL"}})}),
      respond("1", "like"),
      respond("1", "reply", "on my way"),
      respond("2", "dismiss"),
      respond("3", "dismiss"),  // no custom-dismiss category: not reported
      respond("4", "dismiss"),
      respond("1", "tap"),
      respond("1", "shrug"),
      respond("99", "tap"),
      listenLine("localNotificationActionPerformed"),
      callLine("none", "registerActionTypes", {{"types", JsonArray{}}}),
      respond("1", "like"),  // the chat category is gone
      callLine("absent", "registerActionTypes"),
  });
  ASSERT_EQ(session.exitStatus, 0) << session.errorText;
  const auto performed = events(session, "localNotificationActionPerformed");
  std::vector<std::string> summary;
  // Puts each event into one line, such as "reply 1 on my way". A missing action id would show as
  // "?" and a missing notification id as -9, so the comparison fails with a readable text.
  for (const auto& data : performed) {
    summary.push_back(data.getString("actionId").value_or("?") + " " +
                      std::to_string(data.getObject("notification")->getInt("id").value_or(-9)) +
                      (data.contains("inputValue") ? " " + *data.getString("inputValue") : ""));
  }
  // Nine responses give five events, in the order they were sent. Dismissing 4 is reported because
  // GENERAL has the custom dismiss option; dismissing 3 gives neither an event nor an error.
  EXPECT_EQ(summary, (std::vector<std::string>{"like 1", "reply 1 on my way", "dismiss 2", "dismiss 4", "tap 1"}));
  EXPECT_EQ(performed[0].getObject("notification")->getString("actionTypeId"), "chat");
  // The banner offers the category's actions.
  const auto presented = simReports(session, "notification.presented");
  ASSERT_FALSE(presented.empty());
  // The reply action asked for input without further texts, so it gets the button title "Send" and
  // an empty placeholder. The action without an id is not offered.
  EXPECT_EQ(presented[0].getArray("actions"),
            (JsonArray{JsonObject{{"id", "reply"}, {"title", "Reply"},
                                  {"textInput", JsonObject{{"buttonTitle", "Send"}, {"placeholder", ""}}}},
                       JsonObject{{"id", "like"}, {"title", "Like"}}}));
  EXPECT_EQ(messagesOfType(session, "error").size(), 3u);  // shrug, 99, and like after the categories went
  EXPECT_NE(session.errorText.find("\u26A1\uFE0F  LocalNotificationsPlugin - Action must have an id field\n"),
            std::string::npos);
  EXPECT_NE(session.errorText.find("\u26A1\uFE0F  LocalNotificationsPlugin - Action type must have an id field\n"),
            std::string::npos);
  EXPECT_EQ(errorCodeOf(session, "types"), "resolved");
  // Leaving out "types" is an error that carries no code, unlike the empty list, which is
  // accepted.
  EXPECT_EQ(errorCodeOf(session, "absent"), "no code");
}

TEST(Delivery, ATapInTheBackgroundBringsTheApplicationForward) {
  NotificationSessions sessions;
  // No line sets the state back to active, so the active state reported after the tap can only
  // come from the tap itself.
  const auto session = sessions.run({
      simLine({{"op", "app.state"}, {"state", "background"}}),
      scheduleNow("s", {notification(1)}),
      simLine({{"op", "notification.respond"}, {"identifier", "1"}, {"action", "tap"}}),
      CallLines{"App"}("state", "getState"),
      listenLine("localNotificationActionPerformed"),
  });
  EXPECT_EQ(dataOf(session, "state"), (JsonObject{{"isActive", true}}));
  ASSERT_EQ(events(session, "localNotificationActionPerformed").size(), 1u);
}

}  // namespace
}  // namespace tideway
