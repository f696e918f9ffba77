/*
 * Sits between a transport and the runtime. The greeting is built once at construction, messages
 * go to Runtime::receive, and in lockstep the calling thread then waits for the system to settle.
 * Both ways of ending the session queue the termination on the main queue instead of running it in
 * the caller.
 */
#include "runtime/transport/BridgeSession.hpp"

#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Version.hpp"

namespace tideway::runtime::transport {

namespace {

void endApplicationSoon() {
  platform::dispatch::DispatchQueue::main().async([] { platform::ui::Application::shared().terminate(0); });
}

}  // namespace

namespace {

std::string greeting(json::JsonArray plugins, bool lockstep, bool dev) {
  json::JsonObject hello{{"type", "hello"}, {"runtime", "Tideway"}, {"version", kVersion}, {"virtualClock", lockstep}};
  if (dev) hello.set("dev", true);
  hello.set("plugins", std::move(plugins));
  return json::toJsonText(json::JsonValue(std::move(hello)));
}

}  // namespace

BridgeSession::BridgeSession(Runtime& runtime, json::JsonArray plugins, bool lockstep, bool dev)
    : runtime_(runtime), lockstep_(lockstep), welcome_(greeting(std::move(plugins), lockstep, dev)) {}

// A hello without a token yields an empty string, not nullopt, so the caller can tell it from some
// other message.
std::optional<std::string> BridgeSession::readHello(std::string_view text) {
  const auto message = json::parseJson(text);
  const json::JsonObject* object = message ? message->asObject() : nullptr;
  if (!object || object->getString("type") != "hello") return std::nullopt;
  return object->getString("token").value_or("");
}

void BridgeSession::receive(std::string_view text, std::size_t number, std::size_t padding, bool moreAtHand) {
  // Lockstep masks moreAtHand, so no call is held for a batch while settle() waits.
  runtime_.receive(text, number, padding, moreAtHand && !lockstep_);
  if (lockstep_) platform::dispatch::Activity::settle();
}

void BridgeSession::startCalls() { runtime_.startCalls(); }

void BridgeSession::refuse(const std::string& why, std::size_t number) { runtime_.sendError(why, number); }

void BridgeSession::pageLeft() { runtime_.removeAllListeners(); }

void BridgeSession::inputEnded() {
  // Comes before settle(), because calls still held for a batch would otherwise not be among the
  // work it waits for.
  runtime_.startCalls();
  platform::dispatch::Activity::settle();
  if (lockstep_) {
    for (const auto& open : runtime_.openCalls()) host::HostLog::warning("call still open at end of input: " + open);
  }
  endApplicationSoon();
}

void BridgeSession::interrupted() { endApplicationSoon(); }

}  // namespace tideway::runtime::transport
