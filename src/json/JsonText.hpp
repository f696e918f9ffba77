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

// One top-level member's value of an object read by readJsonObject, taken as text or converted to a
// JsonValue as its reader needs (a bridge message reads its type, id, plugin and method as text and
// converts only its options). It refers to the parse: valid until the next read on the same thread.
class JsonMember {
 public:
  // The value as text when it is a string; nothing otherwise.
  std::optional<std::string_view> text() const;
  bool isNull() const;
  bool isObject() const;
  // The value as parseJson would give it. A member of a document read whole (one with a long text) is
  // moved out: it is taken once.
  JsonValue take() const;

 private:
  friend class JsonMemberReading;
  alignas(8) unsigned char element_[16];
  const JsonParseOptions* options_ = nullptr;
  JsonValue* whole_ = nullptr;  // the member's value when the document was read whole
};

// Takes the members of an object in their order (a key given twice comes twice; the last one is what a
// JsonObject keeps).
class JsonMembers {
 public:
  virtual void member(std::string_view key, const JsonMember& value) = 0;

 protected:
  ~JsonMembers() = default;
};

enum class JsonShape { malformed, notAnObject, object };

// Reads one JSON document as parseJson does and, when it is an object, hands its top-level members to
// `members` without building the object. On malformed text says why in `error`, when asked.
JsonShape readJsonObject(std::string_view text, const JsonParseOptions& options, JsonMembers& members,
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
