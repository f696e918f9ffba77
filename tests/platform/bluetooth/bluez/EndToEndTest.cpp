// `tideway run --stdio` with "backend": "bluez", against BlueZ's mock on a private system bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <fstream>

#include "support/MockBluez.hpp"
#include "json/JsonText.hpp"
#include "platform/bluetooth/bluez/DeviceIdentifier.hpp"
#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

namespace dbus = platform::dbus;

// The config file and the device id below both use this id. If they differed, the calls would name
// a device the process does not know.
constexpr const char* kAppId = "org.tideway.e2e";
constexpr const char* kAddress = "C0:FF:EE:00:00:01";

// Calls the mock and waits for its answer (the world is set up before Tideway starts).
dbus::Reply callMock(dbus::Connection& bus, const std::string& method, GVariant* arguments,
                     const std::string& interface = "org.bluez.Mock") {
  // The test's thread blocks on the future, so the reply is delivered on a queue of its own.
  auto queue = platform::dispatch::DispatchQueue::makeSerial("e2e-mock");
  std::promise<dbus::Reply> answer;
  bus.call({"org.bluez", "/", interface, method, arguments}, std::chrono::seconds(5), queue,
           [&answer](dbus::Reply reply) { answer.set_value(std::move(reply)); });
  return answer.get_future().get();
}

// The Add methods answer with the path of the new object, which the next call takes as its parent.
std::string pathOf(const dbus::Reply& reply) { return reply.body.child(0).string().value_or(""); }

GVariant* parsed(const char* text) { return g_variant_parse(nullptr, text, nullptr, nullptr, nullptr); }

