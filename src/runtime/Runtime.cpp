#include "runtime/Runtime.hpp"

#include <algorithm>
#include <exception>
#include <shared_mutex>

#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "runtime/DidYouMean.hpp"
#include "runtime/ProtocolLine.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

using host::CallAnswer;
using json::JsonObject;
using json::JsonValue;

namespace {

// Dates in call options become ISO 8601 text (with milliseconds), in place.
void stringifyDatesIn(JsonObject& object);

void stringifyDatesIn(JsonValue& value) {
  if (const auto* date = value.asDate()) {
    value = JsonValue(platform::foundation::formatISO8601(*date, true));
  } else if (auto* array = value.asArray()) {
    for (auto& element : *array) stringifyDatesIn(element);
  } else if (auto* object = value.asObject()) {
    stringifyDatesIn(*object);
  }
}

void stringifyDatesIn(JsonObject& object) {
  for (std::size_t i = 0; i < object.size(); ++i) stringifyDatesIn(object.valueAt(i));
}

std::string quoted(const std::string& text) { return json::toJsonText(JsonValue(text)); }

std::vector<std::string> methodNames(const host::PluginBase& plugin) {
  std::vector<std::string> names;
  for (const auto& method : plugin.pluginMethods()) names.push_back(method.name);
  return names;
}

// An unknown name one edit away from a known one is most likely a typing mistake: the log says which.
void logMisspelling(const std::string& message, const std::string& name, const std::vector<std::string>& known) {
  const std::string suggestion = didYouMean(name, known);
  if (!suggestion.empty()) host::HostLog::info(message + suggestion);
}

// An answer whose data is this large (a file's content) is written as it is, without a copy into its
// line; smaller ones (chunks) queue as lines, so that their sender can go on with the next.
constexpr std::size_t kWrittenInPieces = std::size_t{8} << 20;

}  // namespace

// The plugins' way back into the runtime, for events and answers. The runtime detaches it when it shuts
// down, so that an answer or event arriving later (from a thread the runtime does not own) is dropped.
class Runtime::Events : public host::EventSink {
 public:
  explicit Events(Runtime* runtime) : runtime_(runtime) {}
  void notifyListeners(const std::string& jsName, const std::string& eventName, std::optional<JsonObject> data,
                       bool retainUntilConsumed) override {
    std::shared_lock lock(mutex_);
    if (runtime_) runtime_->deliverEvent(jsName, eventName, std::move(data), retainUntilConsumed);
  }
  void notifyListenersOfValue(const std::string& jsName, const std::string& eventName, JsonObject data) override {
    std::shared_lock lock(mutex_);
    if (runtime_) runtime_->deliverValue(jsName, eventName, std::move(data));
  }
  void answer(const std::string& id, std::uint64_t serial, CallAnswer answer) {
    std::shared_lock lock(mutex_);
    if (runtime_) runtime_->answer(id, serial, std::move(answer));
  }
  void detach() {
    std::unique_lock lock(mutex_);
    runtime_ = nullptr;
  }

 private:
  std::shared_mutex mutex_;
  Runtime* runtime_;
};

// One call's way back.
class Runtime::Channel : public host::CallChannel {
 public:
  Channel(std::shared_ptr<Events> events, std::string id, std::uint64_t serial)
      : events_(std::move(events)), id_(std::move(id)), serial_(serial) {}
  void answer(CallAnswer answer) override { events_->answer(id_, serial_, std::move(answer)); }

 private:
  std::shared_ptr<Events> events_;
  std::string id_;
  std::uint64_t serial_;
};

