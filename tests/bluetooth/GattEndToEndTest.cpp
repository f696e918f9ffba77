// Devices over the stdio bridge, on the virtual clock, against tests/fixtures/bluetooth/gatt.json:
// connecting, the order of the checks, failures and time-outs, notifications and disconnections.
// (Lookups and the answers to GATT requests: GattTest, in process on each backend.)
#include <gtest/gtest.h>

#include <algorithm>

#include "StdioScript.hpp"
#include "json/JsonText.hpp"

namespace tideway::testing {
namespace {

// These ids are pasted unescaped into JSON and compared as plain text in answers and event names,
// so the expected lines must repeat them in the same letter case.
const std::string kGood = "A0000000-0000-4000-8000-000000000001";
const std::string kNeverLinks = "A0000000-0000-4000-8000-000000000002";
const std::string kLinkFails = "A0000000-0000-4000-8000-000000000003";
const std::string kNoServices = "A0000000-0000-4000-8000-000000000004";
const std::string kBrokenServices = "A0000000-0000-4000-8000-000000000005";
const std::string kBrokenCharacteristics = "A0000000-0000-4000-8000-000000000006";
const std::string kSlowRadio = "A0000000-0000-4000-8000-000000000007";
const std::string kErrorRadio = "A0000000-0000-4000-8000-000000000008";
const std::string kStranger = "A0000000-0000-4000-8000-000000000009";
// Left out of prelude(), so that one case can name a device that was not handed out and see
// "Device not found."
const std::string kSystemConnected = "A0000000-0000-4000-8000-00000000000A";

// `more` holds raw JSON members without a leading comma: an id X with "timeout":10 gives
// {"deviceId":"X","timeout":10}. Nothing is escaped, which also lets the cases pass values of the
// wrong type.
std::string device(const std::string& id, const std::string& more = "") {
  return R"({"deviceId":")" + id + "\"" + (more.empty() ? "" : "," + more) + "}";
}

// Builds on device(): the service is fixed to AAA0, and `more` follows the characteristic, so it
// can add a descriptor, a value or a time-out.
std::string gatt(const std::string& id, const std::string& characteristic, const std::string& more = "") {
  return device(id, R"("service":"AAA0","characteristic":")" + characteristic + "\"" + (more.empty() ? "" : "," + more));
}

// Initialized, with every device of the world (but the system-connected one) handed out.
Script prelude() {
  Script script;
  script.call("init", "initialize");
  // A call naming a device that was not handed out fails before its connection is even looked at,
  // so every script that goes on to use these devices starts with this lookup.
  script.call("known", "getDevices",
              R"({"deviceIds":[")" + kGood + "\",\"" + kNeverLinks + "\",\"" + kLinkFails + "\",\"" + kNoServices +
                  "\",\"" + kBrokenServices + "\",\"" + kBrokenCharacteristics + "\",\"" + kSlowRadio + "\",\"" +
                  kErrorRadio + "\"]}");
  return script;
}

// Nothing here checks that the connect succeeded. The answer to "link" stays in the transcript, so
// cases that compare whole transcripts start with "link ok". For a device whose discovery finds
// nothing, the link is up after 0.1 s while "link" itself is still unanswered, which the explicit
// discovery case relies on.
Script connected(const std::string& id) {
  Script script = prelude();
  script.call("link", "connect", device(id)).advance(0.1);
  return script;
}

// Plays the script in a session of its own against the GATT world and returns the transcript
// without the prelude's two answers. Tests that need those answers, or the session's JSON results,
// call script.run() themselves.
std::vector<std::string> run(const Script& script) {
  const auto session = script.run({"--world", TIDEWAY_FIXTURES "/bluetooth/gatt.json"});
  // A request that fails inside the script must not end the session with an error; even the
  // unknown peripheral dropped further down leaves the exit status at 0.
  EXPECT_EQ(session.exitStatus, 0) << session.errorText;
  auto lines = transcript(session);
  // The set-up answers are checked once, below; the cases read what follows them.
  std::erase_if(lines, [](const std::string& line) { return line.rfind("init ", 0) == 0 || line.rfind("known ", 0) == 0; });
  return lines;
}

