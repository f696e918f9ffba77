// "schedule" and "update" over the stdio bridge, on the virtual clock.
#include <gtest/gtest.h>

#include <set>

#include "notifications/NotificationSession.hpp"

namespace tideway {
namespace {

using json::JsonArray;
using json::JsonObject;
using namespace testing;
using Ids = std::vector<std::int64_t>;

// Plugin calls are sent to a tideway runtime as text lines, and the tests judge it by its answers,
// its presented reports and its error text. A list of notifications is wrapped here into the
// options object of a call, and the answer is looked up later by the id of that call. Calls of one
// session work on the same pending requests, so getPending comes after the calls whose effect it
// has to show. Advance lines move the time on between calls. Sessions run from one
// NotificationSessions object share a container, which the restart test rests on.
JsonObject notificationsOption(JsonArray list) { return JsonObject{{"notifications", std::move(list)}}; }

// One session carries all the bad calls, so each failure also has to leave the runtime able to
// answer the calls after it. The closing getPending then shows what the whole sequence left
// behind.
TEST(Scheduling, FailuresEndTheCallAndKeepWhatWasScheduledBefore) {
  NotificationSessions sessions;
  // The repeating schedule matters: a notification without a schedule is delivered at once and
  // would be missing from getPending whether or not the call had kept it.
  const JsonObject hourly{{"schedule", JsonObject{{"every", "hour"}}}};
  const auto session = sessions.run({
      callLine("absent", "schedule"),
      callLine("empty", "schedule", notificationsOption({})),
      callLine("noId", "schedule", notificationsOption({notification(1, hourly), JsonObject{{"title", "t"}, {"body", "b"}},
                                                        notification(3, hourly)})),
      callLine("textId", "schedule", notificationsOption({JsonObject{{"id", "7"}, {"title", "t"}, {"body", "b"}}})),
      callLine("fractionId", "schedule", notificationsOption({JsonObject{{"id", 7.5}, {"title", "t"}, {"body", "b"}}})),
      callLine("noTitle", "schedule", notificationsOption({JsonObject{{"id", 8}, {"body", "b"}}})),
      callLine("noBody", "schedule", notificationsOption({JsonObject{{"id", 9}, {"title", "t"}}})),
      callLine("tooShort", "schedule",
               notificationsOption({notification(10, {{"schedule", JsonObject{{"at", dateOption(10)}, {"repeats", true}}}})})),
      callLine("negativeCount", "schedule",
               notificationsOption({notification(11, {{"schedule", JsonObject{{"every", "day"}, {"count", -1}}}})})),
      callLine("unmappedAttachment", "schedule",
               notificationsOption({notification(12, {{"attachments", JsonArray{JsonObject{
                                                          {"id", "a"}, {"url", "tideway://localhost/../../etc/passwd"}}}}})})),
      callLine("emptyAttachment", "schedule", notificationsOption({notification(13, {{"attachments", JsonArray{JsonObject{}}}})})),
      callLine("twice", "schedule",
               notificationsOption({notification(5, hourly), notification(5, {{"title", "Second"}, {"schedule", hourly.getObject("schedule").value()}})})),
      callLine("pending", "getPending"),
  });
  // Rejected calls are answers, not a failure of the process, so the session still has to exit
  // with 0.
  ASSERT_EQ(session.exitStatus, 0) << session.errorText;
  EXPECT_EQ(errorCodeOf(session, "absent"), "TQ-PLUG-LNOT-0001");
  // An empty list is a valid call and resolves with an empty list; only the absent key is the
  // error 0001.
  EXPECT_EQ(dataOf(session, "empty"), (JsonObject{{"notifications", JsonArray{}}}));
  EXPECT_EQ(errorCodeOf(session, "noId"), "TQ-PLUG-LNOT-0002");
  EXPECT_EQ(resultFor(session, "noId")->getObject("error")->getString("message"), "Notification is missing an identifier.");
  // An id has to be an integral JSON number. Neither the text "7" nor 7.5 is converted or rounded;
  // both get the same code as a missing id.
  EXPECT_EQ(errorCodeOf(session, "textId"), "TQ-PLUG-LNOT-0002");
  EXPECT_EQ(errorCodeOf(session, "fractionId"), "TQ-PLUG-LNOT-0002");
  EXPECT_EQ(errorCodeOf(session, "noTitle"), "TQ-PLUG-LNOT-0003");
  EXPECT_EQ(errorCodeOf(session, "noBody"), "TQ-PLUG-LNOT-0003");
  // A date 10 seconds ahead is fine for a single notification but too close for one that repeats.
  // The failure carries the general trigger code 0004, which a negative count gets as well.
  EXPECT_EQ(errorCodeOf(session, "tooShort"), "TQ-PLUG-LNOT-0004");
  EXPECT_EQ(resultFor(session, "tooShort")->getObject("error")->getString("message"),
            "Unable to create the notification, trigger construction failed.");
  EXPECT_EQ(errorCodeOf(session, "negativeCount"), "TQ-PLUG-LNOT-0004");
  // Code 0003 also stands for a missing title or body, so the code alone does not show that the
  // attachment was the cause. The error text checked next does, and it names the URL as it was
  // given.
  EXPECT_EQ(errorCodeOf(session, "unmappedAttachment"), "TQ-PLUG-LNOT-0003");
  EXPECT_NE(session.errorText.find("Unable to find file tideway://localhost/../../etc/passwd for attachment"), std::string::npos);
  EXPECT_EQ(errorCodeOf(session, "emptyAttachment"), "TQ-PLUG-LNOT-0003");
  // The answer lists an id for each notification handed in, so 5 appears twice although the second
  // request replaces the first and one remains pending.
  EXPECT_EQ(idsOf(dataOf(session, "twice")), (Ids{5, 5}));

  // Only the first of "noId" and one 5 (the second) are pending; nothing of the failed notifications.
  const auto pending = dataOf(session, "pending").getArray("notifications").value_or(JsonArray{});
  // 3 is absent because the call ended at the entry before it, which had no id. This has to be an
  // ASSERT, since the next line reads the element at index 1.
  ASSERT_EQ(idsOf(dataOf(session, "pending")), (Ids{1, 5}));
  EXPECT_EQ(pending[1].asObject()->getString("title"), "Second");
}

// The update call mixes four entries: an id given as text, one already delivered, one never
// scheduled and one still pending. Unlike schedule, update passes over entries it cannot use and
// goes on, so the good entry at the end is still handled.
TEST(Scheduling, UpdateReschedulesOnlyPendingRequests) {
  NotificationSessions sessions;
  const auto session = sessions.run({
      callLine("s", "schedule", notificationsOption({notification(1, {{"schedule", JsonObject{{"every", "hour"}}}}),
                                                     notification(2)})),  // 2 is delivered at once
      callLine("u", "update",
               notificationsOption({JsonObject{{"id", "1"}, {"title", "t"}, {"body", "b"}}, notification(2),
                                    notification(99), notification(1, {{"title", "Updated"},
                                                                       {"schedule", JsonObject{{"every", "day"}}}})})),
      callLine("none", "update", notificationsOption({notification(98)})),
      callLine("absent", "update"),
      callLine("pending", "getPending"),
  });
  // The text id "1" does not count as the pending 1; that id is in the answer because of the last
  // entry. 2 and 99 have no pending request and are left out without an error.
  EXPECT_EQ(idsOf(dataOf(session, "u")), Ids{1});
  // An update that matches nothing still resolves, with an empty list.
  EXPECT_EQ(idsOf(dataOf(session, "none")), Ids{});
  EXPECT_EQ(errorCodeOf(session, "absent"), "TQ-PLUG-LNOT-0001");
  const auto pending = dataOf(session, "pending").getArray("notifications").value_or(JsonArray{});
  // Exactly one request shows that the update replaced the old 1 instead of adding to it, and that
  // neither 2 nor 99 became pending through the update.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].asObject()->getString("title"), "Updated");
  // The new schedule takes the place of the old one as a whole: "every" was "hour" and is now
  // "day".
  EXPECT_EQ(pending[0].asObject()->getObject("schedule"), (JsonObject{{"every", "day"}}));
}

TEST(Scheduling, NotificationsFireOnTheVirtualClock) {
  NotificationSessions sessions;
  // The advances add up to 29, 31, 91 and 121 seconds. Notification 1 is due at 30, inside the
  // second step; notification 2 is due at 60 and 120, inside the third and fourth.
  const auto session = sessions.run({
      callLine("s", "schedule",
               notificationsOption({notification(1, {{"schedule", JsonObject{{"at", dateOption(30)}}}}),
                                    notification(2, {{"schedule", JsonObject{{"every", "minute"}}}}),
                                    notification(3, {{"schedule", JsonObject{{"at", "2030-01-01T00:00:00Z"}}}})})),
      advanceLine(29),
      simLine({{"op", "clock.advance"}, {"seconds", 2}}),
      advanceLine(60),
      advanceLine(30),
  });
  // A vector keeps the order of the reports and any repeated id, and both are part of what is
  // checked.
  std::vector<std::string> order;
  for (const auto& report : simReports(session, "notification.presented")) order.push_back(*report.getString("identifier"));
  // 3 ("at" given as text) at once; 1 after its 30 s; 2 every minute.
  EXPECT_EQ(order, (std::vector<std::string>{"3", "1", "2", "2"})) << session.errorText;
}

// A jump of decades shows each repeating notification once, not once for every minute in between, and
// the repeats go on from the new time.
TEST(Scheduling, ALongAdvanceShowsEachRepeatOnce) {
  NotificationSessions sessions;
  // The process is driven directly here, so that its lines can be read one by one with a time
  // limit and a runtime stuck in the advance fails the test instead of hanging it.
  TidewayProcess process(TIDEWAY_BINARY, {"run", "--stdio", "--config", sessions.configPath(), "--container",
                                          sessions.container(), "--virtual-clock"});
  process.send(callLine("s", "schedule",
                        notificationsOption({notification(1, {{"schedule", JsonObject{{"every", "minute"}}}}),
                                             notification(2, {{"schedule", JsonObject{{"on", JsonObject{{"second", 0}}}}}})})));
  // 1e9 seconds are nearly 32 years, or about 16.7 million minutes, far too many to present one at
  // a time.
  process.send(advanceLine(1e9));
  process.send(callLine("after", "getPending"));
  process.send(advanceLine(60));
  process.send(callLine("end", "getPending"));
  // Which of the two comes first depends on the second the test starts in.
  std::vector<std::multiset<std::string>> presented(1);
  // The limit of 100 lines ends the loop if the runtime does report every minute of the jump; the
  // ASSERT after the loop then fails.
  bool ended = false;
  for (std::size_t lines = 0; !ended && lines < 100; ++lines) {
    const auto line = process.readLine(std::chrono::seconds(10));
    ASSERT_TRUE(line) << "the runtime did not get through the advance: " << process.errorText();
    const auto message = json::parseJson(*line);
    const auto* object = message ? message->asObject() : nullptr;
    // Lines that are not JSON objects are skipped but still count towards the limit.
    if (!object) continue;
    // Reports go into the newest group. A multiset ignores their order but keeps duplicates, so a
    // notification shown twice in one advance would be noticed.
    if (object->getString("op") == "notification.presented") presented.back().insert(*object->getString("identifier"));
    // The answer to "after" closes the group of the long advance. What is presented from here on
    // belongs to the 60 seconds that follow.
    if (object->getString("id") == "after") presented.emplace_back();
    ended = object->getString("id") == "end";
  }
  ASSERT_TRUE(ended) << "more lines than expected";
  const std::multiset<std::string> eachOnce{"1", "2"};
  // The second group shows that both triggers were set again from the new time: in 60 seconds each
  // comes due exactly once.
  EXPECT_EQ(presented, (std::vector<std::multiset<std::string>>{eachOnce, eachOnce}));
}

TEST(Scheduling, SoundsAreFoundInTheWebFoldersAndTitlesInTheStringTables) {
  NotificationSessions sessions(JsonObject{
      {"bundle", JsonObject{{"localizations", JsonArray{"en"}},
                            {"strings", JsonObject{{"en", JsonObject{{"greeting", "Hello"}}}}}}}});
  // These notifications have no schedule, so they are presented at once and the session needs no
  // advance.
  auto sound = [](int id, const char* name) { return notification(id, {{"sound", name}}); };
  const auto session = sessions.run({
      callLine("s", "schedule",
               notificationsOption({sound(1, "beep.wav"), sound(2, "alarm.wav"), sound(3, "chime.wav"),
                                    sound(4, "none.wav"), sound(5, "beep"), sound(6, ""),
                                    notification(7, {{"title", "greeting"}}),
                                    notification(8, {{"attachments", JsonArray{JsonObject{
                                                         {"id", "pic"}, {"url", "tideway://localhost/picture.png"}}}}})})),
  });
  // Keyed by identifier, the reports can be checked in any order. The size check comes first
  // because operator[] would quietly create an empty entry for a missing one.
  std::map<std::string, JsonObject> presented;
  for (const auto& report : simReports(session, "notification.presented")) presented[*report.getString("identifier")] = report;
  ASSERT_EQ(presented.size(), 8u) << session.errorText;
  EXPECT_EQ(presented["1"].getString("sound"), "www/beep.wav");
  // A file whose name has a "__" part before the extension is found by the plain name: "alarm.wav"
  // gives "alarm__ab12.wav". The next case shows that upper and lower case do not matter either.
  EXPECT_EQ(presented["2"].getString("sound"), "public/alarm__ab12.wav");
  EXPECT_EQ(presented["3"].getString("sound"), "public/Chime__X.WAV");
  // A sound that is not found keeps the name it was given. The extension is part of the match, so
  // "beep" does not find beep.wav.
  EXPECT_EQ(presented["4"].getString("sound"), "none.wav");
  EXPECT_EQ(presented["5"].getString("sound"), "beep");
  // An empty name leaves the key out of the report altogether, rather than reporting an empty
  // sound.
  EXPECT_FALSE(presented["6"].contains("sound"));
  // The title is used as a key into the "en" table, where "greeting" stands for "Hello".
  EXPECT_EQ(presented["7"].getString("title"), "Hello");
  EXPECT_EQ(presented["8"].getArray("attachments"), (JsonArray{"pic"}));
}

TEST(Scheduling, PendingRequestsSurviveARestartAndFireOnTime) {
  NotificationSessions sessions;
  // The first session ends before either request is due, so the second one has to get both from
  // the container.
  const auto first = sessions.run({
      callLine("s", "schedule",
               notificationsOption({notification(1, {{"schedule", JsonObject{{"at", dateOption(3600)}}},
                                                     {"extra", JsonObject{{"k", JsonArray{1, "two"}}}},
                                                     {"sound", "beep.wav"}}),
                                    notification(2, {{"schedule", JsonObject{{"every", "hour"}}}})})),
  });
  ASSERT_EQ(idsOf(dataOf(first, "s")), (Ids{1, 2})) << first.errorText;

  // The calls that list the requests come before the advance, which makes both of them due.
  const auto second = sessions.run({
      callLine("pending", "getPending"),
      callLine("all", "getAll", {{"state", "SCHEDULED"}}),
      advanceLine(3600),
  });
  const auto pending = dataOf(second, "pending").getArray("notifications").value_or(JsonArray{});
  ASSERT_EQ(pending.size(), 2u) << second.errorText;
  const JsonObject& one = *pending[0].asObject();
  // The nested array with its mixed number and text has to come back unchanged from the store.
  EXPECT_EQ(one.getObject("extra"), (JsonObject{{"k", JsonArray{1, "two"}}}));
  const auto at = one.getObject("schedule")->getString("at");
  ASSERT_TRUE(at);
  // The length rules out fractions of a second and a numeric offset such as +01:00, either of
  // which would make the text longer.
  EXPECT_EQ(at->size(), 20u);  // whole seconds in UTC: 2026-01-01T08:30:00Z
  EXPECT_EQ(at->back(), 'Z');
  // What the options said beyond the stored user info is known only to the process that scheduled it.
  EXPECT_EQ(dataOf(second, "all").getArray("notifications")->at(0).asObject()->getString("sound"), "");
  std::vector<std::string> fired;
  for (const auto& report : simReports(second, "notification.presented")) fired.push_back(*report.getString("identifier"));
  // Both requests come due about an hour after they were scheduled, so their order is not checked.
  // Sorting keeps duplicates, and an hourly repeat that fired twice would still fail.
  std::sort(fired.begin(), fired.end());
  EXPECT_EQ(fired, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace tideway
