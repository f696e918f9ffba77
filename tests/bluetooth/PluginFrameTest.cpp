// The plugin frame in this process: adapter state against "initialize" and the enabled events, display
// strings, the methods this platform does not offer, the not-initialized check, and the log line.
#include <gtest/gtest.h>

#include "PluginFixture.hpp"
#include "bluetooth/BluetoothLog.hpp"
#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "platform/ui/Application.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;
using State = platform::bluetooth::ManagerState;

// Turns the recorded events into their "value" flags, in arrival order. The name check does not
// stop the loop, so a stray event shows up both as its own failure and as an extra entry in the
// list. Each event must carry data with a boolean "value", because both are read without a check.
std::vector<bool> enabledValues(const std::vector<RecordedEvent>& events) {
  std::vector<bool> values;
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "onEnabledChanged");
    values.push_back(*event.data->getBool("value"));
  }
  return values;
}

class FrameTest : public PluginFixture {};

TEST_P(FrameTest, AdapterStatesAnswerInitializeAndReachTheReceiver) {
  struct Case {
    // The states the world's adapter goes through at start-up, in this order. With an empty list
    // no state arrives, so "initialize" stays open and the receiver gets nothing.
    std::vector<std::string> startup;
    std::vector<State> later;  // the adapter's changes after start-up
    std::optional<std::string> rejection;  // nothing: resolved
    bool answered;
    std::vector<bool> received;
    // BlueZ's central reports the adapter's state once, when BlueZ's objects are in, and BlueZ has no
    // unknown or resetting state; nor can it take a process's rights away without a call to refuse.
    bool onBluez = true;
  };
  // A repeated state is reported once, but two different states with the same flag are reported
  // separately: poweredOn, poweredOn, resetting, unauthorized gives true, false, false. Unknown
  // and resetting leave the call open, while poweredOff resolves it just as poweredOn does. After
  // a rejection, later states still reach the receiver without answering "initialize" again.
  const Case cases[] = {
      {{"poweredOn"}, {}, std::nullopt, true, {true}},
      {{"unknown", "poweredOn"}, {}, std::nullopt, true, {false, true}, false},
      {{"resetting"}, {}, std::nullopt, false, {false}, false},
      {{"unknown"}, {State::poweredOn}, std::nullopt, true, {false, true}, false},
      {{"unsupported"}, {}, "BLE unsupported", true, {false}},
      {{"unauthorized"}, {}, "BLE permission denied", true, {false}},
      {{"poweredOff"}, {}, std::nullopt, true, {false}},
      {{"poweredOn"}, {State::poweredOff, State::poweredOn}, std::nullopt, true, {true, false, true}},
      {{"unsupported"}, {State::poweredOn, State::unsupported}, "BLE unsupported", true, {false, true, false}},
      {{"poweredOn"}, {State::poweredOn, State::resetting, State::unauthorized}, std::nullopt, true, {true, false, false}, false},
      {{}, {}, std::nullopt, false, {}, false},
  };
  for (const auto& c : cases) {
    if (onBluez() && !c.onBluez) continue;
    std::string later;
    for (const auto state : c.later) later += std::string(" ") + platform::bluetooth::managerStateName(state);
    SCOPED_TRACE(::testing::PrintToString(c.startup) + " then" + later);
    useWorld(worldWithAdapter(c.startup));
    makePlugin();
    // The record belongs to the fixture and outlives one pass of the loop, so it is emptied to
    // compare this case's events alone.
    events.clear();
    auto initialize = call("initialize");
    // Both calls go in before the queue is settled, and the expected lists include the start-up
    // states: unknown followed by poweredOn gives false, true.
    auto start = call("startEnabledNotifications");
    settle();
    for (const auto& state : c.later) {
      world->setAdapterState(state);
      settle();
    }
    // A fatal check, since answers[0] is read next. The exact count also catches a second answer
    // set off by one of the later states.
    ASSERT_EQ(initialize->answers.size(), c.answered ? 1u : 0u);
    if (c.answered) {
      EXPECT_EQ(initialize->answers[0].ok, !c.rejection);
      if (c.rejection) {
        EXPECT_EQ(initialize->answers[0].message, *c.rejection);
      }
      // A rejection caused by the adapter's state has a message but no code, unlike the methods
      // that answer UNAVAILABLE.
      EXPECT_FALSE(initialize->answers[0].code);
    }
    EXPECT_TRUE(start->answers.at(0).ok);
    EXPECT_EQ(enabledValues(events), c.received);
  }
}

