// Scanning, the device chooser and scan results of the BluetoothLe plugin, end to end over the stdio
// bridge on the virtual clock, against the small worlds in tests/fixtures (what filters let through and
// what a result carries: ScanResultsTest, on each backend). In scan-world.json the four
// peripherals first advertise 0.1 s (HRM-1), 0.2 s (Beacon-7), 0.3 s (Thermo-2) and 0.4 s (a peripheral
// without a name) after a scan starts.
#include <gtest/gtest.h>

#include <fstream>

#include "json/JsonText.hpp"
#include "support/BridgeLines.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

using json::JsonObject;
using json::JsonValue;
using testing::messagesOfType;
using testing::resultFor;
using testing::Session;

// The identifiers that scan-world.json gives its four peripherals, as they appear in "deviceId".
const std::string kHrm = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const std::string kBeacon = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
const std::string kThermo = "6FA459EA-EE8A-3CA4-894E-DB77E160355E";
const std::string kNameless = "886313E1-3B8A-5372-9B90-0C9AEE199E5D";
const std::vector<std::string> kNobody{};

// Called like a function, it builds the input line for one plugin call from a call id, a method
// name and optional JSON options.
const testing::CallLines call{"BluetoothLe"};
std::string listen(const std::string& event) { return testing::listenLine("BluetoothLe", event); }
std::string advance(double seconds) { return testing::advanceLine(seconds); }
// Presses an action by its title. Presentations are numbered from 1 in the order they are shown,
// and the number must belong to one still on screen.
std::string tap(int presentation, const std::string& title) {
  return testing::simLine({{"op", "ui.tap"}, {"presentation", presentation}, {"action", title}});
}
// Chooses a list row by position, counted from 0 and without the cancel action: index 3 is the
// fourth device found.
std::string tapIndex(int presentation, int index) {
  return testing::simLine({{"op", "ui.tap"}, {"presentation", presentation}, {"index", index}});
}
std::string text(const JsonValue& value) { return json::toJsonText(value); }

// The "ui.*" reports, without "type".
std::vector<JsonObject> uiReports(const Session& session) {
  std::vector<JsonObject> reports;
  // Takes each report by value, because "type" is erased from it and the rest is moved into the
  // result.
  for (auto report : messagesOfType(session, "sim")) {
    // Finding "ui." at position 0 is a prefix test, so reports of other simulator operations are
    // left out.
    if (report.getString("op").value_or("").rfind("ui.", 0) != 0) continue;
    report.erase("type");
    reports.push_back(std::move(report));
  }
  return reports;
}

std::vector<JsonObject> scanResults(const Session& session) {
  std::vector<JsonObject> results;
  for (const auto& event : messagesOfType(session, "event")) {
    // An event without data still counts, as an empty object, so an incomplete result cannot go
    // unnoticed.
    if (event.getString("event") == "onScanResult") results.push_back(event.getObject("data").value_or(JsonObject{}));
  }
  return results;
}

std::vector<std::string> scannedIds(const Session& session) {
  std::vector<std::string> ids;
  for (const auto& result : scanResults(session)) {
    // A result without a device id yields "?", which keeps the list as long as the number of
    // results and makes a comparison fail visibly.
    ids.push_back(result.getObject("device").value_or(JsonObject{}).getString("deviceId").value_or("?"));
  }
  return ids;
}

// The call's rejection message; "(resolved)" or "(open)" otherwise.
std::string rejection(const Session& session, const std::string& id) {
  auto result = resultFor(session, id);
  if (!result) return "(open)";
  // getBool gives an optional, so the comparison with true holds only for a present, true "ok".
  // Anything else is read as a rejection, and a missing message becomes an empty text.
  if (result->getBool("ok") == true) return "(resolved)";
  return result->getObject("error").value_or(JsonObject{}).getString("message").value_or("");
}