// The answer line of call `id` (empty when none came); fails when it came more than once.
std::string answerOf(const std::vector<std::string>& lines, const std::string& id) {
  std::string found;
  for (const auto& line : lines) {
    // The space belongs to the prefix: without it, looking for "t1" would also match the answers
    // of "t10" to "t18".
    if (line.rfind(id + " ", 0) != 0) continue;
    // Not fatal: the first answer is kept and returned, so the caller's comparison still says
    // something useful after a duplicate.
    EXPECT_TRUE(found.empty()) << "second answer for " << id << ": " << line;
    if (found.empty()) found = line;
  }
  return found;
}

TEST(GattEndToEnd, TheSetUpHandsOutTheKnownDevices) {
  Script script;
  // Goes round run(), which would strip the very lines this test is about.
  script.call("init", "initialize").call("known", "getDevices", R"({"deviceIds":[")" + kGood + "\",\"" + kNeverLinks + "\"]}");
  const auto lines = transcript(script.run({"--world", TIDEWAY_FIXTURES "/bluetooth/gatt.json"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"init ok", "known ok {\"devices\":[{\"deviceId\":\"" + kGood +
                                                            "\",\"name\":\"Good\"},{\"deviceId\":\"" + kNeverLinks +
                                                            "\",\"name\":\"NeverLinks\"}]}"}));
}

// Each case breaks one check and often leaves out what later checks need as well, so its message
// proves which check comes first. The order seen here is device id, device handed out, connection,
// service, characteristic, descriptor, value.
TEST(GattEndToEnd, ChecksRunInOrderAndTheFirstFailureEndsTheCall) {
  struct Case {
    const char* method;
    std::string options;
    const char* message;
  };
  // An options object that passes the device checks, since Good is connected, and then stops at
  // the missing service.
  const std::string noServiceYet = device(kGood);
  // Members of the wrong type count as absent: deviceId 5, service 180 and value 1 get the same
  // messages as if they were left out. The write to AAA9, which the peripheral does not have,
  // still reports the missing value, so the options are checked before the characteristic is
  // looked up.
  const Case cases[] = {
      {"connect", "{}", "deviceId required."},
      {"read", R"({"deviceId":5})", "deviceId required."},
      {"read", device(kSystemConnected), "Device not found. Call 'requestDevice', 'requestLEScan' or 'getDevices' first."},
      {"read", device(kNeverLinks), "Not connected to device."},
      {"getServices", device(kNeverLinks), "Not connected to device."},
      {"getMtu", device(kNeverLinks), "Not connected to device."},
      {"readRssi", device(kNeverLinks), "Not connected to device."},
      {"discoverServices", device(kNeverLinks), "Not connected to device."},
      {"write", device(kNeverLinks, R"("service":"AAA0")"), "Not connected to device."},
      {"read", noServiceYet, "Service UUID required."},
      {"read", device(kGood, R"("service":180)"), "Service UUID required."},
      {"read", device(kGood, R"("service":"AAA0")"), "Characteristic UUID required."},
      {"read", device(kGood, R"("service":"xyz","characteristic":"AAA1")"),
       "Invalid service UUID 'xyz'. Use 4, 8 or 36 hexadecimal digits."},
      {"read", device(kGood, R"("service":"AAA0","characteristic":"AAA")"),
       "Invalid characteristic UUID 'AAA'. Use 4, 8 or 36 hexadecimal digits."},
      {"readDescriptor", gatt(kGood, "AAA1"), "Descriptor UUID required."},
      {"write", gatt(kGood, "AAA1"), "value must be provided"},
      {"write", gatt(kGood, "AAA9"), "value must be provided"},
      {"writeWithoutResponse", gatt(kGood, "AAA1", R"("value":1)"), "value must be provided"},
      {"writeDescriptor", gatt(kGood, "AAA1", R"("descriptor":"2902")"), "value must be provided"},
  };
  // Only Good gets a link. NeverLinks is merely handed out, so its calls pass the lookup and fail
  // at the connection check.
  Script script = connected(kGood);
  // The ids t0, t1 and so on tie each answer to its case by index. No clock step follows these
  // calls, because a failed check needs no radio time.
  for (std::size_t i = 0; i < std::size(cases); ++i) script.call("t" + std::to_string(i), cases[i].method, cases[i].options);
  const auto lines = run(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "t" + std::to_string(i);
    EXPECT_EQ(answerOf(lines, id), id + " fail: " + cases[i].message) << cases[i].method << " " << cases[i].options;
  }
}

