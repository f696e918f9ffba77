/*
 * Gives a plugin typed access to a call's options and turns its outcome into a CallAnswer for the
 * call's channel. Copies of a call share one State, so options, keep-alive and noted mistakes are
 * common to them. The typed getters pass their result through noted, which records options of the
 * wrong type; reject writes those records to the log before it answers. Both resolve and reject
 * end in send, which adds the current keep-alive flag.
 */
#include "host/PluginCall.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/HostLog.hpp"

namespace tideway::host {

namespace {

// The words complete a sentence of the form "... is a number, not an integer". Integral numbers
// are told apart so that 2.5 read by getInt gives exactly that text.
const char* typeName(const json::JsonValue& value) {
  switch (value.type()) {
    case json::JsonValue::Type::null: return "null";
    case json::JsonValue::Type::boolean: return "a boolean";
    case json::JsonValue::Type::number: return value.asInteger() ? "an integer" : "a number";
    case json::JsonValue::Type::string: return "text";
    case json::JsonValue::Type::array: return "an array";
    case json::JsonValue::Type::object: return "an object";
    case json::JsonValue::Type::date: return "a date";
  }
  return "a value";
}

}  // namespace

// Shared by all copies of a call. The mutex guards only mistypedOptions and keepAlive is atomic;
// the other members are filled in by the constructor without a lock, and takeString later changes
// options without one.
struct PluginCall::State {
  std::string callbackId;
  std::string methodName;
  json::JsonObject options;
  std::shared_ptr<CallChannel> channel;
  std::atomic<bool> keepAlive{false};
  // Options a typed getter found with another type: "\"path\" is a number, not text".
  std::mutex mutex;
  std::vector<std::string> mistypedOptions;
};

// A typed getter that found nothing although the key is there: the option has another type.
// A key a getter of another type then reads is no mistake.
template <typename T>
const T& PluginCall::noted(const T& found, std::string_view key, const char* expected) const {
  const json::JsonValue* value = options().find(key);
  // A missing key or an explicit null counts as an option left out, not as a mistake.
  if (!value || value->isNull()) return found;
  // The closing quote and " is " belong to the prefix, so clearing mistakes for "path" leaves
  // those for "pathname" alone.
  const std::string named = "\"" + std::string(key) + "\" is ";
  std::lock_guard lock(state_->mutex);
  auto& mistakes = state_->mistypedOptions;
  if (found) {
    // A method may try several types in turn. For the text option "id", getInt first notes that it
    // is text, not an integer; a getString that then succeeds removes the note.
    std::erase_if(mistakes, [&](const std::string& mistake) { return mistake.rfind(named, 0) == 0; });
    return found;
  }
  std::string mistake = named + typeName(*value) + ", not " + expected;
  // Reading the same option twice with the same wrong type is noted once.
  if (std::find(mistakes.begin(), mistakes.end(), mistake) == mistakes.end()) mistakes.push_back(std::move(mistake));
  return found;
}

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

std::optional<std::string> PluginCall::getString(std::string_view key) const {
  // The getter's result is a temporary that noted returns by reference; it is copied into the
  // return value before the temporary ends.
  return noted(options().getString(key), key, "text");
}

std::string PluginCall::getString(std::string_view key, const std::string& defaultValue) const {
  // The default also replaces a value of the wrong type, and that mistake is still noted for a
  // later rejection.
  return getString(key).value_or(defaultValue);
}

std::optional<std::int64_t> PluginCall::getInt(std::string_view key) const {
  return noted(options().getInt(key), key, "an integer");
}

std::int64_t PluginCall::getInt(std::string_view key, std::int64_t defaultValue) const {
  return getInt(key).value_or(defaultValue);
}

std::optional<double> PluginCall::getDouble(std::string_view key) const {
  return noted(options().getDouble(key), key, "a number");
}

double PluginCall::getDouble(std::string_view key, double defaultValue) const {
  return getDouble(key).value_or(defaultValue);
}

std::optional<bool> PluginCall::getBool(std::string_view key) const { return noted(options().getBool(key), key, "a boolean"); }

bool PluginCall::getBool(std::string_view key, bool defaultValue) const { return getBool(key).value_or(defaultValue); }

std::optional<json::JsonObject> PluginCall::getObject(std::string_view key) const {
  return noted(options().getObject(key), key, "an object");
}

std::optional<json::JsonArray> PluginCall::getArray(std::string_view key) const {
  return noted(options().getArray(key), key, "an array");
}

std::optional<std::vector<std::string>> PluginCall::getStringArray(std::string_view key) const {
  const json::JsonValue* value = options().find(key);
  std::optional<std::vector<std::string>> found;
  // One element of another type leaves found empty, so the note reads "is an array, not an array
  // of text".
  if (value && value->asArray()) found = json::stringElements(*value->asArray());
  return noted(found, key, "an array of text");
}

std::optional<std::vector<json::JsonObject>> PluginCall::getObjectArray(std::string_view key) const {
  const json::JsonValue* value = options().find(key);
  std::optional<std::vector<json::JsonObject>> found;
  if (value && value->asArray()) found = json::objectElements(*value->asArray());
  return noted(found, key, "an array of objects");
}

// Bypasses noted, so an option of another type is neither recorded nor removed.
std::optional<std::string> PluginCall::takeString(std::string_view key) const {
  json::JsonValue* value = state_->options.find(key);
  std::string* text = value ? value->asString() : nullptr;
  if (!text) return std::nullopt;
  // The text must be moved out before the erase, which destroys the value that the pointer refers
  // to.
  std::string taken = std::move(*text);
  state_->options.erase(key);
  return taken;
}

// The flag is read at the moment of answering and replaces whatever the answer held, so
// setKeepAlive must come before the answer it is meant to affect. Without a channel the answer is
// dropped.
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
  // Must run before message is moved into the answer below.
  logMistypedOptions(message);
  CallAnswer answer;
  answer.ok = false;
  answer.message = std::move(message);
  answer.code = std::move(code);
  answer.underlyingError = std::move(underlyingError);
  answer.data = std::move(data);
  send(std::move(answer));
}

// A rejection after an option of the wrong type: the answer's message stays the plugin's; the log says
// which option it was, so that the developer sees what to change.
void PluginCall::logMistypedOptions(const std::string& message) const {
  std::vector<std::string> mistakes;
  {
    std::lock_guard lock(state_->mutex);
    // Swapping empties the shared list, so a later rejection of a kept-alive call does not repeat
    // these mistakes, and the log is written without holding the lock.
    mistakes.swap(state_->mistypedOptions);
  }
  if (mistakes.empty()) return;
  // With an integer given for "path", the line ends: its option "path" is an integer, not text.
  // Several mistakes are joined by semicolons.
  std::string line = "call " + callbackId() + " (" + methodName() + ") was rejected with \"" + message + "\"; its option";
  line += mistakes.size() > 1 ? "s " : " ";
  for (std::size_t i = 0; i < mistakes.size(); ++i) line += (i ? "; " : "") + mistakes[i];
  HostLog::info(line);
}

// Goes through reject, so noted option mistakes are logged for this answer too.
void PluginCall::unavailable(std::string message) const { reject(std::move(message), kUnavailableCode); }

void PluginCall::unimplemented() const { unimplemented(kUnimplementedMessage); }

void PluginCall::unimplemented(std::string message) const { reject(std::move(message), kUnimplementedCode); }

void PluginCall::setKeepAlive(bool keepAlive) const { state_->keepAlive.store(keepAlive); }

bool PluginCall::keepAlive() const { return state_->keepAlive.load(); }

}  // namespace tideway::host
