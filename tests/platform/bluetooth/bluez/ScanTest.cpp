#include "BluezFixture.hpp"
#include "json/JsonText.hpp"
#include "platform/bluetooth/bluez/DeviceIdentifier.hpp"

namespace tideway::testing {
namespace {

using json::JsonArray;
using json::JsonObject;

constexpr const char* kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";

class ScanTest : public BluezFixture {
 protected:
  std::vector<std::string> reportedNames() const {
    std::vector<std::string> names;
    for (const auto& event : events) {
      if (event.name != "onScanResult") continue;
      names.push_back(event.data->getObject("device")->getString("name").value_or("(none)"));
    }
    return names;
  }
};

TEST_F(ScanTest, TheScanAsksBlueZForLowEnergyDevicesOfTheServices) {
  ASSERT_TRUE(answerOf("initialize").ok);
  ASSERT_TRUE(answerOf("requestLEScan", JsonObject{{"services", JsonArray{"180D"}}}).ok);
  EXPECT_EQ(discoveryFilter(),
            "{'Transport': <'le'>, 'UUIDs': <['" + std::string(kHeartRate) + "']>, 'DuplicateData': <false>}");
  EXPECT_TRUE(discovering());
  ASSERT_TRUE(answerOf("requestLEScan", JsonObject{{"allowDuplicates", true}}).ok == false);  // already scanning
  ASSERT_TRUE(answerOf("requestLEScan", JsonObject{{"allowDuplicates", true}}).ok);
  EXPECT_EQ(discoveryFilter(), "{'Transport': <'le'>, 'UUIDs': <@as []>, 'DuplicateData': <true>}");
  ASSERT_TRUE(answerOf("stopLEScan").ok);
  EXPECT_FALSE(discovering());
}

TEST_F(ScanTest, AnAdvertisementBecomesAScanResultWithItsData) {
  ASSERT_TRUE(answerOf("initialize").ok);
  ASSERT_TRUE(answerOf("requestLEScan").ok);
  addDevice("C0:FF:EE:00:00:01",
            "{'Name': <'HRM-1'>, 'RSSI': <int16 -60>, 'TxPower': <int16 4>, 'UUIDs': <['" + std::string(kHeartRate) +
                "']>, 'ManufacturerData': <{uint16 0x004c: <[byte 0x02, 0x15]>}>, "
                "'ServiceData': <{'0000180f-0000-1000-8000-00805f9b34fb': <[byte 0x64]>}>}");
  addDevice("C0:FF:EE:00:00:02", "{'RSSI': <int16 -80>}");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::toJsonText(json::JsonValue(*events[0].data)),
            R"({"device":{"deviceId":")" + deviceIdOf("C0:FF:EE:00:00:01") +
                R"(","name":"HRM-1"},"rssi":-60,"txPower":4,"uuids":["0000180d-0000-1000-8000-00805f9b34fb"],)"
                R"("localName":"HRM-1","manufacturerData":{"76":"02 15 "},)"
                R"("serviceData":{"0000180f-0000-1000-8000-00805f9b34fb":"64"}})");
  EXPECT_EQ(json::toJsonText(json::JsonValue(*events[1].data)),
            R"({"device":{"deviceId":")" + deviceIdOf("C0:FF:EE:00:00:02") + R"("},"rssi":-80,"txPower":127,"uuids":[]})");
}

// BlueZ merges the filters of all its clients: what another client's scan brings is not this scan's.
TEST_F(ScanTest, ReportsAreCheckedAgainstThisScansServices) {
  ASSERT_TRUE(answerOf("initialize").ok);
  ASSERT_TRUE(answerOf("requestLEScan", JsonObject{{"services", JsonArray{"180D"}}}).ok);
  addDevice("C0:FF:EE:00:00:01", "{'Name': <'HRM'>, 'RSSI': <int16 -60>, 'UUIDs': <['" + std::string(kHeartRate) + "']>}");
  addDevice("C0:FF:EE:00:00:02", "{'Name': <'Scale'>, 'RSSI': <int16 -60>, 'UUIDs': <['0000181d-0000-1000-8000-00805f9b34fb']>}");
  addDevice("C0:FF:EE:00:00:03", "{'Name': <'Strap'>, 'RSSI': <int16 -60>, 'ServiceData': <{'" + std::string(kHeartRate) +
                                     "': <[byte 0x01]>}>}");
  EXPECT_EQ(reportedNames(), (std::vector<std::string>{"HRM", "Strap"}));
}