// The counterpart of rejection(): gives the data as JSON text, or a marker in parentheses. An
// unexpected rejection carries its message along, so a failed comparison shows the cause.
std::string resolvedData(const Session& session, const std::string& id) {
  auto result = resultFor(session, id);
  if (!result) return "(open)";
  if (result->getBool("ok") != true) return "(rejected) " + rejection(session, id);
  return result->contains("data") ? text(*result->find("data")) : "(no data)";
}

class ScanTest : public ::testing::Test {
 protected:
  // A new directory for each test, though not for each session: a test that runs several sessions
  // reuses it.
  void SetUp() override { container_ = testing::makeTemporaryDirectory(); }

  // A session that starts with "initialize" (call "init") unless told otherwise.
  Session run(std::vector<std::string> input, const std::string& world = "scan-world.json",
              std::vector<std::string> extraArguments = {}, bool initialize = true) {
    // At debug: the plugin's trace is part of what these tests read.
    std::vector<std::string> arguments{"--container", container_, "--virtual-clock", "--log-level", "debug", "--world",
                                       std::string(TIDEWAY_FIXTURES) + "/" + world};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // Goes in front of the test's own lines, so that the plugin is initialized before any of them
    // is read.
    if (initialize) input.insert(input.begin(), call("init", "initialize"));
    auto session = testing::runSession(TIDEWAY_BINARY, arguments, input);
    // Checked for every session, so no test has to look at the exit status itself. On failure the
    // process's error output is printed.
    EXPECT_EQ(session.exitStatus, 0) << session.errorText;
    if (initialize) {
      EXPECT_EQ(resolvedData(session, "init"), "(no data)") << session.errorText;
    }
    return session;
  }

  std::string container_;
};

TEST_F(ScanTest, AlertChooserFillsWhileScanningAndAnswersWithTheChosenDevice) {
  // By 0.5 s all four peripherals have been found, the last at 0.4 s. The first tap chooses HRM-1
  // and closes the chooser; the second, a second later, finds nothing on screen and produces the
  // one error checked at the end.
  const auto session = run({call("1", "requestDevice"), advance(0.5), tap(1, "HRM-1"), advance(1), tap(1, "HRM-1")});
  const auto reports = uiReports(session);
  std::vector<std::string> lines;
  for (const auto& report : reports) lines.push_back(text(report));
  // One update per peripheral, in the order they were found. The list is compared whole, so an
  // extra update or a second dismissal would fail.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"op":"ui.presented","presentation":1,"kind":"alert","title":"Scanning...","actions":["Cancel"]})",
                       R"({"op":"ui.updated","presentation":1,"title":"Scanning...","actions":["Cancel","HRM-1"]})",
                       R"({"op":"ui.updated","presentation":1,"title":"Scanning...","actions":["Cancel","HRM-1","Beacon-7"]})",
                       R"({"op":"ui.updated","presentation":1,"title":"Scanning...","actions":["Cancel","HRM-1","Beacon-7","Thermo-2"]})",
                       R"({"op":"ui.updated","presentation":1,"title":"Scanning...","actions":["Cancel","HRM-1","Beacon-7","Thermo-2","Unknown"]})",
                       R"({"op":"ui.dismissed","presentation":1})",
                   }));
  EXPECT_EQ(resolvedData(session, "1"), R"({"deviceId":")" + kHrm + R"(","name":"HRM-1"})");
  EXPECT_NE(session.errorText.find("Selected device"), std::string::npos);
  EXPECT_NE(session.errorText.find("Stop scanning."), std::string::npos);
  const auto errors = messagesOfType(session, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].getString("message"), "presentation 1 is not on screen");
}

