#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/Json.hpp"

namespace tideway::json {

// Readable bytes a caller may promise after the end of a text (see parseJson's `padding`).
inline constexpr std::size_t kJsonPadding = 64;

struct JsonParseOptions {
  // Objects of the one key "$date" holding ISO 8601 text become date values.
  bool taggedDates = false;
  // Deeper documents are refused rather than risking the stack.
  std::size_t maxDepth = 256;
};

// Reads one JSON document (UTF-8). On failure returns nothing and, when asked, says why.
// `padding`: how many readable bytes follow the text in memory; with kJsonPadding or more the text is
// read where it is, without a copy.
std::optional<JsonValue> parseJson(std::string_view text, const JsonParseOptions& options = {},
                                   std::string* error = nullptr, std::size_t padding = 0);

// The text value of the top-level member `key` of a document that may not be valid JSON as a whole (an
// error report about a line can then name the line's id). Read only when the document opens as an object
// whose members up to `key` are well delimited, and only the first such member counts; the value itself
// must be a valid JSON string. Nothing after it is looked at.
std::optional<std::string> leadingTextMember(std::string_view text, std::string_view key);

// Writes compact JSON. Dates become ISO 8601 text with milliseconds; numbers that are integral print
// without a fraction; numbers that are not finite print as null; invalid UTF-8 is replaced by U+FFFD.
std::string toJsonText(const JsonValue& value);
void appendJsonText(std::string& out, const JsonValue& value);
void appendJsonText(std::string& out, const JsonObject& object);
void appendJsonString(std::string& out, std::string_view text);

// Writes an object's compact JSON in pieces through `piece` (false: stop, the reader is gone): the text
// gathers in `buffer`, and a long string that needs no escaping (Base64 file content, say) goes out as
// a piece of its own, straight from the value, without a copy. What is left in `buffer` at the end is
// the caller's to send.
using JsonPiece = std::function<bool(std::string_view piece)>;
bool writeJsonInPieces(const JsonObject& object, std::string& buffer, const JsonPiece& piece);

}  // namespace tideway::json