TEST_F(ScanTest, DuplicatesAreReportedOnlyWhenAllowed) {
  const auto device = addDevice("C0:FF:EE:00:00:01",
                                "{'Name': <'HRM'>, 'RSSI': <int16 -60>, 'ManufacturerData': <@a{qv} {}>}");
  ASSERT_TRUE(answerOf("initialize").ok);
  for (const bool allowDuplicates : {false, true}) {
    events.clear();
    ASSERT_TRUE(answerOf("requestLEScan", JsonObject{{"allowDuplicates", allowDuplicates}}).ok);
    updateProperties(device, "org.bluez.Device1", "{'RSSI': <int16 -61>}");
    updateProperties(device, "org.bluez.Device1", "{'ManufacturerData': <{uint16 0x004c: <[byte 0x01]>}>}");
    updateProperties(device, "org.bluez.Device1", "{'Paired': <false>}");  // not an advertisement
    ASSERT_TRUE(answerOf("stopLEScan").ok);
    EXPECT_EQ(reportedNames().size(), allowDuplicates ? 3u : 1u) << allowDuplicates;
  }
  // The latest signal strength is in the last report.
  EXPECT_EQ(events.back().data->getInt("rssi"), -61);
}

TEST_F(ScanTest, EachFilterKindSelectsItsDevices) {
  addDevice("C0:FF:EE:00:00:01", "{'Name': <'HRM-1'>, 'RSSI': <int16 -60>, 'ManufacturerData': <{uint16 0x004c: <[byte 0x02, 0x15]>}>}");
  addDevice("C0:FF:EE:00:00:02", "{'Name': <'HRM-2'>, 'RSSI': <int16 -60>, 'ServiceData': <{'0000180f-0000-1000-8000-00805f9b34fb': <[byte 0x64]>}>}");
  addDevice("C0:FF:EE:00:00:03", "{'Name': <'Scale'>, 'RSSI': <int16 -60>}");
  addDevice("C0:FF:EE:00:00:04", "{'RSSI': <int16 -60>}");
  ASSERT_TRUE(answerOf("initialize").ok);
  struct Case {
    const char* what;
    JsonObject options;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no filter", {}, {"HRM-1", "HRM-2", "Scale", "(none)"}},
      {"name", {{"name", "Scale"}}, {"Scale"}},
      {"name prefix", {{"namePrefix", "HRM"}}, {"HRM-1", "HRM-2"}},
      {"manufacturer data", {{"manufacturerData", JsonArray{JsonObject{{"companyIdentifier", 76}, {"dataPrefix", "02"}}}}}, {"HRM-1"}},
      {"service data", {{"serviceData", JsonArray{JsonObject{{"serviceUuid", "180F"}, {"dataPrefix", "64"}}}}}, {"HRM-2"}},
  };
  for (const auto& scan : cases) {
    events.clear();
    ASSERT_TRUE(answerOf("requestLEScan", scan.options).ok) << scan.what;
    ASSERT_TRUE(answerOf("stopLEScan").ok);
    EXPECT_EQ(reportedNames(), scan.expected) << scan.what;
  }
}