TEST_F(ScanTest, ListChooserShowsTheLatestDisplayStringsAndRowsInDiscoveryOrder) {
  // The texts are set before the chooser opens. The mode is written "LIST" here and "list" in
  // other tests; both give the sheet.
  const auto session = run({call("s", "setDisplayStrings", R"({"scanning":"Looking...","cancel":"Never mind"})"),
                            call("1", "requestDevice", R"({"displayMode":"LIST"})"), advance(0.5), tapIndex(1, 3)});
  const auto reports = uiReports(session);
  // Fatal, because the last but one report is read below: the update with all four rows comes just
  // before the dismissal.
  ASSERT_GE(reports.size(), 2u) << session.errorText;
  EXPECT_EQ(text(reports.front()),
            R"({"op":"ui.presented","presentation":1,"kind":"sheet","title":"Looking...","actions":["Never mind"],"rows":[],"detents":["medium"]})");
  EXPECT_EQ(text(reports[reports.size() - 2]),
            R"({"op":"ui.updated","presentation":1,"title":"Looking...","actions":["Never mind"],"rows":["HRM-1","Beacon-7","Thermo-2","Unknown"]})");
  EXPECT_EQ(text(reports.back()), R"({"op":"ui.dismissed","presentation":1})");
  // The peripheral without a name is listed as "Unknown" and answered without "name".
  EXPECT_EQ(resolvedData(session, "1"), R"({"deviceId":")" + kNameless + R"("})");
}

TEST_F(ScanTest, AChooserStaysOpenAfterItsThirtySecondScanUntilTheUserCancels) {
  struct Case {
    std::string displayMode;
    std::string world;
    std::string titleAfterTheScan;
  };
  for (const auto& c : std::vector<Case>{{"alert", "scan-world.json", "Available devices"},
                                         {"list", "scan-world.json", "Available devices"},
                                         {"alert", "empty-world.json", "No device found"},
                                         {"list", "empty-world.json", "No device found"}}) {
    SCOPED_TRACE(c.displayMode + " in " + c.world);
    // The two probes sit on either side of the 30 s mark: 29.9 s have passed at "before" and 30 s
    // at "after". A further 60 s then go by before the cancel, to show that the chooser does not
    // close by itself.
    const auto session = run({call("1", "requestDevice", R"({"displayMode":")" + c.displayMode + R"("})"), advance(29.9),
                              call("before", "isEnabled"), advance(0.1), call("after", "isEnabled"), advance(60),
                              tap(1, "Cancel")},
                             c.world);
    std::vector<std::string> timeline;  // titles shown, and the probes' answers, in order
    for (const auto& message : session.messages) {
      const auto* object = message.asObject();
      if (!object) continue;
      // A title is added only when it differs from the last entry. The updates that merely add a
      // device therefore collapse into one "Scanning...", and both worlds give timelines of the
      // same shape.
      if (auto title = object->getString("title"); title && (timeline.empty() || timeline.back() != *title)) {
        timeline.push_back(*title);
      }
      // Of the messages, the answers to calls are the ones with an "id", so this records where
      // each answer falls among the titles.
      if (auto id = object->getString("id")) timeline.push_back("answer " + *id);
    }
    // The new title must come between the two probes, which pins the end of the scan to the last
    // 0.1 s. The call's own answer comes last, after the cancel.
    EXPECT_EQ(timeline, (std::vector<std::string>{"answer init", "Scanning...", "answer before", c.titleAfterTheScan,
                                                  "answer after", "answer 1"}));
    EXPECT_EQ(uiReports(session).back().getString("op"), "ui.dismissed");
    EXPECT_EQ(rejection(session, "1"), "requestDevice cancelled.");
    EXPECT_NE(session.errorText.find("Cancelled request device."), std::string::npos);
  }
}

TEST_F(ScanTest, DisplayModeIsReadBeforeAnyScanStarts) {
  // "Sheet" is text but not a known mode, so the call is rejected. The number 5 is not text and
  // counts as not given, which leads to the alert. The rejected call used up no presentation
  // number, so the tap goes to presentation 1.
  const auto session = run({call("1", "requestDevice", R"({"displayMode":"Sheet"})"),
                            call("2", "requestDevice", R"({"displayMode":5})"), tap(1, "Cancel")});
  EXPECT_EQ(rejection(session, "1"), "Invalid displayMode 'Sheet'. Use 'alert' or 'list'.");
  const auto reports = uiReports(session);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().getString("kind"), "alert");
  EXPECT_EQ(rejection(session, "2"), "requestDevice cancelled.");
}

