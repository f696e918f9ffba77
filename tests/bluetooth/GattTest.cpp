// Devices in this process, on each backend, against tests/fixtures/bluetooth/gatt.json: lookups, GATT
// requests and their answers, and links that end from either side. (Time-outs, link failures and what
// the stdio bridge carries: GattEndToEndTest, on the simulated radio.)
#include <gtest/gtest.h>

#include <algorithm>

#include "PluginFixture.hpp"
#include "json/JsonText.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;
using platform::bluetooth::UUID;
using platform::bluetooth::WriteType;

// These are the ids of the world file. The plugin may know a peripheral under another id,
// depending on the backend, so the tests put deviceId() of them into options and expected answers,
// and use them directly only to address the world.
const UUID kGood = *UUID::fromIdentifierString("A0000000-0000-4000-8000-000000000001");
const UUID kNeverLinks = *UUID::fromIdentifierString("A0000000-0000-4000-8000-000000000002");
// Stands for an id that getDevices does not find: asking for it gives an empty list, not a
// failure.
const UUID kStranger = *UUID::fromIdentifierString("A0000000-0000-4000-8000-000000000009");
const UUID kSystemConnected = *UUID::fromIdentifierString("A0000000-0000-4000-8000-00000000000A");
const UUID kService = *UUID::fromString("AAA0");
const UUID kLevel = *UUID::fromString("AAA1");

// The answer compactly: "ok", "ok {...}" or "fail: message".
std::string outcome(const host::CallAnswer& answer) {
  // Puts status, message and data into one string, so that a table of cases needs a single
  // comparison and a mismatch prints the complete answer.
  if (!answer.ok) return "fail: " + answer.message;
  return answer.data ? "ok " + json::toJsonText(json::JsonValue(*answer.data)) : "ok";
}

std::string lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class GattTest : public PluginFixture {
 protected:
  // Initialized, with Good and NeverLinks handed out.
  void SetUp() override {
    // The base class has already made a plugin in its own small world. The order from here on
    // matters: replace the world, take the device id from the new one, and only then initialize,
    // which is when the plugin starts to see it.
    PluginFixture::SetUp();
    useWorld(fixtureText("bluetooth/gatt.json"));
    good = deviceId(kGood);
    ASSERT_TRUE(answerOf("initialize").ok);
    // Hands both devices out, without which later calls could not name them. It also checks the
    // answer here, so a faulty set-up fails at once and the test body is not run.
    ASSERT_EQ(outcome(answerOf("getDevices", options(R"({"deviceIds":[")" + good + R"(",")" + deviceId(kNeverLinks) + R"("]})"))),
              R"(ok {"devices":[{"deviceId":")" + good + R"(","name":"Good"},{"deviceId":")" + deviceId(kNeverLinks) +
                  R"(","name":"NeverLinks"}]})");
  }

  // The text must be a JSON object; the result of parsing is dereferenced without a check.
  static JsonObject options(const std::string& text) { return *json::parseJson(text)->asObject(); }

  // The call's one answer once a tenth of a second has passed.
  std::string after(const std::string& method, const std::string& optionsText) {
    // Makes the call, moves the manual clock by 0.1 s and expects exactly one answer by then. A
    // call that is meant to wait longer, or may be answered twice, has to use call() and advance()
    // itself.
    auto channel = call(method, options(optionsText));
    advance(0.1);
    EXPECT_EQ(channel->answers.size(), 1u) << method << " " << optionsText;
    return channel->answers.empty() ? "(no answer)" : outcome(channel->answers.front());
  }

  std::string device(const UUID& peripheral, const std::string& more = "") const {
    return R"({"deviceId":")" + deviceId(peripheral) + "\"" + (more.empty() ? "" : "," + more) + "}";
  }
  std::string gatt(const std::string& characteristic, const std::string& more = "") const {
    return device(kGood, R"("service":"AAA0","characteristic":")" + characteristic + "\"" + (more.empty() ? "" : "," + more));
  }

  // Counts over everything received since the test began, so expected numbers grow: 1 after the
  // first disconnection, 2 after the second.
  std::size_t eventsNamed(const std::string& name) const {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& event) { return event.name == name; }));
  }

  std::string good;  // Good's device id
};