TEST(GattEndToEnd, LinkFailures) {
  // Each pair is the device to connect to and the text expected after the call's id.
  const std::pair<std::string, std::string> cases[] = {
      {kLinkFails, "fail: Peer refused the link"},
      {kBrokenServices, "fail: Service discovery failed: Database corrupt"},
      {kSlowRadio, "ok"},  // a service without characteristics completes discovery
  };
  Script script = prelude();
  // The three attempts run side by side. They concern different devices, so none replaces another,
  // unlike two connects to the same device.
  for (std::size_t i = 0; i < std::size(cases); ++i) script.call("t" + std::to_string(i), "connect", device(cases[i].first));
  script.advance(0.1);
  // Asked before the connect on purpose: the device is handed out but has no link yet, so the
  // connection check answers and not the radio.
  script.call("rssi", "readRssi", device(kErrorRadio));
  // The answer to "late" is not compared. That the link came up shows in "rssi2" and "bye", which
  // get past the connection check and report the radio's own errors.
  script.call("late", "connect", device(kErrorRadio)).advance(0.1);
  script.call("rssi2", "readRssi", device(kErrorRadio)).advance(0.1);
  script.call("bye", "disconnect", device(kErrorRadio)).advance(0.1);
  const auto lines = run(script);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answerOf(lines, "t" + std::to_string(i)), "t" + std::to_string(i) + " " + cases[i].second) << cases[i].first;
  }
  EXPECT_EQ(answerOf(lines, "rssi"), "rssi fail: Not connected to device.");
  EXPECT_EQ(answerOf(lines, "rssi2"), "rssi2 fail: RSSI unavailable");
  EXPECT_EQ(answerOf(lines, "bye"), "bye fail: Link teardown failed");
}

