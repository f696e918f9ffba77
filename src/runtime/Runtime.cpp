#include "runtime/Runtime.hpp"

#include <algorithm>
#include <exception>
#include <shared_mutex>

#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "runtime/DidYouMean.hpp"
#include "runtime/HeldLines.hpp"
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
class Runtime::Events : public host::EventSink, public CallAnswers {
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
  void answer(OpenCall& call, CallAnswer&& answer) override {
    std::shared_lock lock(mutex_);
    if (runtime_) runtime_->answer(call, std::move(answer));
  }
  void detach() {
    std::unique_lock lock(mutex_);
    runtime_ = nullptr;
  }

 private:
  std::shared_mutex mutex_;
  Runtime* runtime_;
};

// The members of a message that decide what it is, as text where they are text, read without building
// the message (the last of a key given twice counts, as in a JsonObject).
class Runtime::CallMessage : public json::JsonMembers {
 public:
  void member(std::string_view key, const json::JsonMember& value) override {
    if (key == "type") {
      type = value.text();
    } else if (key == "id") {
      id = value.text();
    } else if (key == "plugin") {
      plugin = value.text();
    } else if (key == "method") {
      method = value.text();
    } else if (key == "options") {
      options = value;
    }
  }
  static std::optional<std::string> copy(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }

  std::optional<std::string_view> type, id, plugin, method;
  std::optional<json::JsonMember> options;
};

Runtime::Runtime(std::shared_ptr<MessageSink> out)
    : out_(std::move(out)), events_(std::make_shared<Events>(this)), books_(events_) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::addPlugin(std::shared_ptr<host::PluginBase> plugin, host::HostBridge* bridge,
                        host::PluginSettings settings) {
  plugin->attach(bridge, std::move(settings), events_);
  auto queue = platform::dispatch::DispatchQueue::makeSerial("plugin." + plugin->jsName());
  plugins_.push_back({std::move(plugin), std::move(queue)});
  waitingCalls_.emplace_back();
}

void Runtime::loadPlugins() {
  for (auto& plugin : plugins_) plugin.instance->load();
}

std::shared_ptr<host::PluginBase> Runtime::plugin(const std::string& jsName) const {
  const Plugin* found = findPlugin(jsName);
  return found ? found->instance : nullptr;
}

const Runtime::Plugin* Runtime::findPlugin(std::string_view jsName) const {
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
  waitingCalls_.assign(plugins_.size(), {});
  for (auto& plugin : plugins_) plugin.queue.reset();  // joins each queue's thread
  plugins_.clear();
  waitingCalls_.clear();
}

void Runtime::receive(std::string_view text, std::size_t lineNumber, std::size_t padding, bool moreAtHand) {
  json::JsonParseOptions options;
  options.taggedDates = true;
  CallMessage message;
  std::string parseError;
  const json::JsonShape shape = json::readJsonObject(text, options, message, &parseError, padding);
  if (shape == json::JsonShape::object && message.type == "call") {
    receiveCall(message, lineNumber);
    if (!moreAtHand) startCalls();
    return;
  }
  startCalls();  // what came before goes first
  if (shape == json::JsonShape::malformed) {
    // The web application waits for an answer to its call; the error line names the call where it can.
    sendError("Malformed JSON: " + parseError, lineNumber, json::leadingTextMember(text, "id"));
  } else if (shape == json::JsonShape::notAnObject) {
    sendError("A message must be a JSON object", lineNumber);
  } else if (!message.type) {
    sendError("A message needs a \"type\"", lineNumber, CallMessage::copy(message.id));
  } else {
    receiveOther(text, lineNumber, padding);
  }
}

