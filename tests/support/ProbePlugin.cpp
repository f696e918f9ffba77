/*
 * Sets up a table of named handlers, so a caller picks a kind of answer by method name and tunes
 * it through the call's options. Some handlers answer before they return, while others hand a copy
 * of the call to a queue or a stream writer that uses it later. Options that are left out fall
 * back to defaults, so many methods can be called bare. A static function puts a factory for the
 * plugin into the shared PluginRegistry.
 */
#include "support/ProbePlugin.hpp"

#include <stdexcept>

#include "runtime/PluginRegistry.hpp"

namespace tideway::testing {

using json::JsonObject;
using host::PluginCall;
using host::PluginReturnType;

ProbePlugin::ProbePlugin()
    : PluginBase("ProbePlugin", "Probe"), worker_(platform::dispatch::DispatchQueue::makeSerial("probe.worker")) {
  setPluginMethods({
      {"noop", PluginReturnType::promise, [](const PluginCall& call) { call.resolve(); }},
      {"echo", PluginReturnType::promise, [](const PluginCall& call) { call.resolve(call.options()); }},
      {"fail", PluginReturnType::promise,
       [](const PluginCall& call) {
         call.reject(call.getString("message", "failed"), call.getString("code"), std::nullopt, call.getObject("data"));
       }},
      {"resolveTwice", PluginReturnType::promise,
       [](const PluginCall& call) {
         // Both answers go out on the same call, so a test can tell by the value, 1 or 2, which of
         // them arrived.
         call.resolve(JsonObject{{"answer", 1}});
         call.resolve(JsonObject{{"answer", 2}});
       }},
      {"stream", PluginReturnType::promise,
       [](const PluginCall& call) {
         // "count" pieces of "piece" as the streamed "text"; with "failAfter", a rejection after that many;
         // with "inMemory", a text that cannot fail.
         host::StreamedText text{"text", [call](const host::StreamedText::Write& write) -> std::optional<host::CallRejection> {
           // The lambda holds its own copy of the call, because it reads the options whenever the
           // text is written, which may be after the handler returned.
           const std::string piece = call.getString("piece", "QUJD");
           const auto failAfter = call.getInt("failAfter");
           for (std::int64_t i = 0; i < call.getInt("count", 3); ++i) {
             // Checked before the write, so failAfter 2 with count 3 writes two pieces and then
             // rejects, and failAfter 0 rejects before the first piece. With failAfter equal to
             // count the loop ends first and the text completes.
             if (failAfter && i == *failAfter) return host::CallRejection{"Read failed.", call.getString("code")};
             if (!write(piece)) break;
           }
           return std::nullopt;
         }};
         text.cannotFail = call.getBool("inMemory", false);
         call.resolve(std::move(text));
       }},
      {"fromThread", PluginReturnType::promise,
       [this](const PluginCall& call) {
         // The call is captured by value, since the handler's reference may be gone by the time
         // the worker queue runs the block.
         worker_->async([call] { call.resolve(JsonObject{{"thread", "worker"}}); });
       }},
      {"after", PluginReturnType::promise,
       [](const PluginCall& call) {
         platform::dispatch::DispatchQueue::main().asyncAfter(call.getDouble("seconds", 0), [call] {
           call.resolve(JsonObject{{"tag", call.getString("tag", "")}});
         });
       }},
      {"ticks", PluginReturnType::callback,
       [](const PluginCall& call) {
         const auto count = call.getInt("count", 3);
         // A count of 3 sends ticks 1, 2 and 3 on the one call, then "done" after keep-alive is
         // switched off, then "late" as an answer beyond the last.
         for (std::int64_t i = 1; i <= count; ++i) call.resolve(JsonObject{{"tick", static_cast<double>(i)}});
         call.setKeepAlive(false);
         call.resolve(JsonObject{{"done", true}});
         call.resolve(JsonObject{{"late", true}});
       }},
      {"emit", PluginReturnType::promise,
       [this](const PluginCall& call) {
         // The event is handed over before the call is resolved, so the answer follows the
         // notification.
         notifyListeners(call.getString("event", "probe"), call.getObject("data"), call.getBool("retain", false));
         call.resolve();
       }},
      {"setDateConversion", PluginReturnType::promise,
       [this](const PluginCall& call) {
         setShouldStringifyDatesInCalls(call.getBool("stringify", true));
         call.resolve();
       }},
      {"types", PluginReturnType::promise,
       [](const PluginCall& call) {
         static const char* names[] = {"null", "boolean", "number", "string", "array", "object", "date"};
         JsonObject types;
         for (std::size_t i = 0; i < call.options().size(); ++i) {
           // The type's enum value is the index into names, so the order and length of that array
           // must match the enum: a type with value 3 is reported as "string".
           types.set(call.options().keys()[i], names[static_cast<int>(call.options().valueAt(i).type())]);
         }
         call.resolve(types);
       }},
      {"throw", PluginReturnType::promise,
       [](const PluginCall&) -> void { throw std::runtime_error(std::string("probe failure")); }},
      {"never", PluginReturnType::promise, [](const PluginCall&) {}},
  });
}

void ProbePlugin::registerClass() {
  runtime::PluginRegistry::shared().registerClass("ProbePlugin", [] { return std::make_shared<ProbePlugin>(); });
}

}  // namespace tideway::testing