TEST_P(GattTest, LookupsWithoutScanning) {
  const std::string goodAnswer = R"({"deviceId":")" + good + R"(","name":"Good"})";
  // Entries that match nothing are dropped without failing the call: a text that is no UUID, an
  // unknown id, the short 180D. Duplicates are kept, so Good asked for in lower case and again as
  // it stands is listed twice, both times with the plugin's spelling of the id. Only a missing or
  // wrongly typed list is an error.
  const struct {
    const char* method;
    std::string options;
    std::string answer;
  } cases[] = {
      {"getDevices", R"({"deviceIds":["not a uuid"]})", R"(ok {"devices":[]})"},
      {"getDevices", R"({"deviceIds":["B0000000-0000-4000-8000-000000000001"]})", R"(ok {"devices":[]})"},
      {"getDevices", R"({"deviceIds":[")" + deviceId(kStranger) + "\"]}", R"(ok {"devices":[]})"},
      {"getDevices", R"({"deviceIds":[")" + lower(good) + R"(","180D",")" + good + "\"]}",
       R"(ok {"devices":[)" + goodAnswer + "," + goodAnswer + "]}"},
      {"getDevices", "{}", "fail: deviceIds must be provided"},
      {"getDevices", R"({"deviceIds":"x"})", "fail: deviceIds must be provided"},
      {"getConnectedDevices", R"({"services":["zz","180f"]})", R"(ok {"devices":[{"deviceId":")" + deviceId(kSystemConnected) + R"("}]})"},
      {"getConnectedDevices", R"({"services":["AAA0"]})", R"(ok {"devices":[]})"},
      {"getConnectedDevices", R"({"services":[]})", R"(ok {"devices":[]})"},
      {"getConnectedDevices", "{}", "fail: services must be provided"},
  };
  for (const auto& c : cases) EXPECT_EQ(after(c.method, c.options), c.answer) << c.method << " " << c.options;
  // A device the system connected is usable once handed out; one we connected is listed too.
  EXPECT_EQ(after("connect", device(kSystemConnected)), "ok");
  EXPECT_EQ(after("connect", device(kGood)), "ok");
  // The same question gave an empty list in the table above; what changed is that Good, which has
  // the service AAA0, is now connected.
  EXPECT_EQ(after("getConnectedDevices", R"({"services":["AAA0"]})"), R"(ok {"devices":[)" + goodAnswer + "]}");
}

TEST_P(GattTest, RequestsAndTheirAnswers) {
  // BlueZ's answers where the README says the application sees another: BlueZ's refusals read as the
  // backend's texts, and the RSSI is the latest one advertised (Good does not advertise).
  const std::string refused = "fail: The peripheral reported an error.";
  // The cases share one connection and run in order, and later ones depend on earlier ones: AAA1
  // reads 0102 until the write of 0A0b, then 0a0b, and ff after the write without response. Moving
  // or inserting a write changes the answers below it and the list of writes at the end.
  const struct {
    const char* method;
    std::string options;
    std::string answer;
    std::optional<std::string> answerOnBluez = std::nullopt;  // nothing: the same
    // BlueZ cannot be told that an attribute has no value: a read brings bytes, maybe none.
    bool onBluez = true;
  } cases[] = {
      {"read", gatt("AAA1"), R"(ok {"value":"0102"})"},
      {"read", device(kGood, R"("service":"0000AAA0-0000-1000-8000-00805F9B34FB","characteristic":"0000aaa1")"),
       R"(ok {"value":"0102"})"},
      {"read", gatt("AAA2"), "fail: Characteristic contains no value.", std::nullopt, false},
      {"read", gatt("AAA9"), "fail: Characteristic not found."},
      {"read", device(kGood, R"("service":"BBB0","characteristic":"AAA1")"), "fail: Characteristic not found."},
      {"read", gatt("AAA4"), "fail: Read refused", refused},
      {"read", gatt("AAA5"), "fail: Characteristic contains no value.", std::nullopt, false},
      {"write", gatt("AAA9", R"("value":"00")"), "fail: Characteristic not found."},
      {"write", gatt("AAA4", R"("value":"00")"), "fail: Write refused", refused},
      {"write", gatt("AAA1", R"("value":"abc")"), "fail: Input string must have an even length, not 3"},
      {"write", gatt("AAA1", R"("value":"zz")"), "fail: Invalid hexadecimal value: zz"},
      {"write", gatt("AAA1", R"("value":"0A0b")"), "ok"},
      {"read", gatt("AAA1"), R"(ok {"value":"0a0b"})"},
      {"writeWithoutResponse", gatt("AAA1", R"("value":"ff","timeout":0)"), "ok"},
      {"read", gatt("AAA1"), R"(ok {"value":"ff"})"},
      {"startNotifications", gatt("AAA9"), "fail: Characteristic not found."},
      {"startNotifications", gatt("AAA4"), "fail: Notify refused", refused},
      {"readDescriptor", gatt("AAA1", R"("descriptor":"2902")"), R"(ok {"value":"0000"})"},
      {"readDescriptor", gatt("AAA1", R"("descriptor":"2901")"), R"(ok {"value":"4c6576656c"})"},
      {"readDescriptor", gatt("AAA1", R"("descriptor":"2905")"), "fail: Descriptor contains no value.", std::nullopt, false},
      {"readDescriptor", gatt("AAA1", R"("descriptor":"2909")"), "fail: Descriptor not found."},
      {"readDescriptor", gatt("AAA1", R"("descriptor":"2906")"), "fail: Descriptor read refused", refused},
      {"writeDescriptor", gatt("AAA1", R"("descriptor":"2909","value":"01")"), "fail: Descriptor not found."},
      {"writeDescriptor", gatt("AAA1", R"("descriptor":"2906","value":"01")"), "fail: Descriptor write refused", refused},
      {"writeDescriptor", gatt("AAA1", R"("descriptor":"2901","value":"0g")"), "fail: Invalid hexadecimal value: 0g"},
      {"writeDescriptor", gatt("AAA1", R"("descriptor":"2901","value":"4869")"), "ok"},
      {"readDescriptor", gatt("AAA1", R"("descriptor":"2901")"), R"(ok {"value":"4869"})"},
      {"readRssi", device(kGood), R"(ok {"value":"-67"})", "fail: No signal strength has been reported for this peripheral."},
      {"getMtu", device(kGood), R"(ok {"value":100})"},
      {"discoverServices", device(kGood), "ok"},
  };
  ASSERT_EQ(after("connect", device(kGood)), "ok");
  for (const auto& c : cases) {
    // Left out entirely on BlueZ, as opposed to cases with a different answer there, which still
    // run.
    if (onBluez() && !c.onBluez) continue;
    // The second answer counts only on BlueZ and only where one is given; otherwise both backends
    // must agree.
    const std::string expected = onBluez() && c.answerOnBluez ? *c.answerOnBluez : c.answer;
    EXPECT_EQ(after(c.method, c.options), expected) << c.method << " " << c.options;
  }
  // Every accepted write reached the peripheral, in order.
  const std::vector<WrittenValue> written{
      {kGood, kService, kLevel, std::nullopt, {0x0a, 0x0b}, WriteType::withResponse},
      {kGood, kService, kLevel, std::nullopt, {0xff}, WriteType::withoutResponse},
      {kGood, kService, kLevel, *UUID::fromString("2901"), {0x48, 0x69}, WriteType::withResponse},
  };
  // The whole list is compared, so it also proves the opposite: writes that were refused, had bad
  // hexadecimal digits or named an unknown attribute left no trace. Only the three answered with
  // "ok" appear, with 0A0b stored as the bytes 0x0a and 0x0b.
  EXPECT_EQ(world->writes(), written);
}