TEST(GattEndToEnd, ConnectingWithAndWithoutDescriptorDiscovery) {
  for (bool skip : {false, true}) {
    Script script = prelude();
    // The run that keeps descriptor discovery passes the string "yes" instead of leaving the
    // option out, which shows that only a boolean true switches discovery off.
    script.call("c", "connect", device(kGood, skip ? R"("skipDescriptorDiscovery":true)" : R"("skipDescriptorDiscovery":"yes")"));
    // The link comes up at 20 ms. "early" is asked at 19 ms and the clock then stops at 21 ms, so
    // the connect has to be answered inside those last 2 ms.
    script.advance(0.019).call("early", "isEnabled").advance(0.002);
    script.call("s", "getServices", device(kGood));
    const auto session = script.run({"--world", TIDEWAY_FIXTURES "/bluetooth/gatt.json"});
    const auto lines = transcript(session);
    // The call ends when discovery has finished, just after the link came up at 20 ms.
    const auto early = std::find(lines.begin(), lines.end(), "early ok {\"value\":true}");
    const auto done = std::find(lines.begin(), lines.end(), "c ok");
    // Fatal, because the order check below means little without an answer. If "early" were the
    // missing one, it would equal end() and the comparison would fail by itself.
    ASSERT_NE(done, lines.end()) << session.errorText;
    EXPECT_LT(early, done);

    const auto services = resultFor(session, "s")->getObject("data")->getArray("services");
    ASSERT_TRUE(services);
    ASSERT_EQ(services->size(), 2u);
    const auto& first = *(*services)[0].asObject();
    EXPECT_EQ(first.getString("uuid"), "0000aaa0-0000-1000-8000-00805f9b34fb");
    const auto characteristics = first.getArray("characteristics");
    ASSERT_EQ(characteristics->size(), 7u);
    const auto& aaa1 = *(*characteristics)[0].asObject();
    EXPECT_EQ(aaa1.getString("uuid"), "0000aaa1-0000-1000-8000-00805f9b34fb");
    // Compared as text, so all ten flags, their names and their order are fixed at once.
    EXPECT_EQ(json::toJsonText(*aaa1.getObject("properties")),
              R"({"broadcast":false,"read":true,"writeWithoutResponse":true,"write":true,"notify":true,"indicate":false,)"
              R"("authenticatedSignedWrites":false,"extendedProperties":false,"notifyEncryptionRequired":false,)"
              R"("indicateEncryptionRequired":false})");
    // Skipping discovery leaves an empty array in the answer and not a missing member; a caller
    // can iterate over it either way.
    EXPECT_EQ(aaa1.getArray("descriptors")->size(), skip ? 0u : 5u);
    if (!skip) {
      EXPECT_EQ(json::toJsonText((*aaa1.getArray("descriptors"))[0]), R"({"uuid":"00002902-0000-1000-8000-00805f9b34fb"})");
    }
    // The fifth characteristic has every property set, so a flag that gets lost on its way to the
    // answer shows here, where AAA1 with its mixture of values could hide it.
    const auto& aaa5 = *(*characteristics)[4].asObject();
    for (const auto* key : {"broadcast", "read", "writeWithoutResponse", "write", "notify", "indicate",
                            "authenticatedSignedWrites", "extendedProperties", "notifyEncryptionRequired",
                            "indicateEncryptionRequired"}) {
      EXPECT_EQ(aaa5.getObject("properties")->getBool(key), true) << key;
    }
  }
}

// Each case is pinned from both sides: no answer up to 1 ms before the time-out, and the failure
// no later than 1 ms after it. With "timeout":2500 the marker is asked at 2.499 s and the clock
// stops at 2.501 s.
TEST(GattEndToEnd, EveryTimeOutRunsOutOnTheVirtualClock) {
  struct Case {
    const char* what;
    std::string connectFirst;  // empty: nothing connected before the call
    const char* method;
    std::string options;
    // Virtual seconds from the call to its failure, whereas the timeout option is in milliseconds:
    // 20000 there is 20 here. Cases without the option show the defaults, 10 s for connecting and
    // 5 s for the other requests listed without one.
    double seconds;
    const char* message;
  };
  const Case cases[] = {
      {"link never comes up", "", "connect", device(kNeverLinks), 10, "Connection timeout"},
      {"link never comes up, 20 s", "", "connect", device(kNeverLinks, R"("timeout":20000)"), 20, "Connection timeout"},
      {"discovery finds no services", "", "connect", device(kNoServices), 10, "Connection timeout"},
      {"characteristic discovery fails", "", "connect", device(kBrokenCharacteristics), 10, "Connection timeout"},
      {"link slower than the time-out", "", "connect", device(kGood, R"("timeout":10)"), 0.01, "Connection timeout"},
      {"explicit discovery", kNoServices, "discoverServices", device(kNoServices, R"("timeout":1000)"), 1,
       "Service discovery timeout."},
      {"read", kGood, "read", gatt(kGood, "AAA3"), 5, "Read timeout."},
      {"read, 0 ms", kGood, "read", gatt(kGood, "AAA3", R"("timeout":0)"), 0, "Read timeout."},
      {"read, negative", kGood, "read", gatt(kGood, "AAA3", R"("timeout":-5)"), 0, "Read timeout."},
      {"write", kGood, "write", gatt(kGood, "AAA3", R"("value":"01")"), 5, "Write timeout."},
      {"read descriptor", kGood, "readDescriptor", gatt(kGood, "AAA1", R"("descriptor":"2904","timeout":2500)"), 2.5,
       "Read descriptor timeout."},
      {"write descriptor", kGood, "writeDescriptor", gatt(kGood, "AAA1", R"("descriptor":"2904","value":"00")"), 5,
       "Write descriptor timeout."},
      {"notifications", kGood, "startNotifications", gatt(kGood, "AAA3"), 5, "Set notifications timeout."},
      {"stop notifications", kGood, "stopNotifications", gatt(kGood, "AAA3"), 5, "Set notifications timeout."},
      {"rssi", kSlowRadio, "readRssi", device(kSlowRadio), 5, "Reading RSSI timeout."},
      {"disconnect", kSlowRadio, "disconnect", device(kSlowRadio), 5, "Disconnection timeout."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The time spent connecting, 0.1 s, lies before the call under test and so does not count
    // towards its time-out.
    Script script = c.connectFirst.empty() ? prelude() : connected(c.connectFirst);
    script.call("t", c.method, c.options);
    // For the 10 ms connect this steps 9 ms, and the script ends at 11 ms, well before Good's link
    // would come up at 20 ms.
    if (c.seconds > 0) script.advance(c.seconds - 0.001);
    // "mark" is answered at once and serves as a time stamp in the transcript: a line before it
    // came earlier than the time-out, a line after it did not.
    script.call("mark", "isEnabled").advance(c.seconds > 0 ? 0.002 : 0);
    const auto lines = run(script);
    const auto mark = std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.rfind("mark ", 0) == 0; });
    const auto answer = std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.rfind("t ", 0) == 0; });
    if (c.seconds > 0) {
      // This also holds when "t" was never answered, as `answer` is then end(). The message
      // comparison below catches that case, since answerOf() returns an empty text.
      EXPECT_LT(mark, answer) << "answered before its time";
    } else {
      EXPECT_LT(answer, mark) << "a time-out of 0 or less runs out at once";
    }
    EXPECT_EQ(answerOf(lines, "t"), std::string("t fail: ") + c.message);
  }
}

