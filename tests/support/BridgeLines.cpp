/*
 * Builds the one-line JSON messages that tests send over the bridge. A call is pieced together as
 * text so that its options go in untouched, while the other lines are built as a JsonObject and
 * serialized whole.
 */
#include "support/BridgeLines.hpp"

#include "json/JsonText.hpp"

namespace tideway::testing {

using json::JsonObject;

namespace {

std::string quoted(const std::string& text) { return json::toJsonText(json::JsonValue(text)); }

}  // namespace

std::string CallLines::operator()(const std::string& id, const std::string& method, std::string_view optionsJson) const {
  // The id, plugin and method are escaped by quoted; the options are neither parsed nor escaped.
  return R"({"type":"call","id":)" + quoted(id) + R"(,"plugin":)" + quoted(plugin) + R"(,"method":)" + quoted(method) +
         R"(,"options":)" + std::string(optionsJson) + "}";
}

std::string listenLine(const std::string& plugin, const std::string& event) {
  return json::toJsonText(JsonObject{{"type", "listen"}, {"plugin", plugin}, {"event", event}});
}

std::string unlistenLine(const std::string& plugin, const std::string& event) {
  return json::toJsonText(JsonObject{{"type", "unlisten"}, {"plugin", plugin}, {"event", event}});
}

std::string simLine(const JsonObject& command) {
  JsonObject line{{"type", "sim"}};
  for (std::size_t i = 0; i < command.size(); ++i) line.set(command.keys()[i], command.valueAt(i));
  return json::toJsonText(line);
}

// For 1.5 seconds the line is {"type":"sim","op":"clock.advance","seconds":1.5}.
std::string advanceLine(double seconds) { return simLine({{"op", "clock.advance"}, {"seconds", seconds}}); }

}  // namespace tideway::testing
