#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/BluetoothLe.hpp"
#include "json/Json.hpp"
#include "support/BluetoothWorld.hpp"

namespace tideway::testing {

// Every answer a call received, in order.
class RecordingChannel : public host::CallChannel {
 public:
  void answer(host::CallAnswer answer) override { answers.push_back(std::move(answer)); }
  std::vector<host::CallAnswer> answers;
};

struct RecordedEvent {
  std::string name;
  std::optional<json::JsonObject> data;
};

// The platform backends the plugin's bodies run against: the simulated radio, and BlueZ (its mock on a
// private system bus).
enum class Backend { simulated, bluez };

// Names the test after its backend ("FrameTest.IsEnabled…/sim", ".../bluez").
std::string backendName(const ::testing::TestParamInfo<Backend>& info);
void PrintTo(Backend backend, std::ostream* out);

// The BluetoothLe plugin in this process, on the manual clock, in a Bluetooth world given as JSON text
// and controlled through `world`, on the backend of the test's parameter: every body runs on each,
// instantiated with
//   INSTANTIATE_TEST_SUITE_P(, FrameTest, ::testing::Values(Backend::simulated, Backend::bluez), backendName);
// Calls are made as the host makes them (the method of the table, on this thread); settle() waits until
// the world and the plugin are quiet.
class PluginFixture : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool onBluez() const { return GetParam() == Backend::bluez; }
  // The world on this test's backend. Nothing (and a failed test) when the text is no world, or one the
  // backend cannot make.
  std::unique_ptr<BluetoothWorld> makeWorld(const std::string& worldJson);
  // Replaces the world; the plugin sees it at its next "initialize".
  void useWorld(const std::string& worldJson);
  // The device id the plugin gives a peripheral of the world (the world file's id on the simulated radio).
  std::string deviceId(const platform::bluetooth::UUID& peripheral) const;
  void makePlugin(json::JsonObject settings = {});

  std::shared_ptr<RecordingChannel> call(const std::string& method, json::JsonObject options = {});
  // Calls, settles and returns the one answer (fails the test when there is not exactly one).
  host::CallAnswer answerOf(const std::string& method, json::JsonObject options = {});
  void settle();
  void advance(double seconds);

  std::vector<std::string> eventNames() const;

  std::shared_ptr<bluetooth::BluetoothLe> plugin;
  std::unique_ptr<BluetoothWorld> world;
  std::vector<RecordedEvent> events;
  std::vector<std::string> logLines;  // the Bluetooth log, one text per console line

 private:
  std::string pendingLog_;
};

// The text of a file in tests/fixtures ("bluetooth/gatt.json").
std::string fixtureText(const std::string& path);

// A small world: the adapter's start-up states and one connectable peripheral with a readable,
// writable, notifying characteristic.
std::string worldWithAdapter(const std::vector<std::string>& states);

}  // namespace tideway::testing
