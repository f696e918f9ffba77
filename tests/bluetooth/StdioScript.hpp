#pragma once

#include <string>
#include <vector>

#include "support/TidewayProcess.hpp"

namespace tideway::testing {

// A scripted session with the BluetoothLe plugin over the stdio bridge, on the virtual clock.
class Script {
 public:
  Script& call(const std::string& id, const std::string& method, const std::string& options = "{}");
  Script& sim(const std::string& fields);  // the fields after "type":"sim", e.g. "op":"ble.drop",...
  Script& advance(double seconds);
  Script& listen(const std::string& event);

  // Runs `tideway run --stdio --virtual-clock --container <fresh> <arguments>` on the script.
  Session run(const std::vector<std::string>& arguments) const;
  std::vector<std::string> lines;
};

// The session's protocol lines, compactly: "7 ok", "7 ok {...}", "7 fail: message", "event name {...}",
// "sim ble.written {...}", "error message".
std::vector<std::string> transcript(const Session& session);

}  // namespace tideway::testing
