#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/HostBridge.hpp"
#include "json/Json.hpp"
#include "host/PluginCall.hpp"
#include "host/PluginSettings.hpp"

namespace tideway::host {

enum class PluginReturnType { promise, callback };

// What runs a call of one method.
using PluginMethod = std::function<void(const PluginCall&)>;

// One row of a plugin's method table: the name the web application calls, how it is answered ("promise":
// once; "callback": a kept-alive call answered many times) and the method itself.
struct PluginMethodDescriptor {
  std::string name;
  PluginReturnType returnType = PluginReturnType::promise;
  PluginMethod method;
};

// Where a plugin's events go; the runtime implements it. Any thread may send.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void notifyListeners(const std::string& jsName, const std::string& eventName,
                               std::optional<json::JsonObject> data, bool retainUntilConsumed) = 0;
  // One value of a stream of values under one event name, where the newest matter most: the oldest of
  // them may be dropped while the web application does not read.
  virtual void notifyListenersOfValue(const std::string& jsName, const std::string& eventName, json::JsonObject data) {
    notifyListeners(jsName, eventName, std::move(data), false);
  }
};

// The base of every plugin. The host creates the plugin, attaches it (bridge, settings, event sink),
// calls load once, and then routes the web application's calls to the methods of its table.
class PluginBase : public std::enable_shared_from_this<PluginBase> {
 public:
  virtual ~PluginBase() = default;
  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;

  const std::string& identifier() const { return identifier_; }
  const std::string& jsName() const { return jsName_; }
  const std::vector<PluginMethodDescriptor>& pluginMethods() const { return pluginMethods_; }
  const PluginMethodDescriptor* method(std::string_view name) const;

  virtual void load() {}

  HostBridge* bridge() const { return bridge_; }  // may be absent
  const PluginSettings& settings() const { return settings_; }
  // The plugin's identifier as the host reports it.
  const std::string& pluginId() const { return identifier_; }

  void notifyListeners(const std::string& eventName, std::optional<json::JsonObject> data = std::nullopt,
                       bool retainUntilConsumed = false) const;
  // One value of a stream of values (a characteristic's notifications): see EventSink.
  void notifyListenersOfValue(const std::string& eventName, json::JsonObject data) const;

  // Dates in this plugin's call options reach it as ISO 8601 text unless this is switched off.
  bool shouldStringifyDatesInCalls() const { return stringifyDates_.load(); }
  void setShouldStringifyDatesInCalls(bool stringify) { stringifyDates_.store(stringify); }

  // Host side: called once, before load.
  void attach(HostBridge* bridge, PluginSettings settings, std::shared_ptr<EventSink> events);

 protected:
  PluginBase(std::string identifier, std::string jsName);
  void setPluginMethods(std::vector<PluginMethodDescriptor> methods) { pluginMethods_ = std::move(methods); }

  // A method table's entry for one of the plugin's own methods: `bind(this, &FilesystemPlugin::readFile)`.
  // The entry holds the plugin by plain pointer: the table lives inside the plugin.
  template <typename Plugin>
  static PluginMethod bind(Plugin* plugin, void (Plugin::*method)(const PluginCall&)) {
    return [plugin, method](const PluginCall& call) { (plugin->*method)(call); };
  }

 private:
  std::string identifier_;
  std::string jsName_;
  std::vector<PluginMethodDescriptor> pluginMethods_;
  HostBridge* bridge_ = nullptr;
  PluginSettings settings_;
  std::shared_ptr<EventSink> events_;
  std::atomic<bool> stringifyDates_{true};
};

}  // namespace tideway::host