TEST_P(GattTest, LinksEndFromEitherSideAndEachEndIsReported) {
  const std::string disconnected = "disconnected|" + good;
  ASSERT_EQ(after("connect", device(kGood)), "ok");
  world->dropLink(kGood);
  world->dropLink(kGood);  // no link: nothing happens
  // The drop is made by the world and not by a call, so there is no answer to wait for; the event
  // is counted once everything is quiet.
  settle();
  EXPECT_EQ(eventsNamed(disconnected), 1u);
  EXPECT_EQ(after("read", gatt("AAA1")), "fail: Not connected to device.");
  EXPECT_EQ(after("connect", device(kGood)), "ok");  // the reconnection registers the watch anew
  EXPECT_EQ(after("disconnect", device(kGood)), "ok");
  EXPECT_EQ(eventsNamed(disconnected), 2u);
  EXPECT_EQ(outcome(answerOf("disconnect", options(device(kGood)))), "ok");  // not connected: answered at once, no event
  EXPECT_EQ(eventsNamed(disconnected), 2u);

  // Uses call() because after() waits only 0.1 s and insists on a single answer, and this attempt
  // lasts 1 s and may be answered more than once.
  auto never = call("connect", options(device(kNeverLinks, R"("timeout":1000)")));  // the watch goes with it
  advance(2);
  // The device manager times the attempt out as well ("Connection timeout."); the runtime keeps the
  // first answer of a call.
  ASSERT_FALSE(never->answers.empty());
  EXPECT_EQ(outcome(never->answers[0]), "fail: Connection timeout");
  // The link never came up, so its failure is an answer to the call and not a disconnection.
  EXPECT_EQ(eventsNamed("disconnected|" + deviceId(kNeverLinks)), 0u);

  EXPECT_EQ(after("initialize", "{}"), "ok");
  EXPECT_EQ(after("connect", device(kGood)), "ok");
  // Losing the adapter ends the link too, which makes this the third event for Good after the drop
  // and the requested disconnect.
  world->setAdapterState(platform::bluetooth::ManagerState::poweredOff);
  settle();
  EXPECT_EQ(eventsNamed(disconnected), 3u);
  EXPECT_EQ(outcome(answerOf("read", options(gatt("AAA1")))), "fail: Not connected to device.");
}

INSTANTIATE_TEST_SUITE_P(, GattTest, ::testing::Values(Backend::simulated, Backend::bluez), backendName);

}  // namespace
}  // namespace tideway::testing