// Builds the world, runs the real program once on a prepared list of JSON lines, then checks its
// answers and events. The test and the program share the mock's bus, so the objects added here are
// what the program finds.
TEST(BluezEndToEnd, ARunOverStdioUsesTheMachinesBlueZ) {
  MockBluez world;
  ASSERT_EQ(world.failure(), "");
  std::string error;
  auto bus = dbus::Connection::open(dbus::Bus::system, error);
  ASSERT_TRUE(bus) << error;
  // This call goes to python-dbusmock's own interface, because the org.bluez.Mock methods used
  // from here on come with the template it loads.
  ASSERT_TRUE(callMock(*bus, "AddTemplate", g_variant_new("(s@a{sv})", MockBluez::gattTemplate().c_str(), parsed("@a{sv} {}")),
                       "org.freedesktop.DBus.Mock")
                  .ok());
  callMock(*bus, "AddAdapter", g_variant_new("(ss)", "hci0", "tideway-test"));
  const auto device = pathOf(callMock(*bus, "AddLEDevice",
                                      g_variant_new("(ss@a{sv})", "hci0", kAddress,
                                                    parsed("{'Name': <'Thermo'>, 'RSSI': <int16 -50>}"))));
  const auto service = pathOf(callMock(*bus, "AddGattService",
                                       g_variant_new("(oqs)", device.c_str(), guint16{0x0a}, "0000181a-0000-1000-8000-00805f9b34fb")));
  // The starting value 0a 01 is what call 5 reads, and the three flags allow its read, write and
  // notification calls.
  const auto temperature = pathOf(callMock(
      *bus, "AddGattCharacteristic",
      g_variant_new("(oqs@as@ay@a{sv})", service.c_str(), guint16{0x0b}, "00002a6e-0000-1000-8000-00805f9b34fb",
                    parsed("['read', 'write', 'notify']"), parsed("[byte 0x0a, 0x01]"), parsed("@a{sv} {}"))));
  // A write to the temperature comes back as its notification.
  callMock(*bus, "SetBehaviour", g_variant_new("(o@a{sv})", temperature.c_str(),
                                               g_variant_new_parsed("{'notifyOnWrite': <%o>}", temperature.c_str())));

  const std::string folder = makeTemporaryDirectory("tideway-bluez-e2e");
  const std::string config = folder + "/tideway.json";
  std::ofstream(config) << R"({"appId": ")" << kAppId << R"(", "bluetooth": {"backend": "bluez"}})";
  // The input is complete before the program starts, so the id cannot be taken from a scan result.
  // It is worked out beforehand from the same three values.
  const std::string id = platform::bluetooth::bluez::deviceIdentifier(kAppId, "00:01:02:03:04:05", kAddress).uuidString();
  // These two are pieces of JSON without braces, to be placed inside "options":{...}. gatt begins
  // with the device piece, so a GATT call needs nothing else but its value.
  const std::string device_ = R"("deviceId":")" + id + "\"";
  const std::string gatt = device_ + R"(,"service":"181A","characteristic":"2A6E")";
  // The listen lines come first so that no event is missed. Calls name the UUIDs as 181A and 2A6E,
  // while the event's name has them in lower case.
  const std::vector<std::string> input = {
      R"({"type":"listen","plugin":"BluetoothLe","event":"onScanResult"})",
      R"({"type":"listen","plugin":"BluetoothLe","event":"notification|)" + id + R"(|181a|2a6e"})",
      R"({"type":"listen","plugin":"BluetoothLe","event":"disconnected|)" + id + R"("})",
      R"({"type":"call","id":"1","plugin":"BluetoothLe","method":"initialize","options":{}})",
      R"({"type":"call","id":"2","plugin":"BluetoothLe","method":"requestLEScan","options":{}})",
      R"({"type":"call","id":"3","plugin":"BluetoothLe","method":"stopLEScan","options":{}})",
      R"({"type":"call","id":"4","plugin":"BluetoothLe","method":"connect","options":{)" + device_ + "}}",
      R"({"type":"call","id":"5","plugin":"BluetoothLe","method":"read","options":{)" + gatt + "}}",
      R"({"type":"call","id":"6","plugin":"BluetoothLe","method":"startNotifications","options":{)" + gatt + "}}",
      R"({"type":"call","id":"7","plugin":"BluetoothLe","method":"write","options":{)" + gatt + R"(,"value":"0b02"}})",
      R"({"type":"call","id":"8","plugin":"BluetoothLe","method":"disconnect","options":{)" + device_ + "}}",
  };
  const auto session = runSession(TIDEWAY_BINARY, {"--config", config, "--virtual-clock", "--container", folder + "/c"}, input);
  // The folder is removed before the first check, since a failed ASSERT would leave the test and
  // the folder behind.
  std::filesystem::remove_all(folder);
  ASSERT_EQ(session.exitStatus, 0) << session.errorText;
  // Call 5 is left out because its data is compared below, which also needs it to have answered.
  for (const char* call : {"1", "2", "3", "4", "6", "7", "8"}) {
    auto result = resultFor(session, call);
    ASSERT_TRUE(result) << call << "\n" << session.errorText;
    EXPECT_EQ(result->getBool("ok"), true) << call << ": " << json::toJsonText(json::JsonValue(*result));
  }
  // The read comes before the write of call 7, so it still gives the starting value.
  EXPECT_EQ(json::toJsonText(json::JsonValue(*resultFor(session, "5")->getObject("data"))), R"({"value":"0a01"})");
  std::vector<std::string> events;
  for (const auto& event : messagesOfType(session, "event")) {
    events.push_back(*event.getString("event") + " " + json::toJsonText(json::JsonValue(*event.getObject("data"))));
  }
  // Three events in this order: the scan result, the notification and the disconnection. The read
  // of call 5 adds none, as notifications start after it.
  ASSERT_EQ(events.size(), 3u) << session.errorText;
  // rfind with position 0 finds the text at the very start or not at all, so this compares the
  // beginning and leaves the rest of the scan result open.
  EXPECT_EQ(events[0].rfind("onScanResult {\"device\":{\"deviceId\":\"" + id + "\",\"name\":\"Thermo\"}", 0), 0u) << events[0];
  // 0b02 is the value call 7 wrote, sent back by the mock's notifyOnWrite.
  EXPECT_EQ(events[1], "notification|" + id + "|181a|2a6e {\"value\":\"0b02\"}");
  EXPECT_EQ(events[2], "disconnected|" + id + " {}");
}

}  // namespace
}  // namespace tideway::testing
