#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "json/Json.hpp"

namespace tideway::runtime {

// The simulation commands ("type": "sim") the simulated platform takes on the bridge, by "op". Each
// backend registers the operations it understands; a handler returns an error message, or nothing when
// the command was taken.
class SimulationControl {
 public:
  using Handler = std::function<std::optional<std::string>(const json::JsonObject& command)>;
  using Reporter = std::function<void(json::JsonObject report)>;

  void registerOperation(const std::string& op, Handler handler);
  // Runs the command's handler on the calling thread; an unknown op or a failing handler yields the
  // message to report.
  std::optional<std::string> perform(const json::JsonObject& command) const;

  // How backends report what happened ({"type": "sim", "op": ...} lines).
  void setReporter(Reporter reporter);
  void report(json::JsonObject report) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  Reporter reporter_;
};

}  // namespace tideway::runtime