Runtime::Runtime(std::shared_ptr<MessageSink> out) : out_(std::move(out)), events_(std::make_shared<Events>(this)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::addPlugin(std::shared_ptr<host::PluginBase> plugin, host::HostBridge* bridge,
                        host::PluginSettings settings) {
  plugin->attach(bridge, std::move(settings), events_);
  auto queue = platform::dispatch::DispatchQueue::makeSerial("plugin." + plugin->jsName());
  plugins_.push_back({std::move(plugin), std::move(queue)});
}

void Runtime::loadPlugins() {
  for (auto& plugin : plugins_) plugin.instance->load();
}

std::shared_ptr<host::PluginBase> Runtime::plugin(const std::string& jsName) const {
  const Plugin* found = findPlugin(jsName);
  return found ? found->instance : nullptr;
}

const Runtime::Plugin* Runtime::findPlugin(const std::string& jsName) const {
  for (const auto& plugin : plugins_) {
    if (plugin.instance->jsName() == jsName) return &plugin;
  }
  return nullptr;
}

// What went wrong in the page, as the page's client reports it under `tideway dev`, with the position:
// "page: app.js:12:5: Uncaught TypeError: …".
void Runtime::logPageError(const JsonObject& report) {
  std::string where = report.getString("source").value_or("");
  if (auto line = report.getInt("line"); line && *line > 0) where += ":" + std::to_string(*line);
  if (auto column = report.getInt("column"); column && *column > 0) where += ":" + std::to_string(*column);
  const std::string text = "page: " + (where.empty() ? "" : where + ": ") + report.getString("message").value_or("");
  if (report.getString("level") == "warning") {
    host::HostLog::warning(text);
  } else {
    host::HostLog::error(text);
  }
}

std::vector<std::string> Runtime::pluginNames() const {
  std::vector<std::string> names;
  for (const auto& plugin : plugins_) names.push_back(plugin.instance->jsName());
  return names;
}

void Runtime::setSimulationControl(SimulationControl* simulation) { simulation_ = simulation; }

void Runtime::setBacklog(std::shared_ptr<transport::Backlog> backlog) { backlog_ = std::move(backlog); }

void Runtime::shutdown() {
  events_->detach();
  for (auto& plugin : plugins_) plugin.queue.reset();  // joins each queue's thread
  plugins_.clear();
}

void Runtime::receive(std::string_view text, std::size_t lineNumber, std::size_t padding) {
  std::string parseError;
  json::JsonParseOptions options;
  options.taggedDates = true;
  auto message = json::parseJson(text, options, &parseError, padding);
  if (!message) {
    // The web application waits for an answer to its call; the error line names the call where it can.
    sendError("Malformed JSON: " + parseError, lineNumber, json::leadingTextMember(text, "id"));
    return;
  }
  JsonObject* object = message->asObject();
  if (!object) {
    sendError("A message must be a JSON object", lineNumber);
    return;
  }
  const auto type = object->getString("type");
  const auto id = object->getString("id");
  if (!type) {
    sendError("A message needs a \"type\"", lineNumber, id);
  } else if (*type == "call") {
    receiveCall(*object, lineNumber);
  } else if (*type == "listen" || *type == "unlisten") {
    receiveListen(*object, lineNumber, *type == "listen");
  } else if (*type == "console") {
    logPageError(*object);
  } else if (*type == "sim") {
    if (!simulation_) {
      sendError("Simulation commands need the simulated platform", lineNumber, id);
    } else if (auto failure = simulation_->perform(*object)) {
      sendError(*failure, lineNumber, id);
    }
  } else {
    sendError("Unknown message type " + quoted(*type), lineNumber, id);
  }
}

void Runtime::receiveCall(JsonObject& message, std::size_t lineNumber) {
  const auto id = message.getString("id");
  if (!id) {
    sendError("A call needs a text \"id\"", lineNumber);
    return;
  }
  const auto pluginName = message.getString("plugin");
  const auto methodName = message.getString("method");
  if (!pluginName || !methodName) {
    sendError("A call needs a text \"plugin\" and \"method\"", lineNumber, id);
    return;
  }
  JsonObject options;
  if (JsonValue* given = message.find("options"); given && !given->isNull()) {
    if (!given->asObject()) {
      sendError("A call's \"options\" must be an object", lineNumber, id);
      return;
    }
    options = std::move(*given->asObject());  // a write's payload may be many megabytes: no copies
  }

  const Plugin* plugin = findPlugin(*pluginName);
  const host::PluginMethodDescriptor* method = plugin ? plugin->instance->method(*methodName) : nullptr;

  std::uint64_t serial;
  {
    std::lock_guard lock(mutex_);
    const auto [open, added] = openCalls_.try_emplace(*id);
    if (!added) {
      sendError("Call " + quoted(*id) + " is still open", lineNumber, id);
      return;
    }
    serial = nextSerial_++;
    open->second = {serial, *pluginName, *methodName};
  }
  auto channel = std::make_shared<Channel>(events_, *id, serial);
  if (!plugin) {
    const std::string message = "Plugin " + quoted(*pluginName) + " is not available on " + host::kRuntimeName + ".";
    logMisspelling(message, *pluginName, pluginNames());
    host::PluginCall(*id, *methodName, {}, channel).unimplemented(message);
    return;
  }
  if (!method) {
    const std::string message = "Method " + quoted(*methodName) + " is not implemented by plugin " + quoted(*pluginName) + ".";
    logMisspelling(message, *methodName, methodNames(*plugin->instance));
    host::PluginCall(*id, *methodName, {}, channel).unimplemented(message);
    return;
  }
  if (plugin->instance->shouldStringifyDatesInCalls()) stringifyDatesIn(options);

  host::PluginCall call(*id, *methodName, std::move(options), channel);
  if (method->returnType == host::PluginReturnType::callback) call.setKeepAlive(true);
  if (backlog_) backlog_->callWaiting();
  plugin->queue->async([call, run = method->method, plugin = *pluginName, backlog = backlog_] {
    if (backlog) backlog->callStarted();
    try {
      run(call);
    } catch (const std::exception& error) {
      host::HostLog::error(plugin + "." + call.methodName() + " threw: " + error.what());
      call.setKeepAlive(false);
      call.reject(error.what());
    } catch (...) {
      host::HostLog::error(plugin + "." + call.methodName() + " threw");
      call.setKeepAlive(false);
      call.reject("The method failed.");
    }
  });
}

void Runtime::receiveListen(const JsonObject& message, std::size_t lineNumber, bool listen) {
  const auto pluginName = message.getString("plugin");
  const auto eventName = message.getString("event");
  if (!pluginName || !eventName) {
    sendError("A listen or unlisten needs a text \"plugin\" and \"event\"", lineNumber, message.getString("id"));
    return;
  }
  if (!findPlugin(*pluginName)) {
    sendError("Plugin " + quoted(*pluginName) + " is not available on " + std::string(host::kRuntimeName) + ".",
              lineNumber, message.getString("id"));
    return;
  }
  const auto key = std::make_pair(*pluginName, *eventName);
  std::lock_guard lock(mutex_);
  if (!listen) {
    listeners_.erase(key);
    return;
  }
  listeners_.insert(key);
  auto retained = retained_.find(key);
  if (retained == retained_.end()) return;
  auto events = std::move(retained->second);
  retained_.erase(retained);
  for (const auto& data : events) sendEvent(key.first, key.second, data);
}

void Runtime::removeAllListeners() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

void Runtime::answer(const std::string& id, std::uint64_t serial, CallAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    auto open = openCalls_.find(id);
    if (open == openCalls_.end() || open->second.serial != serial) {
      host::HostLog::debug("dropped an answer to call " + quoted(id) + ", which is no longer open");
      return;
    }
    if (!answer.keepAlive) openCalls_.erase(open);
  }
  if (!answer.ok && answer.underlyingError) {
    host::HostLog::debug("call " + quoted(id) + " rejected; underlying error: " + *answer.underlyingError);
  }
  // The books are closed; the line can be written outside the lock. Answers given on one thread keep
  // their order.
  if (answer.ok && answer.streamed) {
    sendStreamed(id, answer.keepAlive, *answer.streamed);
    return;
  }
  if (answer.ok && dataSize(answer.data) >= kWrittenInPieces) {
    out_->sendInPieces([&](const MessageSink::Piece& piece) {
      ProtocolLine line("result");
      line.text("id", id).flag("ok", true);
      if (answer.keepAlive) line.flag("keepAlive", true);
      std::move(line).finishInPieces("data", *answer.data, piece);
    });
    return;
  }
  ProtocolLine line("result", dataSize(answer.data));
  line.text("id", id).flag("ok", answer.ok);
  if (answer.keepAlive) line.flag("keepAlive", true);
  if (answer.ok) {
    if (answer.data) line.object("data", *answer.data);
  } else {
    line.open("error").text("message", answer.message);
    if (answer.code) line.text("code", *answer.code);
    if (answer.data) line.object("data", *answer.data);
    line.close();
  }
  out_->send(std::move(line).finish());
}