TEST_F(ScanTest, StopLEScanEndsAChooserScanButTheChooserStaysOpen) {
  // At 0.15 s HRM-1 (0.1 s) has been found and Beacon-7 (0.2 s) has not. The second that passes
  // after the stop must not add Beacon-7.
  const auto session = run({call("1", "requestDevice"), advance(0.15), call("2", "stopLEScan"), advance(1),
                            tap(1, "HRM-1")});
  EXPECT_EQ(resolvedData(session, "2"), "(no data)");
  std::vector<std::string> lines;
  for (const auto& report : uiReports(session)) lines.push_back(text(report));
  // Stopping changes the title as the 30 s limit would, and keeps the one action found so far.
  // That action can still be chosen and answers the call.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"op":"ui.presented","presentation":1,"kind":"alert","title":"Scanning...","actions":["Cancel"]})",
                       R"({"op":"ui.updated","presentation":1,"title":"Scanning...","actions":["Cancel","HRM-1"]})",
                       R"({"op":"ui.updated","presentation":1,"title":"Available devices","actions":["Cancel","HRM-1"]})",
                       R"({"op":"ui.dismissed","presentation":1})",
                   }));
  EXPECT_EQ(resolvedData(session, "1"), R"({"deviceId":")" + kHrm + R"(","name":"HRM-1"})");
}

// A chooser still open whose request a newer one took over (another scan, a new "initialize") closes,
// and its call ends.
TEST_F(ScanTest, AChooserWhoseRequestWasTakenOverCloses) {
  // Call 1's scan has run its 30 s when call 2 replaces it. Call 2 is still scanning when
  // "initialize" replaces it. Call 3 runs to its end on the new manager. Call 4 is scanning at
  // 0.15 s when call 5 asks for a scan, which stops the running one, fails itself and closes
  // chooser 4.
  const auto session = run({call("1", "requestDevice"), advance(30), call("2", "requestDevice", R"({"displayMode":"list"})"),
                            advance(0.5), call("again", "initialize"), call("3", "requestDevice"), advance(0.5),
                            tap(3, "HRM-1"), call("4", "requestDevice"), advance(0.15), call("5", "requestLEScan")});
  EXPECT_EQ(rejection(session, "1"), "Replaced by a newer request of the same kind.");
  EXPECT_EQ(rejection(session, "2"), "Replaced by a newer request of the same kind.");
  EXPECT_EQ(resolvedData(session, "3"), R"({"deviceId":")" + kHrm + R"(","name":"HRM-1"})");
  EXPECT_EQ(rejection(session, "4"), "Replaced by a newer request of the same kind.");
  EXPECT_EQ(rejection(session, "5"), "Already scanning. Stopping now.");
  std::vector<std::string> sequence;
  for (const auto& report : uiReports(session)) {
    // Updates are left out because their number depends on how many devices were found. What
    // matters here is that each chooser closes before the next one opens.
    if (report.getString("op") != "ui.updated") {
      sequence.push_back(report.getString("op").value_or("") + " " + std::to_string(*report.getInt("presentation")));
    }
  }
  EXPECT_EQ(sequence, (std::vector<std::string>{"ui.presented 1", "ui.dismissed 1", "ui.presented 2", "ui.dismissed 2",
                                                "ui.presented 3", "ui.dismissed 3", "ui.presented 4", "ui.dismissed 4"}));
}

