#pragma once

#include <string>
#include <string_view>

#include "json/Json.hpp"

namespace tideway::testing {

// The lines a web application writes on the stdio bridge, for tests that drive the runtime over it.

// Calls to one plugin, as a test's own `call`: `const CallLines call{"Filesystem"};`, then
// `call("7", "readFile", R"({"path":"a.txt"})")`. The options are JSON text, written as given.
struct CallLines {
  std::string plugin;
  std::string operator()(const std::string& id, const std::string& method, std::string_view optionsJson = "{}") const;
};

std::string listenLine(const std::string& plugin, const std::string& event);
std::string unlistenLine(const std::string& plugin, const std::string& event);
// A simulation command: {"type":"sim"} followed by the command's own fields.
std::string simLine(const json::JsonObject& command);
std::string advanceLine(double seconds);

}  // namespace tideway::testing
