/*
 * Keeps the handlers by operation name and one reporter, and calls them only after releasing the
 * mutex that guards both.
 */
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

void SimulationControl::registerOperation(const std::string& op, Handler handler) {
  std::lock_guard lock(mutex_);
  // Registering a name again replaces its handler.
  handlers_[op] = std::move(handler);
}

std::optional<std::string> SimulationControl::perform(const json::JsonObject& command) const {
  const auto op = command.getString("op");
  if (!op) return "Simulation command without \"op\"";
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = handlers_.find(*op);
    if (found == handlers_.end()) return "Unknown simulation command \"" + *op + "\"";
    // Copied so that it can run unlocked: a handler may then call report or registerOperation,
    // which take the same mutex.
    handler = found->second;
  }
  return handler(command);
}

void SimulationControl::setReporter(Reporter reporter) {
  std::lock_guard lock(mutex_);
  reporter_ = std::move(reporter);
}

void SimulationControl::report(json::JsonObject report) const {
  Reporter reporter;
  {
    std::lock_guard lock(mutex_);
    reporter = reporter_;
  }
  if (reporter) reporter(std::move(report));
}

}  // namespace tideway::runtime
