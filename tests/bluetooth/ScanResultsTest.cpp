// Scan results in this process, on each backend, against tests/fixtures/scan-world.json: what each kind
// of filter lets through, and what a result carries. In that world HRM-1 advertises the heart-rate
// service, Beacon-7 manufacturer data of company 76, Thermo-2 (advertised as "Thermo") the environment
// service with its data and company 89, and a peripheral without a name of its own advertises "HRM-9".
#include <gtest/gtest.h>

#include "PluginFixture.hpp"
#include "json/JsonText.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;
using platform::bluetooth::UUID;

const UUID kHrm = *UUID::fromIdentifierString("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const UUID kBeacon = *UUID::fromIdentifierString("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
const UUID kThermo = *UUID::fromIdentifierString("6FA459EA-EE8A-3CA4-894E-DB77E160355E");
const UUID kNameless = *UUID::fromIdentifierString("886313E1-3B8A-5372-9B90-0C9AEE199E5D");
const std::vector<UUID> kEveryone{kHrm, kBeacon, kThermo, kNameless};
const std::vector<UUID> kNobody{};

class ScanResultsTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    useWorld(fixtureText("scan-world.json"));
    ASSERT_TRUE(answerOf("initialize").ok);
  }

  // The results of a scan with these options that runs for a second.
  std::vector<JsonObject> scan(const std::string& options) {
    events.clear();
    const auto started = answerOf("requestLEScan", *json::parseJson(options)->asObject());
    EXPECT_TRUE(started.ok) << started.message;
    advance(1);
    EXPECT_TRUE(answerOf("stopLEScan").ok);
    std::vector<JsonObject> results;
    for (const auto& event : events) {
      if (event.name == "onScanResult") results.push_back(event.data.value_or(JsonObject{}));
    }
    return results;
  }

  std::vector<std::string> idsOf(const std::vector<UUID>& peripherals) const {
    std::vector<std::string> ids;
    for (const auto& peripheral : peripherals) ids.push_back(deviceId(peripheral));
    return ids;
  }
};

std::string deviceIdIn(const JsonObject& result) {
  return result.getObject("device").value_or(JsonObject{}).getString("deviceId").value_or("?");
}

TEST_P(ScanResultsTest, FiltersOfEachKindNarrowTheResults) {
  struct Case {
    std::string options;
    std::vector<UUID> reported;
    // BlueZ has one name for a device, the one it hears advertised: the nameless peripheral is HRM-9.
    std::optional<std::vector<UUID>> reportedOnBluez = std::nullopt;
  };
  const std::vector<Case> cases{
      {R"({})", kEveryone},
      {R"({"services":["180D"]})", {kHrm}},
      {R"({"name":"HRM-1"})", {kHrm}},
      {R"({"name":"hrm-1"})", kNobody},
      {R"({"name":"HRM-9"})", kNobody, std::vector<UUID>{kNameless}},  // only the advertised local name says HRM-9
      {R"({"namePrefix":"HRM"})", {kHrm}, std::vector<UUID>{kHrm, kNameless}},
      {R"({"manufacturerData":[{"companyIdentifier":76}]})", {kBeacon}},
      {R"({"manufacturerData":[{"companyIdentifier":19456}]})", kNobody},
      {R"({"manufacturerData":[{"companyIdentifier":76,"dataPrefix":"0215"}]})", {kBeacon}},
      {R"({"manufacturerData":[{"companyIdentifier":76,"dataPrefix":"0216"}]})", kNobody},
      {R"({"manufacturerData":[{"companyIdentifier":76,"dataPrefix":"0015","mask":"00ff"}]})", {kBeacon}},
      {R"({"manufacturerData":[{"companyIdentifier":76,"dataPrefix":"0215","mask":"ff"}]})", kNobody},
      {R"({"manufacturerData":[{"companyIdentifier":1},{"companyIdentifier":89}]})", {kThermo}},
      {R"({"manufacturerData":[{"companyIdentifier":89},{"dataPrefix":"00"}]})", kEveryone},  // malformed: no filter
      {R"({"serviceData":[{"serviceUuid":"181A"}]})", {kThermo}},
      {R"({"serviceData":[{"serviceUuid":"0000181a-0000-1000-8000-00805f9b34fb","dataPrefix":"0102"}]})", {kThermo}},
      {R"({"serviceData":[{"serviceUuid":"181A","dataPrefix":"0103"}]})", kNobody},
      {R"({"namePrefix":"Beacon","manufacturerData":[{"companyIdentifier":89}]})", kNobody},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::vector<std::string> reported;
    for (const auto& result : scan(c.options)) reported.push_back(deviceIdIn(result));
    EXPECT_EQ(reported, idsOf(onBluez() && c.reportedOnBluez ? *c.reportedOnBluez : c.reported));
  }
}

TEST_P(ScanResultsTest, ResultsCarryTheAdvertisementInTheirFixedShape) {
  std::map<std::string, std::string> shapes;
  for (const auto& result : scan("{}")) shapes[deviceIdIn(result)] = json::toJsonText(json::JsonValue(result));
  const auto device = [&](const UUID& peripheral, const std::string& name) {
    return R"({"device":{"deviceId":")" + deviceId(peripheral) + "\"" + (name.empty() ? "" : R"(,"name":")" + name + "\"") + "}";
  };
  // BlueZ has one name for a device (the advertised one, else the one it keeps), which is also the
  // result's local name, and keeps manufacturer data by company: a single byte has none.
  const std::string beaconLocalName = onBluez() ? R"(,"localName":"Beacon-7")" : "";
  const std::string thermoName = onBluez() ? "Thermo" : "Thermo-2";
  const std::string namelessName = onBluez() ? "HRM-9" : "";
  const std::string namelessData = onBluez() ? "" : R"(,"manufacturerData":{"76":""})";
  const std::map<std::string, std::string> expected{
      {deviceId(kHrm), device(kHrm, "HRM-1") + R"(,"rssi":-60,"txPower":4,)"
                       R"("uuids":["0000180d-0000-1000-8000-00805f9b34fb"],"localName":"HRM-1"})"},
      {deviceId(kBeacon), device(kBeacon, "Beacon-7") + R"(,"rssi":-75,"txPower":127,)"
                          R"("uuids":[])" + beaconLocalName + R"(,"manufacturerData":{"76":"02 15 aa bb "}})"},
      {deviceId(kThermo), device(kThermo, thermoName) + R"(,"rssi":-70,"txPower":127,)"
                          R"("uuids":["0000181a-0000-1000-8000-00805f9b34fb"],"localName":"Thermo","manufacturerData":{"89":""},)"
                          R"("serviceData":{"0000181a-0000-1000-8000-00805f9b34fb":"0102ff"}})"},
      {deviceId(kNameless), device(kNameless, namelessName) + R"(,"rssi":-80,"txPower":127,"uuids":[],)"
                            R"("localName":"HRM-9")" + namelessData + "}"},
  };
  EXPECT_EQ(shapes, expected);
}

INSTANTIATE_TEST_SUITE_P(, ScanResultsTest, ::testing::Values(Backend::simulated, Backend::bluez), backendName);

}  // namespace
}  // namespace tideway::testing
