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

BridgeSession::BridgeSession(Runtime& runtime, json::JsonArray plugins, bool lockstep)
    : runtime_(runtime),
      lockstep_(lockstep),
      welcome_(json::toJsonText(json::JsonValue(json::JsonObject{{"type", "hello"},
                                                                {"runtime", "Tideway"},
                                                                {"version", kVersion},
                                                                {"virtualClock", lockstep},
                                                                {"plugins", std::move(plugins)}}))) {}

std::optional<std::string> BridgeSession::readHello(std::string_view text) {
  const auto message = json::parseJson(text);
  const json::JsonObject* object = message ? message->asObject() : nullptr;
  if (!object || object->getString("type") != "hello") return std::nullopt;
  return object->getString("token").value_or("");
}

void BridgeSession::receive(std::string_view text, std::size_t number, std::size_t padding, bool moreAtHand) {
  runtime_.receive(text, number, padding, moreAtHand && !lockstep_);
  if (lockstep_) platform::dispatch::Activity::settle();
}

void BridgeSession::startCalls() { runtime_.startCalls(); }

void BridgeSession::refuse(const std::string& why, std::size_t number) { runtime_.sendError(why, number); }

void BridgeSession::pageLeft() { runtime_.removeAllListeners(); }

void BridgeSession::inputEnded() {
  runtime_.startCalls();
  platform::dispatch::Activity::settle();
  if (lockstep_) {
    for (const auto& open : runtime_.openCalls()) host::HostLog::warning("call still open at end of input: " + open);
  }
  endApplicationSoon();
}

void BridgeSession::interrupted() { endApplicationSoon(); }

}  // namespace tideway::runtime::transport
