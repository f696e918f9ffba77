#include "host/PluginCall.hpp"

#include <atomic>

namespace tideway::host {

struct PluginCall::State {
  std::string callbackId;
  std::string methodName;
  json::JsonObject options;
  std::shared_ptr<CallChannel> channel;
  std::atomic<bool> keepAlive{false};
};

PluginCall::PluginCall(std::string callbackId, std::string methodName, json::JsonObject options,
                       std::shared_ptr<CallChannel> channel)
    : state_(std::make_shared<State>()) {
  state_->callbackId = std::move(callbackId);
  state_->methodName = std::move(methodName);
  state_->options = std::move(options);
  state_->channel = std::move(channel);
}

const std::string& PluginCall::callbackId() const { return state_->callbackId; }
const std::string& PluginCall::methodName() const { return state_->methodName; }
const json::JsonObject& PluginCall::options() const { return state_->options; }

std::optional<std::string> PluginCall::getString(std::string_view key) const { return options().getString(key); }

std::string PluginCall::getString(std::string_view key, const std::string& defaultValue) const {
  return getString(key).value_or(defaultValue);
}

std::optional<std::int64_t> PluginCall::getInt(std::string_view key) const { return options().getInt(key); }

std::int64_t PluginCall::getInt(std::string_view key, std::int64_t defaultValue) const {
  return getInt(key).value_or(defaultValue);
}

std::optional<double> PluginCall::getDouble(std::string_view key) const { return options().getDouble(key); }

double PluginCall::getDouble(std::string_view key, double defaultValue) const {
  return getDouble(key).value_or(defaultValue);
}

std::optional<bool> PluginCall::getBool(std::string_view key) const { return options().getBool(key); }

bool PluginCall::getBool(std::string_view key, bool defaultValue) const { return getBool(key).value_or(defaultValue); }

std::optional<json::JsonObject> PluginCall::getObject(std::string_view key) const { return options().getObject(key); }

std::optional<json::JsonArray> PluginCall::getArray(std::string_view key) const { return options().getArray(key); }

std::optional<std::vector<std::string>> PluginCall::getStringArray(std::string_view key) const {
  const json::JsonValue* value = options().find(key);
  if (!value || !value->asArray()) return std::nullopt;
  return json::stringElements(*value->asArray());
}

std::optional<std::vector<json::JsonObject>> PluginCall::getObjectArray(std::string_view key) const {
  const json::JsonValue* value = options().find(key);
  if (!value || !value->asArray()) return std::nullopt;
  return json::objectElements(*value->asArray());
}

void PluginCall::send(CallAnswer answer) const {
  answer.keepAlive = keepAlive();
  if (state_->channel) state_->channel->answer(std::move(answer));
}

void PluginCall::resolve() const { send(CallAnswer{}); }

void PluginCall::resolve(json::JsonObject data) const {
  CallAnswer answer;
  answer.data = std::move(data);
  send(std::move(answer));
}

void PluginCall::resolve(StreamedText text) const {
  CallAnswer answer;
  answer.streamed = std::move(text);
  send(std::move(answer));
}

void PluginCall::reject(std::string message, std::optional<std::string> code, std::optional<std::string> underlyingError,
                        std::optional<json::JsonObject> data) const {
  CallAnswer answer;
  answer.ok = false;
  answer.message = std::move(message);
  answer.code = std::move(code);
  answer.underlyingError = std::move(underlyingError);
  answer.data = std::move(data);
  send(std::move(answer));
}

void PluginCall::unavailable(std::string message) const { reject(std::move(message), kUnavailableCode); }

void PluginCall::unimplemented() const { unimplemented(kUnimplementedMessage); }

void PluginCall::unimplemented(std::string message) const { reject(std::move(message), kUnimplementedCode); }

void PluginCall::setKeepAlive(bool keepAlive) const { state_->keepAlive.store(keepAlive); }

bool PluginCall::keepAlive() const { return state_->keepAlive.load(); }

}  // namespace tideway::host
