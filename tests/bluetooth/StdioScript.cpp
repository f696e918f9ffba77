/*
 * Collects protocol lines for one session, starts the binary on them and turns its messages into
 * short strings that a test can compare. The builder calls just append to lines and return the
 * script, so they chain, and their order is the order in which the binary gets them. Nothing
 * starts before run(), which leaves the script unchanged, so the same script can be run again.
 */
#include "StdioScript.hpp"

#include "json/JsonText.hpp"
#include "support/BridgeLines.hpp"

namespace tideway::testing {

using json::JsonObject;

Script& Script::call(const std::string& id, const std::string& method, const std::string& options) {
  lines.push_back(CallLines{"BluetoothLe"}(id, method, options));
  return *this;
}

// The fields go in as raw text after a comma, so they must hold at least one JSON member and no
// closing brace.
Script& Script::sim(const std::string& fields) {
  lines.push_back(R"({"type":"sim",)" + fields + "}");
  return *this;
}

Script& Script::advance(double seconds) {
  lines.push_back(advanceLine(seconds));
  return *this;
}

Script& Script::listen(const std::string& event) {
  lines.push_back(listenLine("BluetoothLe", event));
  return *this;
}

Session Script::run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all{"--container", makeTemporaryDirectory(), "--virtual-clock"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return runSession(TIDEWAY_BINARY, all, lines);
}

std::vector<std::string> transcript(const Session& session) {
  std::vector<std::string> lines;
  for (const auto& message : session.messages) {
    const JsonObject* object = message.asObject();
    if (!object) continue;
    const auto type = object->getString("type");
    std::string line;
    if (type == "result") {
      line = *object->getString("id") + (*object->getBool("ok") ? " ok" : " fail: ");
      if (auto error = object->getObject("error")) line += *error->getString("message");
      if (auto data = object->getObject("data")) line += " " + json::toJsonText(*data);
    } else if (type == "event") {
      line = "event " + *object->getString("event");
      if (auto data = object->getObject("data")) line += " " + json::toJsonText(*data);
    } else if (type == "sim") {
      JsonObject rest = *object;
      rest.erase("type");
      line = "sim " + *rest.getString("op");
      rest.erase("op");
      line += " " + json::toJsonText(rest);
    } else if (type == "error") {
      line = "error " + *object->getString("message");
    }
    // An object of some other type still adds a line, an empty one; a message that is not an
    // object adds none.
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tideway::testing
