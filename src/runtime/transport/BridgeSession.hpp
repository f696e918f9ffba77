#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/Json.hpp"

namespace tideway::runtime {
class Runtime;
}

namespace tideway::runtime::transport {

// The protocol steps every transport shares, whatever carries the messages: the greeting a page gets
// for its "hello", the messages in order (in lockstep each runs until the system is quiescent before
// the next is taken), refusals of messages over a transport's limit, a page that went away (its
// listeners go with it) and the end of input. A transport makes one when it starts and hands it every
// message; the thread rule is the transport's: one thread at a time.
class BridgeSession {
 public:
  // Messages of stdio and the window are refused above this size (the WebSocket has its own frame limits).
  static constexpr std::size_t kMessageLimitBytes = 512u << 20;

  // `dev`: the greeting tells the page so (`tideway dev`): it then reports its errors to the terminal.
  BridgeSession(Runtime& runtime, json::JsonArray plugins, bool lockstep, bool dev = false);
  BridgeSession(const BridgeSession&) = delete;
  BridgeSession& operator=(const BridgeSession&) = delete;

  bool lockstep() const { return lockstep_; }

  // A page's "hello": nothing when `text` is not one; else the token it carries (empty when none).
  static std::optional<std::string> readHello(std::string_view text);
  // The greeting, as JSON text: {"type":"hello","runtime":"Tideway","version":…,"virtualClock":…,"plugins":[…]},
  // with "dev": true under `tideway dev`.
  const std::string& welcome() const { return welcome_; }

  // One message of the web application; `number` counts the page's messages from 1 (error reports name
  // it); `padding`: readable bytes after the text (see parseJson). In lockstep the call returns once the
  // system is quiescent, so the caller must be a thread that may wait. A transport that has further
  // messages at hand says `moreAtHand` (calls then go to their plugins in batches) and calls startCalls
  // before it waits for anything.
  void receive(std::string_view text, std::size_t number, std::size_t padding = 0, bool moreAtHand = false);
  void startCalls();
  // A message the transport did not take: answered with an error line naming `why`.
  void refuse(const std::string& why, std::size_t number);
  // The page that registered the listeners went away; events retained until consumed queue again.
  void pageLeft();
  // End of input: what is in progress finishes (work scheduled for later aside); in lockstep the calls
  // still open are reported; then the application ends with status 0.
  void inputEnded();
  // The person interrupted the session (SIGINT, SIGTERM): the application ends with status 0. Any thread.
  void interrupted();

 private:
  Runtime& runtime_;
  bool lockstep_;
  std::string welcome_;
};

}  // namespace tideway::runtime::transport