TEST_F(ScanTest, WithoutAPresenterRequestDeviceIsRejectedWhenItsScanStops) {
  const std::string config = container_ + "/config.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the session reads it.
  std::ofstream(config) << R"({"ui":{"presenter":"none"}})";
  // Without a chooser the call still scans and stays open until the scan ends: call 1 through the
  // 30 s limit, with the probe at 29.9 s, and call 2 through stopLEScan.
  const auto session = run({call("1", "requestDevice"), advance(29.9), call("probe", "isEnabled"), advance(0.1),
                            tap(1, "Cancel"), call("2", "requestDevice", R"({"displayMode":"list"})"),
                            call("3", "stopLEScan")},
                           "scan-world.json", {"--config", config});
  EXPECT_TRUE(uiReports(session).empty());
  const std::string expected = "requestDevice needs a device chooser, but the host has no presenting view controller.";
  EXPECT_EQ(rejection(session, "1"), expected);
  EXPECT_EQ(rejection(session, "2"), expected);
  ASSERT_FALSE(messagesOfType(session, "error").empty());  // the tap found nothing to tap
  // The first answer came only when the scan stopped, after the probe.
  std::size_t probe = 0, answer = 0;
  // Notes the positions of the probe's answer and of call 1's answer in the output, to compare
  // their order.
  for (std::size_t i = 0; i < session.messages.size(); ++i) {
    if (auto* object = session.messages[i].asObject()) {
      if (object->getString("id") == "probe") probe = i;
      if (object->getString("id") == "1") answer = i;
    }
  }
  EXPECT_GT(answer, probe);
}

// Both kinds of scan read the same filter options, in the same order, and start nothing when one is unreadable.
TEST_F(ScanTest, BothScansRejectFilterOptionsTheyCannotReadBeforeScanning) {
  struct Case {
    std::string options;
    std::string rejection;
  };
  const std::string badServices = R"("services":["180D","xyz"])";
  const std::string badManufacturerData = R"("manufacturerData":[{"companyIdentifier":76,"dataPrefix":"zz"}])";
  const std::string badServiceData = R"("serviceData":[{"serviceUuid":"181A","mask":"0g"}])";
  // The last two rows combine broken options to show which is reported: services first, then
  // manufacturer data, then service data. The JSON lists them in the opposite order, so the result
  // cannot come from the order of the keys.
  const std::vector<Case> cases{
      {"{" + badServices + "}", "Invalid service UUID 'xyz'. Use 4, 8 or 36 hexadecimal digits."},
      {"{" + badManufacturerData + "}", "Invalid hexadecimal value: zz"},
      {"{" + badServiceData + "}", "Invalid hexadecimal value: 0g"},
      {"{" + badServiceData + "," + badManufacturerData + "," + badServices + "}",
       "Invalid service UUID 'xyz'. Use 4, 8 or 36 hexadecimal digits."},
      {"{" + badServiceData + "," + badManufacturerData + "}", "Invalid hexadecimal value: zz"},
  };
  for (const auto* method : {"requestDevice", "requestLEScan"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(method) + " " + c.options);
      // Listens before calling and then lets a full second pass, longer than the 0.4 s the last
      // peripheral needs. A scan started in spite of the rejection would therefore leave results.
      const auto session = run({listen("onScanResult"), call("1", method, c.options), advance(1)});
      EXPECT_EQ(rejection(session, "1"), c.rejection);
      EXPECT_TRUE(scannedIds(session).empty());
      EXPECT_TRUE(uiReports(session).empty());
    }
  }
}

TEST_F(ScanTest, AllowDuplicatesReportsEveryAdvertisement) {
  for (const bool duplicates : {false, true}) {
    SCOPED_TRACE(duplicates);
    const auto session = run({listen("onScanResult"),
                              call("1", "requestLEScan", std::string(R"({"name":"HRM-1","allowDuplicates":)") +
                                                             (duplicates ? "true" : "false") + "}"),
                              advance(1.05), call("2", "stopLEScan"), advance(1)});
    // HRM-1 is first heard at 0.1 s and ten times by 1.05 s; without duplicates the first time
    // alone counts. The stop comes at 1.05 s, clear of an advertisement at exactly 1 s, and the
    // second that follows must add nothing.
    EXPECT_EQ(scannedIds(session), std::vector<std::string>(duplicates ? 10 : 1, kHrm));
  }
}