// Both reads address the same characteristic of the same device. The newer request takes the slot,
// the older one fails, and the value that arrives is delivered once, to the newer.
TEST(GattEndToEnd, TwoReadsInFlight) {
  Script script = connected(kGood);
  script.call("r1", "read", gatt(kGood, "AAA7")).call("r2", "read", gatt(kGood, "AAA7")).advance(1);
  const auto lines = run(script);
  EXPECT_EQ(answerOf(lines, "r1"), "r1 fail: Replaced by a newer request of the same kind.");
  EXPECT_EQ(answerOf(lines, "r2"), "r2 ok {\"value\":\"77\"}");
}

TEST(GattEndToEnd, NotificationsBeforeAndAfterStop) {
  // The UUIDs in the event name are in lower case and as long as startNotifications was given
  // them, while the device id keeps its capitals. That is why AAA1, started with 36 digits, and
  // aaa6, started with 4, are listened for in different forms.
  const std::string event = "notification|" + kGood + "|0000aaa0-0000-1000-8000-00805f9b34fb|0000aaa1-0000-1000-8000-00805f9b34fb";
  const std::string upper = device(kGood, R"("service":"0000AAA0-0000-1000-8000-00805F9B34FB","characteristic":"0000AAA1-0000-1000-8000-00805F9B34FB")");
  Script script = connected(kGood);
  script.listen(event).listen("notification|" + kGood + "|aaa0|aaa6");
  // Within these 2.5 s the peripheral notifies twice, with 10 and then 11.
  script.call("start", "startNotifications", upper).advance(2.5);
  // A value that is read also reaches the notification receiver, so this one call yields an answer
  // and an event.
  script.call("read", "read", gatt(kGood, "AAA1"));
  script.sim(R"("op":"ble.notify","peripheral":")" + kGood + R"(","service":"AAA0","characteristic":"AAA1","value":"abcd")");
  script.call("stop", "stopNotifications", upper).advance(3);
  // Notifications are off by now, so this brings no event of its own. It does change the stored
  // value, which the next read returns and passes on to the receiver that is still registered.
  script.sim(R"("op":"ble.notify","peripheral":")" + kGood + R"(","service":"AAA0","characteristic":"AAA1","value":"beef")");
  script.call("after", "read", gatt(kGood, "AAA1"));
  script.call("start6", "startNotifications", gatt(kGood, "aaa6")).call("read6", "read", gatt(kGood, "AAA6"));
  const auto lines = run(script);
  const std::string e = "event " + event + " ";
  // The whole transcript is compared, so an event too many, for example during the 3 s after the
  // stop, fails the test just like a missing one.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "link ok", "start ok", e + R"({"value":"10"})", e + R"({"value":"11"})",
                       "read ok {\"value\":\"11\"}", e + R"({"value":"11"})",  // the read first, then the receiver
                       e + R"({"value":"abcd"})", "stop ok",
                       "after ok {\"value\":\"beef\"}", e + R"({"value":"beef"})",  // the receiver stays after stop
                       "start6 ok", "read6 ok {\"value\":\"66\"}",
                       "event notification|" + kGood + R"(|aaa0|aaa6 {"value":"66"})",
                   }));
}

