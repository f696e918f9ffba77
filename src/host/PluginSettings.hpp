#pragma once

#include <optional>
#include <string_view>

#include "host/Json.hpp"

namespace tideway::host {

// A plugin's settings block from the host configuration ("plugins": {"<jsName>": {...}}).
class PluginSettings {
 public:
  PluginSettings() = default;
  explicit PluginSettings(JsonObject values) : values_(std::move(values)) {}

  std::optional<JsonObject> getObject(std::string_view key) const { return values_.getObject(key); }
  std::optional<JsonArray> getArray(std::string_view key) const { return values_.getArray(key); }
  std::optional<std::string> getString(std::string_view key) const { return values_.getString(key); }
  const JsonObject& values() const { return values_; }

 private:
  JsonObject values_;
};

}  // namespace tideway::host