TEST_P(FrameTest, IsEnabledFollowsTheAdapterAndStopEndsTheEvents) {
  EXPECT_EQ(answerOf("initialize").ok, true);
  EXPECT_EQ(answerOf("isEnabled").data, (JsonObject{{"value", true}}));
  call("startEnabledNotifications");
  call("startEnabledNotifications");  // replaces the receiver: still one event per change
  world->setAdapterState(State::poweredOff);
  settle();
  EXPECT_EQ(answerOf("isEnabled").data, (JsonObject{{"value", false}}));
  EXPECT_TRUE(answerOf("stopEnabledNotifications").ok);
  world->setAdapterState(State::poweredOn);
  settle();
  // The receiver was started after "initialize" had been answered, and the current true was not
  // sent to it. The single false comes from poweredOff; the poweredOn after the stop adds nothing,
  // though isEnabled still follows it.
  EXPECT_EQ(enabledValues(events), std::vector<bool>{false});
  EXPECT_EQ(answerOf("isEnabled").data, (JsonObject{{"value", true}}));
}

TEST_P(FrameTest, ASecondInitializeReplacesTheManagerAndEndsTheWaitingCall) {
  if (onBluez()) GTEST_SKIP() << "BlueZ's adapter is never in the unknown state once BlueZ's objects are in: no call waits";
  useWorld(worldWithAdapter({"unknown"}));
  makePlugin();
  auto first = call("initialize");
  settle();
  // The unknown state decides nothing, so the call stays open until a decisive state arrives or
  // another "initialize" takes its place.
  EXPECT_TRUE(first->answers.empty());
  auto second = call("initialize");
  settle();
  ASSERT_EQ(first->answers.size(), 1u);
  EXPECT_FALSE(first->answers[0].ok);
  EXPECT_EQ(first->answers[0].message, "Replaced by a newer request of the same kind.");
  world->setAdapterState(State::poweredOn);
  settle();
  ASSERT_EQ(second->answers.size(), 1u);
  EXPECT_TRUE(second->answers[0].ok);
  // The late poweredOn settles the second call; the replaced one must keep its single answer.
  EXPECT_EQ(first->answers.size(), 1u);
}

TEST_P(FrameTest, DisplayStringsFromTheSettings) {
  const JsonObject defaults{{"noDeviceFound", "No device found"},
                            {"availableDevices", "Available devices"},
                            {"scanning", "Scanning..."},
                            {"cancel", "Cancel"}};
  struct Case {
    const char* settings;
    // The texts that end up different from the defaults; empty when the settings have no effect.
    std::map<std::string, std::string> changed;
  };
  // One value that is not text discards the whole object: with "scanning": 3 even the valid
  // "cancel" keeps its default. An unknown key is dropped by itself, so "Looking..." still counts
  // next to "other".
  const Case cases[] = {
      {"{}", {}},
      {R"({"displayStrings": {"cancel": "Stop"}})", {{"cancel", "Stop"}}},
      {R"({"displayStrings": {"cancel": "Stop", "scanning": 3}})", {}},
      {R"({"displayStrings": {"scanning": "Looking...", "other": "x"}})", {{"scanning", "Looking..."}}},
      {R"({"displayStrings": "Stop"})", {}},
  };
  for (const auto& c : cases) {
    makePlugin(*json::parseJson(c.settings)->asObject());
    auto expected = bluetooth::DisplayStrings{};
    // Starts from the full set of defaults and lays the changes over it. Whole maps are compared,
    // so a key such as "other" slipping in would fail too.
    for (std::size_t i = 0; i < defaults.size(); ++i) expected[defaults.keys()[i]] = *defaults.valueAt(i).asString();
    for (const auto& [key, text] : c.changed) expected[key] = text;
    EXPECT_EQ(plugin->getDisplayStrings(), expected) << c.settings;
  }
}

TEST_P(FrameTest, SetDisplayStringsNeedsNoInitializeAndChangesOnlyTheGivenTexts) {
  EXPECT_TRUE(answerOf("setDisplayStrings").ok);
  // Neither a number in place of a text nor a key the plugin does not know makes the call fail.
  EXPECT_TRUE(answerOf("setDisplayStrings", {{"cancel", "Stop"}, {"scanning", 4}, {"unknownKey", "x"}}).ok);
  // The plugin hands its texts to the manager at each requestDevice; the settings view is unchanged.
  EXPECT_EQ(plugin->getDisplayStrings().at("cancel"), "Cancel");
}

TEST_P(FrameTest, UnavailableMethodsAnswerAtOnceBeforeAndAfterInitialize) {
  const char* methods[] = {"requestEnable",     "enable",   "disable",          "isLocationEnabled",
                           "openLocationSettings", "openBluetoothSettings", "createBond", "isBonded",
                           "getBondedDevices", "requestConnectionPriority"};
  // The order matters: both passes use the same plugin, so the uninitialized one has to come
  // first.
  for (bool initialized : {false, true}) {
    if (initialized) answerOf("initialize");
    for (const char* method : methods) {
      auto channel = call(method);  // answered on the calling thread, before the main queue runs
      ASSERT_EQ(channel->answers.size(), 1u) << method;
      EXPECT_FALSE(channel->answers[0].ok);
      EXPECT_EQ(channel->answers[0].code, "UNAVAILABLE");
      EXPECT_EQ(channel->answers[0].message, std::string(method) + " is not available on iOS.");
    }
  }
}

