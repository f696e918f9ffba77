#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/BluetoothLe.hpp"
#include "json/Json.hpp"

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

// The host's side of the BluetoothLe plugin in a test's own process, on the manual clock: it makes
// calls as the host makes them (the method of the plugin's table, on this thread) and records every
// answer, event and line of the host's log. The fixture says how the platform settles.
class BluetoothPluginHost {
 protected:
  virtual ~BluetoothPluginHost() = default;

  // The manual clock and the log's sink, for the fixture's SetUp and TearDown.
  void startHosting();
  void stopHosting();
  void makePlugin(json::JsonObject settings = {});

  std::shared_ptr<RecordingChannel> call(const std::string& method, json::JsonObject options = {});
  // Calls, settles and returns the one answer (fails the test when there is not exactly one).
  host::CallAnswer answerOf(const std::string& method, json::JsonObject options = {});
  // Returns once the platform is quiet: nothing left but work scheduled for later on the clock.
  virtual void settle() = 0;
  void advance(double seconds);
  std::vector<std::string> eventNames() const;

  std::shared_ptr<bluetooth::BluetoothLe> plugin;
  std::vector<RecordedEvent> events;
  std::vector<std::string> logLines;  // the host's log, one text per console line

 private:
  std::string pendingLog_;
};

}  // namespace tideway::testing