// A streamed answer names "ok" after its data, so that a failure while the text is written still ends
// the line, well formed, as a rejection.
void Runtime::sendStreamed(const std::string& id, bool keepAlive, const host::StreamedText& text) {
  out_->sendInPieces([&](const MessageSink::Piece& piece) {
    std::string head = R"({"type":"result","id":)" + quoted(id);
    if (text.cannotFail) head += R"(,"ok":true)";
    if (keepAlive) head += R"(,"keepAlive":true)";
    head += R"(,"data":{)" + quoted(text.key) + R"(:")";
    if (!piece(head)) return;
    bool readerGone = false;
    std::optional<host::CallRejection> failure;
    try {
      failure = text.produce([&](std::string_view part) {
        if (!readerGone && !piece(part)) readerGone = true;
        return !readerGone;
      });
    } catch (const std::exception& error) {
      failure = host::CallRejection{error.what(), std::nullopt};
    }
    if (readerGone) return;
    if (!failure || text.cannotFail) {
      if (failure) host::HostLog::error("call " + quoted(id) + ": a text that cannot fail failed: " + failure->message);
      piece(text.cannotFail ? R"("}})" : R"("},"ok":true})");
      return;
    }
    std::string tail = R"("},"ok":false,"error":{"message":)" + quoted(failure->message);
    if (failure->code) tail += R"(,"code":)" + quoted(*failure->code);
    piece(tail + "}}");
  });
}