TEST_P(FrameTest, EveryMethodThatNeedsTheCentralRejectsBeforeInitialize) {
  const char* methods[] = {"isEnabled", "startEnabledNotifications", "stopEnabledNotifications", "requestDevice",
                           "requestLEScan", "stopLEScan", "getDevices", "discoverServices", "getConnectedDevices",
                           "connect", "disconnect", "getServices", "getMtu", "readRssi", "read", "write",
                           "writeWithoutResponse", "readDescriptor", "writeDescriptor", "startNotifications",
                           "stopNotifications"};
  // One set of options for the whole list of methods, so that a rejection cannot be put down to a
  // missing deviceId, service or value.
  const JsonObject options{{"deviceId", "11111111-2222-3333-4444-555555555555"},
                           {"service", "181A"},
                           {"characteristic", "2A6E"},
                           {"descriptor", "2902"},
                           {"value", "00"},
                           {"deviceIds", json::JsonArray{}},
                           {"services", json::JsonArray{}}};
  for (const char* method : methods) {
    const auto answer = answerOf(method, options);
    EXPECT_FALSE(answer.ok) << method;
    EXPECT_EQ(answer.message, "Bluetooth LE not initialized.") << method;
    EXPECT_FALSE(answer.code) << method;
  }
  // The 21 methods above, the 10 unavailable ones, and initialize, setDisplayStrings and
  // openAppSettings add up to 34. Adding a plugin method changes this number.
  EXPECT_EQ(plugin->pluginMethods().size(), 34u);
}

TEST_P(FrameTest, OpenAppSettingsAsksTheApplication) {
  // No URL opener has been set here, so the call ends with a message instead of a value.
  EXPECT_EQ(answerOf("openAppSettings").message, "Cannot open app settings.");

  // Accepts any URL, keeps the one it was given and reports failure. The false passed to
  // completion must come back as "value" in the call's data, not as a rejection.
  class Opener : public platform::ui::URLOpener {
   public:
    bool canOpen(const platform::foundation::URL&) override { return true; }
    void open(const platform::foundation::URL& url, const platform::foundation::Dictionary&,
              std::function<void(bool)> completion) override {
      opened = url.absoluteString();
      completion(false);
    }
    std::string opened;
  };
  auto opener = std::make_shared<Opener>();
  platform::ui::Application::shared().setURLOpener(opener);
  const auto answer = answerOf("openAppSettings");
  // The application object is shared by the whole process, so the opener is taken out again before
  // other tests run.
  platform::ui::Application::shared().setURLOpener(nullptr);
  EXPECT_EQ(answer.data, (JsonObject{{"value", false}}));
  EXPECT_EQ(opener->opened, platform::ui::kOpenSettingsURLString);
}

TEST_P(FrameTest, TheLogLineBytes) {
  std::string text;
  host::HostLog::setSink([&](host::HostLog::Level, std::string_view part) { text.append(part); });
  bluetooth::log({"Resolve", "initialize", "BLE powered on"});
  EXPECT_EQ(text, "\xE2\x9A\xA1\xEF\xB8\x8F  BluetoothLe - Resolve initialize BLE powered on\n");
  // Counted in bytes, not characters: six escaped bytes, two spaces and the 13 bytes of
  // "BluetoothLe -" make 21.
  EXPECT_EQ(std::string(bluetooth::kLogPrefix).size(), 21u);
  text.clear();
  bluetooth::log({});
  // The line end follows the last part. With no parts there is nothing for it to follow, so the
  // text stops after the separator.
  EXPECT_EQ(text, std::string(bluetooth::kLogPrefix) + " ");
  text.clear();
  // The separator also stands between the prefix and the first part, hence the leading comma.
  bluetooth::log({"a", "b"}, ", ", "!");
  EXPECT_EQ(text, std::string(bluetooth::kLogPrefix) + ", a, b!");
}

TEST_P(FrameTest, AnAnswerForAKeyWithNoRequestLogsNothing) {
  answerOf("initialize");
  logLines.clear();
  world->setAdapterState(State::poweredOff);  // "initialize" is gone: only the scan stop is logged
  settle();
  EXPECT_EQ(logLines, std::vector<std::string>{std::string(bluetooth::kLogPrefix) + " Stop scanning."});
}

// Runs the suite once per backend; cases that BlueZ cannot produce are skipped inside the tests.
INSTANTIATE_TEST_SUITE_P(, FrameTest, ::testing::Values(Backend::simulated, Backend::bluez), backendName);

}  // namespace
}  // namespace tideway::testing
