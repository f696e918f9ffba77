#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/Json.hpp"

namespace tideway::host {

inline constexpr const char* kRuntimeName = "Tideway";
inline constexpr const char* kUnavailableCode = "UNAVAILABLE";
inline constexpr const char* kUnimplementedCode = "UNIMPLEMENTED";
inline constexpr const char* kUnimplementedMessage = "Not implemented.";

// A rejection as the plugin gives it.
struct CallRejection {
  std::string message;
  std::optional<std::string> code;
};

// A text too large to hold whole (a file's content as Base64, say), which an answer carries as the value
// of `key` in its data and which goes out in pieces as the answer is written: `produce` writes them in
// order through `write`, which says false once the reader is gone (then stop). A failure while
// producing ends the answer as a rejection. Its characters must be ones a JSON string carries as they
// are (Base64 or hexadecimal text); `produce` runs once, on the answering thread, before the answer
// returns.
//
// A text whose source is already in memory (only its encoding is left) cannot fail: `cannotFail` then
// lets the answer read as any other, "ok" ahead of the data.
struct StreamedText {
  using Write = std::function<bool(std::string_view piece)>;
  std::string key;
  std::function<std::optional<CallRejection>(const Write& write)> produce;
  bool cannotFail = false;
};

// One answer to a call, as the plugin gave it.
struct CallAnswer {
  bool ok = true;
  std::optional<json::JsonObject> data;  // resolve: the result; reject: extra data
  std::string message;             // reject only
  std::optional<std::string> code;
  std::optional<std::string> underlyingError;  // the description of the error behind a rejection
  bool keepAlive = false;                      // the call's keep-alive when it was answered
  std::optional<StreamedText> streamed;        // resolve: the data's one value, written in pieces
};

// Where a call's answers go; the runtime implements it. Any thread may answer.
class CallChannel {
 public:
  virtual ~CallChannel() = default;
  virtual void answer(CallAnswer answer) = 0;
};

// One call from the web application: a method name, options and the means to answer. Copies share the
// call: answering through any copy answers the one call. The host answers each call exactly once; a
// kept-alive call may be answered many times until keep-alive is switched off.
class PluginCall {
 public:
  PluginCall(std::string callbackId, std::string methodName, json::JsonObject options,
             std::shared_ptr<CallChannel> channel);

  const std::string& callbackId() const;
  const std::string& methodName() const;
  const json::JsonObject& options() const;  // raw access by key

  // Typed getters: a value of another type counts as absent (and is named in the log when the call is
  // then rejected).
  std::optional<std::string> getString(std::string_view key) const;
  std::string getString(std::string_view key, const std::string& defaultValue) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::int64_t getInt(std::string_view key, std::int64_t defaultValue) const;
  std::optional<double> getDouble(std::string_view key) const;
  double getDouble(std::string_view key, double defaultValue) const;
  std::optional<bool> getBool(std::string_view key) const;
  bool getBool(std::string_view key, bool defaultValue) const;
  std::optional<json::JsonObject> getObject(std::string_view key) const;
  std::optional<json::JsonArray> getArray(std::string_view key) const;
  // Nothing when any element is of another type.
  std::optional<std::vector<std::string>> getStringArray(std::string_view key) const;
  std::optional<std::vector<json::JsonObject>> getObjectArray(std::string_view key) const;
  // Takes a text out of the options, for a payload too large to copy: the key is absent afterwards.
  // Nothing when the option is not text. Only the method that handles the call may take its options.
  std::optional<std::string> takeString(std::string_view key) const;

  void resolve() const;
  void resolve(json::JsonObject data) const;
  // Resolves with data holding the one streamed text (see StreamedText).
  void resolve(StreamedText text) const;
  void reject(std::string message, std::optional<std::string> code = std::nullopt,
              std::optional<std::string> underlyingError = std::nullopt,
              std::optional<json::JsonObject> data = std::nullopt) const;
  // The host's rejection for what this platform does not offer (code UNAVAILABLE).
  void unavailable(std::string message) const;
  // The host's rejection for what is not implemented (code UNIMPLEMENTED, "Not implemented.").
  void unimplemented() const;
  void unimplemented(std::string message) const;

  void setKeepAlive(bool keepAlive) const;
  bool keepAlive() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  void send(CallAnswer answer) const;
  template <typename T>
  const T& noted(const T& found, std::string_view key, const char* expected) const;
  void logMistypedOptions(const std::string& message) const;
};

}  // namespace tideway::host
