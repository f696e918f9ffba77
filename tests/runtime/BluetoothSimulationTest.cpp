// The simulated radio's words on the bridge, in this process: how "ble.adapter", "ble.drop" and
// "ble.notify" are read (and refused, in the order of their checks), and the "ble.written" report.
#include <gtest/gtest.h>

#include "json/JsonText.hpp"
#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "platform/dispatch/Activity.hpp"
#include "runtime/BluetoothSimulation.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {
namespace {

namespace sim = platform::bluetooth::sim;
using platform::bluetooth::ManagerState;
using platform::bluetooth::UUID;
using platform::bluetooth::WriteType;

// Commands go in as JSON objects through SimulationControl, which BluetoothSimulation ties to a
// simulated radio built from this small world, and each comes back as an error text or as nothing
// when it was taken. In the other direction, a write reported by the radio comes out through the
// reporter as JSON text, which the fixture collects. The world has one peripheral with one
// service, 180D, and one characteristic, 2A37, and the expected refusals depend on exactly that.
const char* const kWorld = R"({"peripherals": [{"id": "3F2504E0-4F89-11D3-9A0C-0305E82C3301",
  "services": [{"uuid": "180D", "characteristics": [{"uuid": "2A37", "properties": ["notify"]}]}]}]})";

class BluetoothSimulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto world = sim::parseWorld(kWorld, error);
    // A fatal failure in SetUp keeps the test body from running, so a world that does not parse
    // shows its reason and is not dereferenced below.
    ASSERT_TRUE(world) << error;
    radio = sim::SimulatedRadio::make(std::move(*world));
    simulation.setReporter([this](json::JsonObject report) { reports.push_back(json::toJsonText(report)); });
    bluetooth.install(simulation, radio);
  }
  // Lets work started by the commands finish while the radio and the report list still exist.
  void TearDown() override { platform::dispatch::Activity::settle(); }

  // The error text of a command (empty when it was taken).
  std::string perform(const std::string& command) {
    // The text must be a JSON object, as the parsed result is dereferenced unchecked.
    return simulation.perform(*json::parseJson(command)->asObject()).value_or("");
  }

  SimulationControl simulation;
  std::shared_ptr<sim::SimulatedRadio> radio;
  BluetoothSimulation bluetooth;
  std::vector<std::string> reports;
};

TEST_F(BluetoothSimulationTest, CommandsAreCheckedInOrderAndRefusedWithTheWorldsReason) {
  const std::string hrm = R"("peripheral":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")";
  const std::string needsState =
      "ble.adapter needs \"state\": unknown, resetting, unsupported, unauthorized, poweredOff or poweredOn";
  // Several commands are wrong in more than one way, and the text shows which check comes first.
  // For ble.notify that is the peripheral, then the form of both UUIDs, then whether the world has
  // them, then the value: "zz" with value "q" is refused for the UUID, 2a99 with "q" for the
  // missing characteristic. Identifiers match in either letter case, and the long form of 180D
  // names the same service, but a refusal repeats them as they were written.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"op":"ble.adapter"})", needsState},
      {R"({"op":"ble.adapter","state":5})", needsState},
      {R"({"op":"ble.adapter","state":"sideways"})", needsState},
      {R"({"op":"ble.adapter","state":"poweredOff"})", ""},
      {R"({"op":"ble.drop"})", "ble.drop: no peripheral \"\" in the world"},
      {R"({"op":"ble.drop","peripheral":"180D"})", "ble.drop: no peripheral \"180D\" in the world"},
      {R"({"op":"ble.drop","peripheral":"B0000000-0000-4000-8000-000000000001"})",
       "ble.drop: no peripheral \"B0000000-0000-4000-8000-000000000001\" in the world"},
      {R"({"op":"ble.drop","peripheral":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","error":"gone"})", ""},
      {R"({"op":"ble.notify","service":"x"})", "ble.notify: no peripheral \"\" in the world"},
      {R"({"op":"ble.notify","peripheral":"B0000000-0000-4000-8000-000000000001","service":"x"})",
       "ble.notify: no peripheral \"B0000000-0000-4000-8000-000000000001\" in the world"},
      {"{\"op\":\"ble.notify\"," + hrm + "}", "ble.notify needs \"service\" and \"characteristic\" UUIDs"},
      {"{\"op\":\"ble.notify\"," + hrm + R"(,"service":"180D","characteristic":"zz","value":"q"})",
       "ble.notify needs \"service\" and \"characteristic\" UUIDs"},
      {"{\"op\":\"ble.notify\"," + hrm + R"(,"service":"180d","characteristic":"2a99","value":"q"})",
       "ble.notify: the peripheral has no characteristic 2a99 in service 180d"},
      {"{\"op\":\"ble.notify\"," + hrm + R"(,"service":"180D","characteristic":"2A37","value":"q"})",
       "ble.notify needs \"value\" as hexadecimal byte text"},
      {"{\"op\":\"ble.notify\"," + hrm +
           R"(,"service":"0000180D-0000-1000-8000-00805F9B34FB","characteristic":"2A37","value":"00ff"})",
       ""},
  };
  // The cases share one radio, so the adapter turned off early on stays off, and the later drop
  // and notify commands are taken all the same.
  for (const auto& [command, error] : cases) EXPECT_EQ(perform(command), error) << command;
  platform::dispatch::Activity::settle();
  EXPECT_EQ(radio->adapterState(), ManagerState::poweredOff);
  // Commands that are taken or refused give no report; their outcome is only the returned text.
  EXPECT_TRUE(reports.empty());
}

TEST_F(BluetoothSimulationTest, EveryWriteIsReportedAsBleWritten) {
  const UUID hrm = *UUID::fromIdentifierString("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
  // 2A39 is not in the world, yet the write is reported: reportWrite passes on what it is given
  // without looking it up.
  radio->reportWrite({hrm, *UUID::fromString("180D"), *UUID::fromString("2A39"), std::nullopt, {0x01}, WriteType::withResponse});
  radio->reportWrite({hrm, *UUID::fromString("180d"), *UUID::fromString("2a39"), std::nullopt, {}, WriteType::withoutResponse});
  radio->reportWrite({hrm, *UUID::fromString("180D"), *UUID::fromString("2A37"), *UUID::fromString("2902"), {0x01, 0x00},
                      WriteType::withResponse});
  // Nothing settles before this comparison, so each report has to arrive before reportWrite
  // returns. UUIDs given in lower case come out in upper case, an empty value stays as an empty
  // text, and the descriptor key appears only for a write that names one.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         R"({"op":"ble.written","peripheral":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","service":"180D",)"
                         R"("characteristic":"2A39","value":"01","withResponse":true})",
                         R"({"op":"ble.written","peripheral":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","service":"180D",)"
                         R"("characteristic":"2A39","value":"","withResponse":false})",
                         R"({"op":"ble.written","peripheral":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","service":"180D",)"
                         R"("characteristic":"2A37","descriptor":"2902","value":"0100","withResponse":true})",
                     }));
}

}  // namespace
}  // namespace tideway::runtime