TEST(GattEndToEnd, DisconnectionsAndTheDisconnectedEvent) {
  const std::string event = "disconnected|" + kGood;
  Script script = connected(kGood);
  // The listener for NeverLinks is there to stay silent: its attempt times out without ever having
  // had a link, so no disconnected event may appear.
  script.listen(event).listen("disconnected|" + kNeverLinks);
  // Two drops but one event: the second finds no link to end.
  script.sim(R"("op":"ble.drop","peripheral":")" + kGood + "\"").sim(R"("op":"ble.drop","peripheral":")" + kGood + "\"");
  script.call("gone", "read", gatt(kGood, "AAA1"));
  script.call("again", "connect", device(kGood)).advance(0.1);  // the reconnection registers the watch anew
  script.call("bye", "disconnect", device(kGood)).advance(0.1);
  script.call("idle", "disconnect", device(kGood));  // not connected: answered at once, no event
  script.call("never", "connect", device(kNeverLinks, R"("timeout":1000)")).advance(2);  // the watch goes with it
  // Good is not looked up again after the second initialize, yet it can be connected: devices
  // handed out before stay known.
  script.call("reinit", "initialize").call("still", "connect", device(kGood)).advance(0.1);
  // Switching the adapter off ends the link and is reported like any other disconnection, before
  // the read that follows is refused.
  script.sim(R"("op":"ble.adapter","state":"poweredOff")").call("off", "read", gatt(kGood, "AAA1"));
  script.sim(R"("op":"ble.drop","peripheral":"B0000000-0000-4000-8000-000000000001")");
  const auto lines = run(script);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "link ok", "event " + event, "gone fail: Not connected to device.", "again ok",
                       "event " + event, "bye ok", "idle ok", "never fail: Connection timeout", "reinit ok", "still ok",
                       "event " + event, "off fail: Not connected to device.",
                       "error ble.drop: no peripheral \"B0000000-0000-4000-8000-000000000001\" in the world",
                   }));
}

// A newer connect to the same device ends the older one at once and brings its own time-out: c2
// fails after its 2 s, not after the 10 s that c1 started with. When the link does come up, only
// the newer call is told.
TEST(GattEndToEnd, ASecondConnectTakesOverTheFirst) {
  Script script = prelude();
  script.call("c1", "connect", device(kNeverLinks)).call("c2", "connect", device(kNeverLinks, R"("timeout":2000)"));
  script.advance(2.5);
  script.call("g1", "connect", device(kGood)).call("g2", "connect", device(kGood)).advance(0.1);
  const auto lines = run(script);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "c1 fail: Replaced by a newer request of the same kind.", "c2 fail: Connection timeout",
                       "g1 fail: Replaced by a newer request of the same kind.", "g2 ok"}));
}

}  // namespace
}  // namespace tideway::testing
