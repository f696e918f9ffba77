// The plugin frame over the stdio bridge, on the virtual clock, against small worlds.
#include <gtest/gtest.h>

#include "StdioScript.hpp"
#include "support/BridgeLines.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;

const CallLines call{"BluetoothLe"};

// The body is the inside of a JSON object without its braces, because the type member is put in
// front of it.
std::string sim(const std::string& body) { return R"({"type":"sim",)" + body + "}"; }

// Runs the real binary and compares its output as a transcript, in which answers and events stand
// in the order they came out. The container belongs to the test rather than the run, so files a
// test puts there are available to the process.
class EndToEndFrame : public ::testing::Test {
 protected:
  void SetUp() override { container_ = makeTemporaryDirectory(); }
  Session run(const std::vector<std::string>& input, std::vector<std::string> arguments = {}) {
    // The common arguments go in front, so a test supplies only its own additions, such as a world
    // or a configuration.
    arguments.insert(arguments.begin(), {"--container", container_, "--virtual-clock", "--log-level", "debug"});
    return runSession(TIDEWAY_BINARY, arguments, input);
  }
  std::string container_;
};

TEST_F(EndToEndFrame, PowerCycleWithTheBuiltInDemoWorld) {
  const auto session = run({
      call("1", "isEnabled"),
      call("2", "initialize"),
      R"({"type":"listen","plugin":"BluetoothLe","event":"onEnabledChanged"})",
      call("3", "startEnabledNotifications"),
      call("4", "isEnabled"),
      sim(R"("op":"ble.adapter","state":"poweredOff")"),
      call("5", "isEnabled"),
      sim(R"("op":"ble.adapter","state":"poweredOn")"),
      sim(R"("op":"ble.adapter","state":"sideways")"),
      call("6", "enable"),
  });
  EXPECT_EQ(session.exitStatus, 0) << session.errorText;
  // Call 1 fails because it comes before initialize. Each power change is announced before the
  // following call is answered, and the unknown state "sideways" yields an error line but no
  // event.
  EXPECT_EQ(transcript(session), (std::vector<std::string>{
                                     "1 fail: Bluetooth LE not initialized.",
                                     "2 ok",
                                     "3 ok",
                                     "4 ok {\"value\":true}",
                                     "event onEnabledChanged {\"value\":false}",
                                     "5 ok {\"value\":false}",
                                     "event onEnabledChanged {\"value\":true}",
                                     "error ble.adapter needs \"state\": unknown, resetting, unsupported, "
                                     "unauthorized, poweredOff or poweredOn",
                                     "6 fail: enable is not available on iOS.",
                                 }));
  // The plugin's log goes to the error stream, apart from the protocol lines that make up the
  // transcript.
  EXPECT_NE(session.errorText.find("\xE2\x9A\xA1\xEF\xB8\x8F  BluetoothLe - Resolve initialize BLE powered on\n"),
            std::string::npos);
}

TEST_F(EndToEndFrame, InitializeWaitsThroughAnUnknownAdapter) {
  // Initialize stays pending through an hour of virtual time; an unknown adapter neither settles
  // it nor times it out.
  const auto session = run({call("1", "initialize"), sim(R"("op":"clock.advance","seconds":3600)"),
                            call("2", "isEnabled"), sim(R"("op":"ble.adapter","state":"unsupported")")},
                           {"--world", TIDEWAY_FIXTURES "/bluetooth/adapter-unknown.json"});
  // Answers come out as they are settled, not as they were asked: call 2 is answered at once, call
  // 1 only when the adapter reports a final state.
  EXPECT_EQ(transcript(session), (std::vector<std::string>{"2 ok {\"value\":false}", "1 fail: BLE unsupported"}));
}

TEST_F(EndToEndFrame, ABrokenWorldStopsTheRuntimeWithTheReason) {
  const auto session = run({call("1", "initialize")}, {"--world", TIDEWAY_FIXTURES "/bluetooth/broken-world.json"});
  // A world that cannot be loaded leaves even the waiting call unanswered. The reason goes to the
  // error stream and names the exact place in the world, here the id of the first peripheral.
  EXPECT_TRUE(session.lines.empty());
  EXPECT_NE(session.errorText.find("world.peripherals[0].id: \"not-a-uuid\" is not a 36-character UUID"),
            std::string::npos)
      << session.errorText;
}

TEST_F(EndToEndFrame, WithoutBluetoothTheCentralIsUnsupported) {
  const std::string config = container_ + "/config.json";
  {
    FILE* file = std::fopen(config.c_str(), "w");
    std::fputs(R"({"bluetooth": {"backend": "none"}})", file);
    // Closing flushes the text, so the file is complete before the process started below reads it.
    std::fclose(file);
  }
  const auto session = run({call("1", "initialize"), sim(R"("op":"ble.adapter","state":"poweredOn")")},
                           {"--config", config});
  // With the backend "none", initialize fails at once instead of waiting, and the adapter command
  // itself is unknown, so the simulation cannot switch Bluetooth on.
  EXPECT_EQ(transcript(session), (std::vector<std::string>{"1 fail: BLE unsupported",
                                                           "error Unknown simulation command \"ble.adapter\""}));
}

}  // namespace
}  // namespace tideway::testing
