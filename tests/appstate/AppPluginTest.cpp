// The App plugin: its events and queries over the stdio bridge, and the URL-open object.
#include <gtest/gtest.h>

#include "appstate/AppPlugin.hpp"
#include "host/AppEventRelay.hpp"
#include "json/JsonText.hpp"
#include "platform/ui/Application.hpp"
#include "support/BridgeLines.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

namespace foundation = platform::foundation;
using json::JsonObject;
using testing::messagesOfType;
using testing::resultFor;

// Used like a function: call("1", "getState") builds the input line that asks the App plugin for
// getState under id 1, and resultFor later finds the answer by that id.
const testing::CallLines call{"App"};
std::string listen(const std::string& event) { return testing::listenLine("App", event); }
std::string state(const std::string& name) { return testing::simLine({{"op", "app.state"}, {"state", name}}); }

// Each test feeds a whole list of input lines to one run of the real binary and then examines the
// collected output, so the order of the input lines is the scenario.
class AppPluginTest : public ::testing::Test {
 protected:
  // The container directory is new for each run, so no stored state carries over between sessions.
  // With withConfig false, the runtime starts without the example configuration that supplies the
  // app's name, id and language.
  testing::Session run(const std::vector<std::string>& input, bool withConfig = true) {
    std::vector<std::string> args{"--container", testing::makeTemporaryDirectory(), "--virtual-clock"};
    if (withConfig) {
      args.push_back("--config");
      args.push_back(std::string(TIDEWAY_SOURCE_DIR) + "/examples/config.json");
    }
    auto session = testing::runSession(TIDEWAY_BINARY, args, input);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can be used only in functions
    // returning void. A failed run is still returned, with its error text in the report.
    EXPECT_EQ(session.exitStatus, 0) << session.errorText;
    return session;
  }
  // Reduces the event messages to one text each, in arrival order: the name, then the data as JSON
  // if there is any. An event without data, such as pause, is its bare name.
  static std::vector<std::string> eventSummary(const testing::Session& session) {
    std::vector<std::string> out;
    for (const auto& event : messagesOfType(session, "event")) {
      std::string line = *event.getString("event");
      if (auto data = event.getObject("data")) line += " " + json::toJsonText(json::JsonValue(*data));
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(AppPluginTest, BackgroundAndForegroundRoundTripInPlatformOrder) {
  const auto session = run({listen("appStateChange"), listen("pause"), listen("resume"), call("1", "getState"),
                            state("background"), call("2", "getState"), state("active"), call("3", "getState")});
  // The order mirrors the platform's lifecycle: inactive is reported before pause, and active only
  // after resume.
  EXPECT_EQ(eventSummary(session), (std::vector<std::string>{R"(appStateChange {"isActive":false})", "pause", "resume",
                                                             R"(appStateChange {"isActive":true})"}));
  EXPECT_EQ(resultFor(session, "1")->getObject("data")->getBool("isActive"), true);
  // Asked between the two state commands, so it sees the background state, while answers 1 and 3
  // see the active one.
  EXPECT_EQ(resultFor(session, "2")->getObject("data")->getBool("isActive"), false);
  EXPECT_EQ(resultFor(session, "3")->getObject("data")->getBool("isActive"), true);
}

TEST_F(AppPluginTest, LifecycleEventsAreNotRetainedButOpenedUrlsAre) {
  // The first four commands run before anything listens. The pause and state events they cause are
  // lost, but the two URL events are held and handed over, oldest first, once appUrlOpen gets its
  // listener. The last URL arrives with a listener in place.
  const auto session = run({
      state("background"),
      state("active"),
      R"({"type":"sim","op":"app.openUrl","url":"demo://item/4","options":{"UIApplicationOpenURLOptionsSourceApplicationKey":"org.x","UIApplicationOpenURLOptionsOpenInPlaceKey":true}})",
      R"({"type":"sim","op":"app.continueActivity","url":"https://example.org/item/5"})",
      listen("appStateChange"),
      listen("pause"),
      listen("appUrlOpen"),
      R"({"type":"sim","op":"app.openUrl","url":"demo://item/6"})",
  });
  // The in-place option was sent as the boolean true and still comes out as empty text, because
  // only text values are carried over. A universal link has no options, so both fields are empty.
  EXPECT_EQ(eventSummary(session),
            (std::vector<std::string>{
                R"(appUrlOpen {"url":"demo://item/4","iosSourceApplication":"org.x","iosOpenInPlace":""})",
                R"(appUrlOpen {"url":"https://example.org/item/5","iosSourceApplication":"","iosOpenInPlace":""})",
                R"(appUrlOpen {"url":"demo://item/6","iosSourceApplication":"","iosOpenInPlace":""})",
            }));
}

TEST_F(AppPluginTest, LaunchUrlIsTheMostRecentUrl) {
  const auto session = run({
      call("1", "getLaunchUrl"),
      R"({"type":"sim","op":"app.openUrl","url":"demo://first"})",
      R"({"type":"sim","op":"app.continueActivity","url":"https://example.org/second"})",
      call("2", "getLaunchUrl"),
      R"({"type":"sim","op":"app.continueActivity","activityType":"org.example.compose"})",
      call("3", "getLaunchUrl"),
  });
  // Before any URL has arrived the call still gets a result, but one without a "data" member.
  EXPECT_FALSE(resultFor(session, "1")->contains("data"));
  EXPECT_EQ(resultFor(session, "2")->getObject("data")->getString("url"), "https://example.org/second");
  // The activity in between has another type and no URL. It is not handled, so the earlier link
  // stays the launch URL.
  EXPECT_EQ(resultFor(session, "3")->getObject("data")->getString("url"), "https://example.org/second");
  const auto sims = messagesOfType(session, "sim");
  // Each of the three simulation commands is answered in turn, so index 2 is the unhandled
  // activity. The size is asserted first because the next line indexes into the list.
  ASSERT_EQ(sims.size(), 3u);
  EXPECT_EQ(sims[2].getBool("handled"), false);
}

TEST_F(AppPluginTest, QueriesAndUnimplementedMethods) {
  const auto session = run({call("1", "getInfo"), call("2", "getAppLanguage"), call("3", "exitApp"),
                            call("4", "minimizeApp"), call("5", "toggleBackButtonHandler")});
  // Comparing the serialized text fixes the order of the members as well as their values.
  EXPECT_EQ(json::toJsonText(json::JsonValue(*resultFor(session, "1")->getObject("data"))),
            R"({"name":"Demo","id":"org.example.demo","build":"7","version":"1.2.0"})");
  EXPECT_EQ(resultFor(session, "2")->getObject("data")->getString("value"), "en");
  // All three methods are answered with an error under their own id, so a caller is not left
  // waiting.
  for (const char* id : {"3", "4", "5"}) {
    EXPECT_EQ(resultFor(session, id)->getObject("error")->getString("code"), "UNIMPLEMENTED");
    EXPECT_EQ(resultFor(session, id)->getObject("error")->getString("message"), "Not implemented.");
  }
}

TEST_F(AppPluginTest, WithoutABundleThereIsNoInfoAndNoLanguage) {
  const auto session = run({call("1", "getInfo"), call("2", "getAppLanguage")}, false);
  EXPECT_EQ(resultFor(session, "1")->getObject("error")->getString("message"), "Unable to get App Info");
  // The language query does not fail without a configuration: "value" is present and null, whereas
  // getInfo is rejected.
  EXPECT_TRUE(resultFor(session, "2")->getObject("data")->find("value")->isNull());
}

// Exercises the conversion from notification dictionary to event data directly, without a process.
// A missing or wrongly typed "url" gives an empty object; once the URL is valid, both iOS fields
// are present, with empty text for whatever is absent or not text.
TEST(MakeUrlOpenObject, Cases) {
  const auto url = *foundation::URL::fromString("demo://x?y=1");
  struct Case {
    const char* name;
    foundation::Dictionary dictionary;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no url", {{"options", foundation::Dictionary{}}}, "{}"},
      {"url as text is not a URL", {{"url", "demo://x"}}, "{}"},
      {"no options", {{"url", url}}, R"({"url":"demo://x?y=1","iosSourceApplication":"","iosOpenInPlace":""})"},
      {"options not a dictionary",
       {{"url", url}, {"options", "org.x"}},
       R"({"url":"demo://x?y=1","iosSourceApplication":"","iosOpenInPlace":""})"},
      {"text entries",
       {{"url", url},
        {"options", foundation::Dictionary{{platform::ui::kOpenURLOptionsSourceApplicationKey, "org.x"},
                                           {platform::ui::kOpenURLOptionsOpenInPlaceKey, "yes"}}}},
       R"({"url":"demo://x?y=1","iosSourceApplication":"org.x","iosOpenInPlace":"yes"})"},
      {"non-text entries",
       {{"url", url},
        {"options", foundation::Dictionary{{platform::ui::kOpenURLOptionsSourceApplicationKey, 3},
                                           {platform::ui::kOpenURLOptionsOpenInPlaceKey, true}}}},
       R"({"url":"demo://x?y=1","iosSourceApplication":"","iosOpenInPlace":""})"},
  };
  for (const auto& c : cases) {
    // The row's name is added to the failure message, since several rows expect the same text.
    EXPECT_EQ(json::toJsonText(json::JsonValue(appstate::AppPlugin::makeUrlOpenObject(c.dictionary))), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace tideway

namespace tideway {
namespace {

// Takes the place of the bridge as the plugin's event sink, so events can be checked in this
// process without listeners.
struct RecordingEvents : host::EventSink {
  std::vector<std::pair<std::string, std::string>> events;  // name, data as text
  void notifyListeners(const std::string&, const std::string& eventName, std::optional<json::JsonObject> data,
                       bool retain) override {
    // The retain flag is folded into the name and missing data becomes "-", which keeps an event
    // without data distinct from one with an empty object, "{}".
    events.emplace_back(eventName + (retain ? " (retained)" : ""), data ? json::toJsonText(json::JsonValue(*data)) : "-");
  }
};

TEST(AppPluginNotifications, OnlyDictionariesBecomeEventsAndOnlyWhileThePluginLives) {
  auto events = std::make_shared<RecordingEvents>();
  auto& center = platform::foundation::NotificationCenter::defaultCenter();
  {
    auto plugin = std::make_shared<appstate::AppPlugin>();
    plugin->attach(nullptr, {}, events);
    plugin->load();
    // Text and a post with no object at all are both ignored. The third post is a dictionary
    // without a URL, which still becomes an event, with "{}" as its data.
    center.post(host::AppEventRelay::kOpenURLNotification, "not a dictionary");
    center.post(host::AppEventRelay::kUniversalLinkNotification);
    center.post(host::AppEventRelay::kOpenURLNotification, platform::foundation::Dictionary{{"options", 1}});
  }
  // The plugin's last reference held here ended with the block. Were it still observing, this
  // empty dictionary would add a second "{}" event.
  center.post(host::AppEventRelay::kOpenURLNotification, platform::foundation::Dictionary{});
  // A single retained entry covers both halves of the test: the ignored objects and the silence
  // after the plugin is gone.
  EXPECT_EQ(events->events, (std::vector<std::pair<std::string, std::string>>{{"appUrlOpen (retained)", "{}"}}));
}

}  // namespace
}  // namespace tideway