TEST_F(ScanTest, AScanWhileScanningStopsTheRunningScanAndFails) {
  // Calls 1 and 2 arrive with no time between them, so the first scan is stopped at 0 s and call 2
  // starts none in its place. The second that passes then finds nothing. Call 3 can start again,
  // and call 4 stops it the same way.
  const auto session = run({listen("onScanResult"), call("1", "requestLEScan"), call("2", "requestLEScan"),
                            advance(1), call("3", "requestLEScan", R"({"name":"Beacon-7"})"),
                            call("4", "requestDevice"), advance(1)});
  EXPECT_EQ(resolvedData(session, "1"), "(no data)");
  EXPECT_EQ(rejection(session, "2"), "Already scanning. Stopping now.");
  EXPECT_EQ(resolvedData(session, "3"), "(no data)");
  EXPECT_EQ(rejection(session, "4"), "Already scanning. Stopping now.");
  // Call 4 fails before a chooser is shown, so there is nothing to dismiss either.
  EXPECT_TRUE(uiReports(session).empty());
  // The first scan ended before anything was found; the third kept its own filter and was stopped by
  // the fourth before its 0.2 s.
  EXPECT_EQ(scannedIds(session), kNobody);
}

TEST_F(ScanTest, ScanningNeedsInitialize) {
  // The false leaves out the "initialize" line that run() would otherwise put first.
  const auto session = run({call("1", "requestDevice"), call("2", "requestLEScan"), call("3", "stopLEScan")},
                           "scan-world.json", {}, false);
  for (const auto* id : {"1", "2", "3"}) EXPECT_EQ(rejection(session, id), "Bluetooth LE not initialized.") << id;
}

// One whole session as a web application would run it: find the heart-rate monitor by a filtered scan,
// connect, read, follow notifications, disconnect; a peripheral connected by then is not reported again.
TEST_F(ScanTest, AWholeSessionFromScanToDisconnect) {
  // A fragment without its braces, so that the service and characteristic can be appended for the
  // calls that need them.
  const std::string device = R"("deviceId":")" + kHrm + R"(")";
  // The event name carries the UUIDs in lower case, although the calls below give them as "180D"
  // and "2A37".
  const std::string notification = "notification|" + kHrm + "|180d|2a37";
  // The clock moves on after connect, read and disconnect, because their answers take time on the
  // virtual clock. The listener for the notifications is added before startNotifications, so that
  // the first value is not missed.
  const auto session = run({
      listen("onScanResult"),
      call("scan", "requestLEScan", R"({"services":["180D"]})"),
      advance(0.5),
      call("stop", "stopLEScan"),
      call("connect", "connect", "{" + device + "}"),
      advance(1),
      call("read", "read", "{" + device + R"(,"service":"180D","characteristic":"2A37"})"),
      advance(0.1),
      listen(notification),
      call("notify", "startNotifications", "{" + device + R"(,"service":"180D","characteristic":"2A37"})"),
      advance(2.05),
      call("again", "requestLEScan"),
      advance(0.5),
      call("stop2", "stopLEScan"),
      call("disconnect", "disconnect", "{" + device + "}"),
      advance(1),
  });
  EXPECT_EQ(resolvedData(session, "scan"), "(no data)");
  EXPECT_EQ(resolvedData(session, "connect"), "(no data)");
  EXPECT_EQ(resolvedData(session, "read"), R"({"value":"0048"})");
  EXPECT_EQ(resolvedData(session, "notify"), "(no data)");
  EXPECT_EQ(resolvedData(session, "disconnect"), "(no data)");
  std::vector<std::string> values;
  for (const auto& event : messagesOfType(session, "event")) {
    // The same session also records scan results, so events are picked by the full notification
    // name.
    if (event.getString("event") == notification) values.push_back(event.getObject("data")->getString("value").value_or(""));
  }
  // Two values arrive in the 2.05 s before the next scan. The read before them gave 0048 and is
  // not counted, since it came as the answer to a call.
  EXPECT_EQ(values, (std::vector<std::string>{"0050", "0052"}));
  // The first scan finds the monitor only; the second, while it is connected, everyone else.
  EXPECT_EQ(scannedIds(session), (std::vector<std::string>{kHrm, kBeacon, kThermo, kNameless}));
  // The monitor is missing from the second scan's results, but the log shows that the plugin knew
  // of it as a connected device.
  EXPECT_NE(session.errorText.find("found connected device HRM-1"), std::string::npos);
}

}  // namespace
}  // namespace tideway
