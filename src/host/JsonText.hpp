#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/Json.hpp"

namespace tideway::host {

struct JsonParseOptions {
  // Objects of the one key "$date" holding ISO 8601 text become date values.
  bool taggedDates = false;
  // Deeper documents are refused rather than risking the stack.
  std::size_t maxDepth = 256;
};

// Reads one JSON document (UTF-8). On failure returns nothing and, when asked, says why.
std::optional<JsonValue> parseJson(std::string_view text, const JsonParseOptions& options = {},
                                   std::string* error = nullptr);

// Writes compact JSON. Dates become ISO 8601 text with milliseconds; numbers that are integral print
// without a fraction; numbers that are not finite print as null; invalid UTF-8 is replaced by U+FFFD.
std::string toJsonText(const JsonValue& value);
void appendJsonText(std::string& out, const JsonValue& value);

}  // namespace tideway::host