// The identifier names the device for this application on this adapter, and nothing else.
TEST(DeviceIdentifierTest, IsANameBasedUuidOfApplicationAdapterAndDevice) {
  using platform::bluetooth::bluez::deviceIdentifier;
  const auto id = deviceIdentifier("org.example.a", "00:01:02:03:04:05", "C0:FF:EE:00:00:01");
  EXPECT_EQ(id.uuidString().size(), 36u);
  EXPECT_EQ(id.uuidString()[14], '5');  // version 5
  EXPECT_NE(std::string("89AB").find(id.uuidString()[19]), std::string::npos);  // RFC 4122 variant
  EXPECT_EQ(id, deviceIdentifier("org.example.a", "00:01:02:03:04:05", "c0:ff:ee:00:00:01"));
  EXPECT_NE(id, deviceIdentifier("org.example.b", "00:01:02:03:04:05", "C0:FF:EE:00:00:01"));
  EXPECT_NE(id, deviceIdentifier("org.example.a", "00:01:02:03:04:06", "C0:FF:EE:00:00:01"));
  EXPECT_NE(id, deviceIdentifier("org.example.a", "00:01:02:03:04:05", "C0:FF:EE:00:00:02"));
  EXPECT_EQ(id.uuidString().find("C0FFEE"), std::string::npos);
}

// Known answers: RFC 4122's name-based UUID of "python.org" in the DNS name space, and identifiers
// handed out before, which applications keep.
TEST(DeviceIdentifierTest, KnownAnswers) {
  using platform::bluetooth::UUID;
  using platform::bluetooth::bluez::deviceIdentifier;
  using platform::bluetooth::bluez::nameBasedUuid;
  const UUID dns = *UUID::fromIdentifierString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(nameBasedUuid(dns, "python.org").uuidString(), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
  EXPECT_EQ(deviceIdentifier("org.example.a", "00:01:02:03:04:05", "C0:FF:EE:00:00:01").uuidString(),
            "74AF662E-0BEC-51DB-9E79-C6894FD46D68");
  EXPECT_EQ(deviceIdentifier("org.tideway.test", "00:01:02:03:04:05", "c0:ff:ee:00:00:01").uuidString(),
            "084DE022-4863-57D1-9C30-1FEDA548BD76");
}

TEST_F(ScanTest, IdentifiersFindTheDeviceAgainAfterARestart) {
  addDevice("C0:FF:EE:00:00:01", "{'Name': <'HRM'>, 'RSSI': <int16 -60>}");
  const std::string id = knownDevice("C0:FF:EE:00:00:01");
  stopBackend();
  startBackend();
  ASSERT_TRUE(answerOf("initialize").ok);
  auto found = answerOf("getDevices", JsonObject{{"deviceIds", JsonArray{id, "11111111-2222-3333-4444-555555555555", "x"}}});
  EXPECT_EQ(json::toJsonText(json::JsonValue(*found.data)), R"({"devices":[{"deviceId":")" + id + R"(","name":"HRM"}]})");
}

TEST_F(ScanTest, ConnectedDevicesAreThoseConnectedThatOfferTheServices) {
  addDevice("C0:FF:EE:00:00:01", "{'Name': <'Scale'>, 'Connected': <true>, 'UUIDs': <['0000181d-0000-1000-8000-00805f9b34fb']>}");
  addDevice("C0:FF:EE:00:00:02", "{'Name': <'Other'>, 'Connected': <true>, 'UUIDs': <['0000180f-0000-1000-8000-00805f9b34fb']>}");
  addDevice("C0:FF:EE:00:00:03", "{'Name': <'Idle'>, 'UUIDs': <['0000181d-0000-1000-8000-00805f9b34fb']>}");
  ASSERT_TRUE(answerOf("initialize").ok);
  auto found = answerOf("getConnectedDevices", JsonObject{{"services", JsonArray{"181D"}}});
  EXPECT_EQ(json::toJsonText(json::JsonValue(*found.data)),
            R"({"devices":[{"deviceId":")" + deviceIdOf("C0:FF:EE:00:00:01") + R"(","name":"Scale"}]})");
}

}  // namespace
}  // namespace tideway::testing
