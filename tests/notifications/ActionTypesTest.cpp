// Action types as categories, and notification objects of requests made outside the plugin.
#include <gtest/gtest.h>

#include "host/HostLog.hpp"
#include "notifications/LocalNotificationsHandler.hpp"
#include "notifications/NotificationActionTypes.hpp"

namespace tideway {
namespace {

namespace un = platform::usernotifications;
using json::JsonArray;
using json::JsonObject;

// Checks two conversions by calling them directly, with no bridge session. makeCategories turns
// the JSON action types into notification categories and logs each entry it has to drop, which a
// log sink collects here. LocalNotificationsHandler goes the other way and turns a notification
// request into the JSON object that describes it.
TEST(ActionTypes, GeneralComesFirstAndEachTypeAndActionGetsOneOptionByPriority) {
  std::vector<std::string> log;
  // The sink holds a reference to the local log, so it has to be taken out again before this
  // function returns.
  host::HostLog::setSink([&](host::HostLog::Level, std::string_view text) { log.emplace_back(text); });
  // Several entries set two options at once to show which one wins: custom dismiss before the
  // title, CarPlay before the subtitle, the title before the subtitle. For actions, foreground
  // goes before destructive, and destructive before authentication.
  const std::vector<JsonObject> types{
      JsonObject{{"id", "dismissable"}, {"iosCustomDismissAction", true}, {"iosHiddenPreviewsShowTitle", true}},
      JsonObject{{"id", "car"}, {"iosAllowInCarPlay", true}, {"iosHiddenPreviewsShowSubtitle", true}},
      JsonObject{{"id", "title"}, {"iosHiddenPreviewsShowTitle", true}, {"iosHiddenPreviewsShowSubtitle", true}},
      JsonObject{{"id", "subtitle"}, {"iosHiddenPreviewsShowSubtitle", true},
                 {"iosHiddenPreviewsBodyPlaceholder", "hidden"}},
      JsonObject{{"iosCustomDismissAction", true}},
      JsonObject{{"id", "actions"},
                 {"actions", JsonArray{JsonObject{{"id", "open"}, {"foreground", true}, {"destructive", true}},
                                       JsonObject{{"id", "delete"}, {"destructive", true}, {"requiresAuthentication", true}},
                                       JsonObject{{"id", "unlock"}, {"requiresAuthentication", true}},
                                       JsonObject{{"title", "nameless"}},
                                       JsonObject{{"id", "reply"}, {"input", true}, {"inputPlaceholder", "ignored"}},
                                       JsonObject{{"id", "answer"}, {"title", "Answer"}, {"input", true},
                                                  {"inputButtonTitle", "Go"}, {"inputPlaceholder", "Say"}}}}},
  };
  const auto categories = notifications::makeCategories(types, "LocalNotificationsPlugin");
  host::HostLog::setSink(nullptr);

  std::vector<std::pair<std::string, un::NotificationCategoryOptions>> made;
  for (const auto& category : categories) made.emplace_back(category.identifier, category.options);
  // Six types give six categories only because GENERAL is added in front and the type without an
  // id is left out. "actions" sets no option of its own and gets 0.
  EXPECT_EQ(made, (std::vector<std::pair<std::string, un::NotificationCategoryOptions>>{
                      {"GENERAL", un::kCategoryCustomDismissAction},
                      {"dismissable", un::kCategoryCustomDismissAction},
                      {"car", un::kCategoryAllowInCarPlay},
                      {"title", un::kCategoryHiddenPreviewsShowTitle},
                      {"subtitle", un::kCategoryHiddenPreviewsShowSubtitle},
                      {"actions", 0}}));
  // GENERAL moves each type one place on, so "subtitle", the fourth type, is at index 4.
  EXPECT_EQ(categories[4].hiddenPreviewsBodyPlaceholder, "hidden");
  EXPECT_TRUE(categories[0].actions.empty());

  const auto& actions = categories[5].actions;
  // Five of the six actions remain. The nameless one is dropped, which puts "reply" at index 3 and
  // "answer" at index 4.
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0].options, un::kActionForeground);
  EXPECT_EQ(actions[1].options, un::kActionDestructive);
  EXPECT_EQ(actions[2].options, un::kActionAuthenticationRequired);
  EXPECT_FALSE(actions[0].textInput);
  ASSERT_TRUE(actions[3].textInput);
  // "reply" gives a placeholder but no button title, so it gets the default title and an empty
  // placeholder. "answer" gives both and keeps both.
  EXPECT_EQ(actions[3].textInput->buttonTitle, un::kDefaultTextInputButtonTitle);  // the placeholder is ignored
  EXPECT_EQ(actions[3].textInput->placeholder, "");
  ASSERT_TRUE(actions[4].textInput);
  EXPECT_EQ(actions[4].title, "Answer");
  EXPECT_EQ(actions[4].textInput->buttonTitle, "Go");
  EXPECT_EQ(actions[4].textInput->placeholder, "Say");

  // The whole log is compared, so any further message would fail too. The type without an id
  // stands before "actions" in the list, hence its message comes first.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "\u26A1\uFE0F  LocalNotificationsPlugin - Action type must have an id field\n",
                     "\u26A1\uFE0F  LocalNotificationsPlugin - Action must have an id field\n"}));
}

TEST(NotificationObjects, AnIdentifierThatIsNotIntegerTextGivesMinusOne) {
  notifications::LocalNotificationsHandler handler;
  // The whole text has to be an integer that fits 64 bits: "4.5" and the twenty nines give -1,
  // while a leading plus is accepted and the smallest 64-bit value is read exactly.
  for (const auto& [identifier, id] : std::vector<std::pair<std::string, std::int64_t>>{
           {"42", 42}, {"+7", 7}, {"-7", -7}, {"abc", -1}, {"", -1}, {"4.5", -1}, {"99999999999999999999", -1},
           {"-9223372036854775808", INT64_MIN}}) {
    un::NotificationContent content;
    content.title = "t";
    const auto object = handler.makeNotificationRequestJsonObject(un::NotificationRequest(identifier, content, nullptr));
    EXPECT_EQ(object.getInt("id"), id) << identifier;
    // A request without sound or attachments still gets both members, as an empty text and an
    // empty list.
    EXPECT_EQ(object.getString("sound"), "") << identifier;
    EXPECT_EQ(object.getArray("attachments"), JsonArray{}) << identifier;
  }
}

}  // namespace
}  // namespace tideway
