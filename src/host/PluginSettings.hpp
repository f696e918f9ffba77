/*
 * Wraps one plugin's configuration object and offers typed lookups on it, with an empty object
 * when nothing was configured.
 */
#pragma once

#include <optional>
#include <string_view>

#include "json/Json.hpp"

namespace tideway::host {

// A plugin's settings block from the host configuration ("plugins": {"<jsName>": {...}}).
class PluginSettings {
 public:
  PluginSettings() = default;
  explicit PluginSettings(json::JsonObject values) : values_(std::move(values)) {}

  // A missing key and a value of another type both give nothing; unlike the getters of PluginCall,
  // these keep no record of the mismatch.
  std::optional<json::JsonObject> getObject(std::string_view key) const { return values_.getObject(key); }
  std::optional<json::JsonArray> getArray(std::string_view key) const { return values_.getArray(key); }
  std::optional<std::string> getString(std::string_view key) const { return values_.getString(key); }
  const json::JsonObject& values() const { return values_; }

 private:
  json::JsonObject values_;
};

}  // namespace tideway::host