// Messages other than calls are few: they are read whole.
void Runtime::receiveOther(std::string_view text, std::size_t lineNumber, std::size_t padding) {
  json::JsonParseOptions options;
  options.taggedDates = true;
  auto message = json::parseJson(text, options, nullptr, padding);
  JsonObject* object = message ? message->asObject() : nullptr;
  if (!object) return;  // read as an object a moment ago
  const auto type = object->getString("type");
  const auto id = object->getString("id");
  if (*type == "listen" || *type == "unlisten") {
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

void Runtime::receiveCall(const CallMessage& message, std::size_t lineNumber) {
  if (!message.id) {
    sendError("A call needs a text \"id\"", lineNumber);
    return;
  }
  std::string id(*message.id);
  if (!message.plugin || !message.method) {
    sendError("A call needs a text \"plugin\" and \"method\"", lineNumber, id);
    return;
  }
  JsonObject options;
  if (message.options && !message.options->isNull()) {
    if (!message.options->isObject()) {
      sendError("A call's \"options\" must be an object", lineNumber, id);
      return;
    }
    options = std::move(*message.options->take().asObject());
  }

  const Plugin* plugin = findPlugin(*message.plugin);
  const host::PluginMethodDescriptor* method = plugin ? plugin->instance->method(*message.method) : nullptr;
  std::shared_ptr<OpenCall> open = books_.open(id, *message.plugin, *message.method);
  if (!open) {
    sendError("Call " + quoted(id) + " is still open", lineNumber, id);
    return;
  }
  if (!plugin || !method) {
    const std::string pluginName(*message.plugin), methodName(*message.method);
    if (!plugin) {
      const std::string text = "Plugin " + quoted(pluginName) + " is not available on " + host::kRuntimeName + ".";
      logMisspelling(text, pluginName, pluginNames());
      host::PluginCall(id, methodName, {}, open).unimplemented(text);
    } else {
      const std::string text = "Method " + quoted(methodName) + " is not implemented by plugin " + quoted(pluginName) + ".";
      logMisspelling(text, methodName, methodNames(*plugin->instance));
      host::PluginCall(id, methodName, {}, open).unimplemented(text);
    }
    return;
  }
  if (plugin->instance->shouldStringifyDatesInCalls()) stringifyDatesIn(options);
  queueCall(*plugin, {std::move(id), method, std::move(options), std::move(open)});
}

void Runtime::queueCall(const Plugin& plugin, WaitingCall call) {
  if (backlog_) backlog_->callWaiting();
  const auto index = static_cast<std::size_t>(&plugin - plugins_.data());
  waitingCalls_[index].push_back(std::move(call));
  if (waitingCalls_[index].size() >= kCallsPerBatch) startCalls(index);
}

void Runtime::startCalls() {
  for (std::size_t i = 0; i < waitingCalls_.size(); ++i) startCalls(i);
}

// The plugin's queue gets the calls waiting for it as one task: the queue's lock, its wake-up and the
// activity count then cost once per batch.
void Runtime::startCalls(std::size_t index) {
  std::vector<WaitingCall>& waiting = waitingCalls_[index];
  if (waiting.empty()) return;
  const Plugin& plugin = plugins_[index];
  const std::size_t size = waiting.size();
  plugin.queue->async([calls = std::move(waiting), &name = plugin.instance->jsName(), backlog = backlog_,
                       out = out_]() mutable { runCalls(calls, name, backlog.get(), *out); });
  waiting = {};
  waiting.reserve(size);  // the next batch is likely as large: one call at a time, or full batches
}

void Runtime::runCalls(std::vector<WaitingCall>& calls, const std::string& plugin, transport::Backlog* backlog,
                       MessageSink& out) {
  if (backlog) backlog->callsStarted(calls.size());
  // The answers of a batch leave together, when its last call starts; that one's go out as they come.
  HeldLines held(out);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i + 1 == calls.size()) held.release();
    WaitingCall& waiting = calls[i];
    const host::PluginCall call(std::move(waiting.id), waiting.method->name, std::move(waiting.options),
                                std::move(waiting.open));
    if (waiting.method->returnType == host::PluginReturnType::callback) call.setKeepAlive(true);
    try {
      waiting.method->method(call);
    } catch (const std::exception& error) {
      host::HostLog::error(plugin + "." + call.methodName() + " threw: " + error.what());
      call.setKeepAlive(false);
      call.reject(error.what());
    } catch (...) {
      host::HostLog::error(plugin + "." + call.methodName() + " threw");
      call.setKeepAlive(false);
      call.reject("The method failed.");
    }
  }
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

void Runtime::answer(OpenCall& call, CallAnswer&& answer) {
  const std::string& id = call.id();
  if (!call.take(!answer.keepAlive)) {
    host::HostLog::debug("dropped an answer to call " + quoted(id) + ", which is no longer open");
    return;
  }
  if (!answer.ok && answer.underlyingError) {
    host::HostLog::debug("call " + quoted(id) + " rejected; underlying error: " + *answer.underlyingError);
  }
  // Answers given on one thread keep their order.
  if (answer.ok && answer.streamed) {
    sendStreamed(id, answer.keepAlive, *answer.streamed);
    return;
  }
  if (answer.ok && dataSize(answer.data) >= kWrittenInPieces) {
    HeldLines::sendHeld(*out_);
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
  // Only an answer that closes its call waits with the batch's: a call kept alive may be answered
  // next from another thread, and that answer must not overtake this one.
  if (answer.keepAlive) {
    HeldLines::sendHeld(*out_);
    out_->send(std::move(line).finish());
  } else {
    HeldLines::send(*out_, std::move(line).finish());
  }
}

// A streamed answer names "ok" after its data, so that a failure while the text is written still ends
// the line, well formed, as a rejection.
void Runtime::sendStreamed(const std::string& id, bool keepAlive, const host::StreamedText& text) {
  HeldLines::sendHeld(*out_);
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
  if (!listeners_.count(key)) return;
  HeldLines::sendHeld(*out_);
  out_->sendValue(std::move(line).finish(), jsName + " " + eventName);
}

void Runtime::sendEvent(const std::string& jsName, const std::string& eventName, const std::optional<JsonObject>& data) {
  ProtocolLine line("event", dataSize(data));
  line.text("plugin", jsName).text("event", eventName);
  if (data) line.object("data", *data);
  HeldLines::send(*out_, std::move(line).finish());
}

void Runtime::sendError(const std::string& message, std::size_t lineNumber, const std::optional<std::string>& id) {
  ProtocolLine line("error");
  line.text("message", message).count("line", lineNumber);
  if (id) line.text("id", *id);
  HeldLines::send(*out_, std::move(line).finish());
}

void Runtime::sendSim(JsonObject report) {
  JsonObject line{{"type", "sim"}};
  for (std::size_t i = 0; i < report.size(); ++i) line.set(report.keys()[i], report.valueAt(i));
  HeldLines::send(*out_, json::toJsonText(JsonValue(std::move(line))));
}

}  // namespace tideway::runtime
