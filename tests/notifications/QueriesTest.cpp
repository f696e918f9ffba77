// Listing, looking up, cancelling and removing notifications, and permissions, over the stdio bridge.
#include <gtest/gtest.h>

#include "notifications/NotificationSession.hpp"

namespace tideway {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using namespace testing;
using Ids = std::vector<std::int64_t>;

// Covers the calls that look at notifications or take them away, and the permission calls, each
// time by running a session and comparing the answers by call id. Repeating notifications such as
// this hourly one remain pending, and those without a schedule are delivered at once, so a session
// can fill both lists with little clock time. What a call returns depends on the calls before it,
// so the order of the lines in a session matters. One test runs two sessions on the same container
// to see what is kept between processes.
const JsonObject kHourly{{"schedule", JsonObject{{"every", "hour"}}}};

std::string schedule(const std::string& id, JsonArray notifications) {
  return callLine(id, "schedule", {{"notifications", std::move(notifications)}});
}

TEST(Queries, IdentifiersAreReadAsEachMethodSays) {
  NotificationSessions sessions;
  // Five hourly notifications, one for every minute and three without a schedule. After 60 seconds
  // 1, 2, 5, 6, 8 and 10 are pending, and 20, 21, 22 and 10 are delivered.
  const auto session = sessions.run({
      schedule("s", {notification(1, kHourly), notification(2, kHourly), notification(5, kHourly),
                     notification(6, kHourly), notification(8, kHourly),
                     notification(10, {{"schedule", JsonObject{{"every", "minute"}}}}), notification(20), notification(21),
                     notification(22)}),
      advanceLine(60),  // 10 fires once and stays pending
      callLine("byIds", "getByIds", {{"ids", JsonArray{1, "2", 3.5, JsonObject{}, 10}}}),
      callLine("byNoIds", "getByIds", {{"ids", JsonArray{}}}),
      callLine("byAbsent", "getByIds"),
      callLine("cancelEmpty", "cancel", {{"notifications", JsonArray{}}}),
      callLine("cancel", "cancel",
               {{"notifications", JsonArray{JsonObject{{"id", 5}}, JsonObject{{"id", "6"}}, JsonObject{}}}}),
      callLine("removeEmpty", "removeDeliveredNotifications", {{"notifications", JsonArray{}}}),
      callLine("removeAbsent", "removeDeliveredNotifications"),
      callLine("remove", "removeDeliveredNotifications", {{"notifications", JsonArray{JsonObject{{"id", 20}}}}}),
      callLine("removeByIdAbsent", "removeDeliveredNotificationsById"),
      callLine("removeById", "removeDeliveredNotificationsById", {{"ids", JsonArray{"21"}}}),
      callLine("pending", "getPending"),
      callLine("delivered", "getDeliveredNotifications"),
      callLine("lowerCase", "getAll", {{"state", "scheduled"}}),
      callLine("triggered", "getAll", {{"state", "TRIGGERED"}}),
  });
  ASSERT_EQ(session.exitStatus, 0) << session.errorText;
  // The text "2" is read as an id, while 3.5 and the empty object are passed over without failing
  // the call.
  EXPECT_EQ(idsOf(dataOf(session, "byIds")), (Ids{1, 2, 10, 10}));  // 10 is pending and delivered
  EXPECT_EQ(dataOf(session, "byNoIds"), (JsonObject{{"notifications", JsonArray{}}}));
  EXPECT_EQ(errorCodeOf(session, "byAbsent"), "TQ-PLUG-LNOT-0012");
  // An empty list is an error for cancel, but removeDeliveredNotifications accepts it and fails
  // only when the list is absent.
  EXPECT_EQ(errorCodeOf(session, "cancelEmpty"), "TQ-PLUG-LNOT-0001");
  EXPECT_EQ(errorCodeOf(session, "cancel"), "resolved");
  EXPECT_EQ(errorCodeOf(session, "removeEmpty"), "resolved");
  EXPECT_EQ(errorCodeOf(session, "removeAbsent"), "TQ-PLUG-LNOT-0011");
  EXPECT_EQ(errorCodeOf(session, "removeByIdAbsent"), "TQ-PLUG-LNOT-0012");
  // Cancelling took away 5 and also 6, whose id was given as text. The entry without an id did not
  // stop the others.
  EXPECT_EQ(idsOf(dataOf(session, "pending")), (Ids{1, 2, 8, 10}));
  // 20 was removed by object and 21 by its id as text. 22 comes first because it was delivered
  // when scheduled, and 10 only a minute later.
  EXPECT_EQ(idsOf(dataOf(session, "delivered")), (Ids{22, 10}));
  // The state is matched with its case: "scheduled" is not "SCHEDULED", so it filters nothing and
  // the pending list is followed by the delivered one.
  EXPECT_EQ(idsOf(dataOf(session, "lowerCase")), (Ids{1, 2, 8, 10, 22, 10}));
  EXPECT_EQ(idsOf(dataOf(session, "triggered")), (Ids{22, 10}));
  EXPECT_NE(session.errorText.find("num of pending notifications 4\n"), std::string::npos);
}

TEST(Queries, ReducedAndFullObjectsAndWhatARestartKeeps) {
  NotificationSessions sessions;
  // Two hours ahead, so the notification is still pending in both sessions. The same date is used
  // for the schedule and at two depths of "extra", to compare how each is written.
  const JsonObject at = dateOption(7200);
  const JsonObject options = notification(
      1, {{"schedule", JsonObject{{"at", at}}},
          {"extra", JsonObject{{"when", at}, {"deeper", JsonObject{{"when", at}}}, {"n", 1}}},
          {"sound", "beep.wav"},
          {"attachments", JsonArray{JsonObject{{"id", "pic"}, {"url", "tideway://localhost/picture.png"}}}},
          {"badge", 3},
          {"foreground", false},
          {"actionTypeId", "chat"}});
  const auto first = sessions.run({
      schedule("s", {options}),
      callLine("pending", "getPending"),
      callLine("all", "getAll", {{"state", "SCHEDULED"}}),
  });
  // A new process on the same container that schedules nothing, so whatever it lists was kept from
  // the first session.
  const auto second = sessions.run({callLine("all", "getAll", {{"state", "SCHEDULED"}})});

  // The string is copied out within this statement, because the pointer from asObject() leads into
  // temporaries that end with it.
  const std::string atText = *dataOf(first, "pending").getArray("notifications")->at(0).asObject()
                                  ->getObject("schedule")->getString("at");
  // For example 2026-12-20T08:30:00Z has 20 characters; with .000 before the Z it has the 24
  // expected further down.
  EXPECT_EQ(atText.size(), 20u);  // whole seconds, "Z"
  const JsonObject reduced = *dataOf(first, "pending").getArray("notifications")->at(0).asObject();
  // The exact list of keys: sound, attachments, badge, foreground and action type were all given
  // but are left out of the pending form.
  EXPECT_EQ(reduced.keys(), (std::vector<std::string>{"id", "title", "body", "extra", "schedule"}));
  const JsonObject extra = *reduced.getObject("extra");
  EXPECT_EQ(extra.getString("when"), atText);  // a top-level date of "extra" as ISO text
  EXPECT_EQ(extra.getObject("deeper")->getString("when")->size(), 24u);  // deeper: the date itself, on the wire with ms

  const JsonObject full = *dataOf(first, "all").getArray("notifications")->at(0).asObject();
  EXPECT_EQ(full.getString("sound"), "beep.wav");
  EXPECT_EQ(full.getString("actionTypeId"), "chat");
  EXPECT_EQ(full.getArray("attachments")->size(), 1u);
  EXPECT_EQ(full.getInt("badge"), 3);
  EXPECT_EQ(full.getBool("foreground"), false);

  const JsonObject restarted = *dataOf(second, "all").getArray("notifications")->at(0).asObject();
  // Sound and attachments come back empty and "foreground" is gone after a restart, while the
  // badge, action type, extra and schedule are kept.
  EXPECT_EQ(restarted.getString("sound"), "");
  EXPECT_EQ(restarted.getArray("attachments"), JsonArray{});
  EXPECT_FALSE(restarted.contains("foreground"));
  EXPECT_EQ(restarted.getInt("badge"), 3);
  EXPECT_EQ(restarted.getString("actionTypeId"), "chat");
  EXPECT_EQ(restarted.getObject("extra"), reduced.getObject("extra"));
  EXPECT_EQ(restarted.getObject("schedule"), reduced.getObject("schedule"));
}

TEST(Queries, PermissionsFollowTheSettings) {
  struct Case {
    const char* authorization;
    const char* notificationCenter;
    const char* check;
    bool enabled;
    const char* request;  // after the person's answer where one is asked for
    const char* answer;
  } cases[] = {
      {"notDetermined", nullptr, "prompt", false, "granted", "allow"},
      {"notDetermined", nullptr, "prompt", false, "denied", "deny"},
      {"notDetermined", nullptr, "prompt", false, "TQ-PLUG-LNOT-0013", "fail"},
      {"denied", nullptr, "denied", false, "denied", nullptr},
      {"authorized", nullptr, "granted", true, "granted", nullptr},
      {"authorized", "disabled", "granted", false, "granted", nullptr},
      {"provisional", nullptr, "granted", false, "granted", nullptr},
      {"ephemeral", nullptr, "granted", false, "granted", nullptr},
  };
  for (const auto& c : cases) {
    JsonObject notifications{{"authorization", c.authorization}};
    if (c.notificationCenter) notifications.set("notificationCenter", c.notificationCenter);
    // The given "notifications" member replaces the helper's default entirely, so each session
    // starts with the authorization of its case.
    NotificationSessions sessions(JsonObject{{"notifications", notifications}});
    std::vector<std::string> lines{callLine("check", "checkPermissions"), callLine("enabled", "areEnabled"),
                                   callLine("request", "requestPermissions")};
    // The answer follows the request in the session, since the request is what brings up the
    // prompt.
    if (c.answer) lines.push_back(simLine({{"op", "notifications.authorization"}, {"answer", c.answer}}));
    const auto session = sessions.run(lines);
    const std::string label = std::string(c.authorization) + (c.answer ? std::string(" ") + c.answer : "");
    EXPECT_EQ(dataOf(session, "check").getString("display"), c.check) << label;
    EXPECT_EQ(dataOf(session, "enabled").getBool("value"), c.enabled) << label;
    const std::string request = c.request;
    // The column holds either a permission state or an error code, told apart by the prefix.
    if (request.rfind("TQ-", 0) == 0) {
      EXPECT_EQ(errorCodeOf(session, "request"), request) << label;
    } else {
      EXPECT_EQ(dataOf(session, "request").getString("display"), request) << label;
    }
    // The person is asked only while nothing is decided: one prompt where the case has an answer,
    // none where the state was already settled.
    EXPECT_EQ(simReports(session, "notifications.authorizationPrompt").size(), c.answer ? 1u : 0u) << label;
  }
}

TEST(Queries, RemovingAllDeliveredResetsTheBadgeAndUnofferedMethodsAreUnimplemented) {
  NotificationSessions sessions;
  // Without a schedule, notification 1 is delivered at once, so there is something to remove and
  // the badge is 7 by then.
  std::vector<std::string> lines{schedule("s", {notification(1, {{"badge", 7}})}),
                                 callLine("removeAll", "removeAllDeliveredNotifications"),
                                 callLine("delivered", "getDeliveredNotifications"), callLine("cancelAll", "cancelAll")};
  const char* unoffered[] = {"checkExactNotificationSetting", "changeExactNotificationSetting", "createChannel",
                             "deleteChannel", "listChannels"};
  // The method's name is also the call id, so each answer can be looked up by method below.
  for (const char* method : unoffered) lines.push_back(callLine(method, method, {{"id", "x"}}));
  const auto session = sessions.run(lines);
  std::vector<std::int64_t> badges;
  for (const auto& report : simReports(session, "notification.badge")) badges.push_back(*report.getInt("count"));
  // Delivery sets the badge to 7 and removing all delivered notifications sets it to 0; no other
  // badge report may appear.
  EXPECT_EQ(badges, (std::vector<std::int64_t>{7, 0}));
  EXPECT_EQ(idsOf(dataOf(session, "delivered")), Ids{});
  // Nothing is pending by now, and cancelling everything still succeeds.
  EXPECT_EQ(errorCodeOf(session, "cancelAll"), "resolved");
  for (const char* method : unoffered) {
    EXPECT_EQ(errorCodeOf(session, method), "UNIMPLEMENTED") << method;
    EXPECT_EQ(resultFor(session, method)->getObject("error")->getString("message"), "Not implemented.");
  }
}

}  // namespace
}  // namespace tideway
