/*
 * Looks up a plugin's methods by name and passes its events on to the sink received in attach,
 * adding the plugin's jsName to each. Until attach has supplied a sink, events are dropped
 * silently.
 */
#include "host/PluginBase.hpp"

namespace tideway::host {

PluginBase::PluginBase(std::string identifier, std::string jsName)
    : identifier_(std::move(identifier)), jsName_(std::move(jsName)) {}

// Scans in table order, so the first of two rows with the same name wins. The pointer refers into
// the table and lasts only until the table is replaced.
const PluginMethodDescriptor* PluginBase::method(std::string_view name) const {
  for (const auto& descriptor : pluginMethods_) {
    if (descriptor.name == name) return &descriptor;
  }
  return nullptr;
}

void PluginBase::notifyListeners(const std::string& eventName, std::optional<json::JsonObject> data,
                                 bool retainUntilConsumed) const {
  if (events_) events_->notifyListeners(jsName_, eventName, std::move(data), retainUntilConsumed);
}

void PluginBase::notifyListenersOfValue(const std::string& eventName, json::JsonObject data) const {
  if (events_) events_->notifyListenersOfValue(jsName_, eventName, std::move(data));
}

void PluginBase::attach(HostBridge* bridge, PluginSettings settings, std::shared_ptr<EventSink> events) {
  bridge_ = bridge;
  settings_ = std::move(settings);
  events_ = std::move(events);
}

}  // namespace tideway::host