void Runtime::deliverEvent(const std::string& jsName, const std::string& eventName, std::optional<JsonObject> data,
                           bool retain) {
  const auto key = std::make_pair(jsName, eventName);
  std::lock_guard lock(mutex_);
  if (listeners_.count(key)) {
    sendEvent(jsName, eventName, data);
  } else if (retain) {
    retained_[key].push_back(std::move(data));
  }
}

void Runtime::deliverValue(const std::string& jsName, const std::string& eventName, const JsonObject& data) {
  const auto key = std::make_pair(jsName, eventName);
  ProtocolLine line("event", dataSize(data));
  line.text("plugin", jsName).text("event", eventName).object("data", data);
  std::lock_guard lock(mutex_);
  if (listeners_.count(key)) out_->sendValue(std::move(line).finish(), jsName + " " + eventName);
}

void Runtime::sendEvent(const std::string& jsName, const std::string& eventName, const std::optional<JsonObject>& data) {
  ProtocolLine line("event", dataSize(data));
  line.text("plugin", jsName).text("event", eventName);
  if (data) line.object("data", *data);
  out_->send(std::move(line).finish());
}

void Runtime::sendError(const std::string& message, std::size_t lineNumber, const std::optional<std::string>& id) {
  ProtocolLine line("error");
  line.text("message", message).count("line", lineNumber);
  if (id) line.text("id", *id);
  out_->send(std::move(line).finish());
}

void Runtime::sendSim(JsonObject report) {
  JsonObject line{{"type", "sim"}};
  for (std::size_t i = 0; i < report.size(); ++i) line.set(report.keys()[i], report.valueAt(i));
  out_->send(json::toJsonText(JsonValue(std::move(line))));
}

std::vector<std::string> Runtime::openCalls() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::uint64_t, std::string>> ordered;
  for (const auto& [id, call] : openCalls_) ordered.emplace_back(call.serial, id + " (" + call.plugin + "." + call.method + ")");
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> out;
  for (auto& entry : ordered) out.push_back(std::move(entry.second));
  return out;
}

}  // namespace tideway::runtime
