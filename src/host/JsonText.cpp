/*
 * Converts between JSON text and JsonValue with RapidJSON. For reading, parseJson feeds the
 * parser's events to a Builder, which keeps the open containers on a stack and moves each finished
 * one into its parent until the root becomes the result. For writing, appendJsonText walks the
 * value recursively into a buffer, repairing invalid UTF-8 on the way. Dates are not symmetric:
 * they are written as plain text, and read as dates only from a tagged object when the options ask
 * for it.
 */
#include "host/JsonText.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <vector>

namespace tideway::host {

namespace {

// Builds JsonValues straight from the parser's events, with an explicit stack (no recursion).
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  explicit Builder(const JsonParseOptions& options) : options_(options) {}

  bool Null() { return add(JsonValue()); }
  bool Bool(bool b) { return add(JsonValue(b)); }
  // All integers are held as double, so those beyond 2^53 may be rounded: 9007199254740993 becomes
  // 9007199254740992.
  bool Int(int i) { return add(JsonValue(static_cast<double>(i))); }
  bool Uint(unsigned u) { return add(JsonValue(static_cast<double>(u))); }
  bool Int64(std::int64_t i) { return add(JsonValue(static_cast<double>(i))); }
  bool Uint64(std::uint64_t u) { return add(JsonValue(static_cast<double>(u))); }
  bool Double(double d) { return add(JsonValue(d)); }
  bool String(const char* s, rapidjson::SizeType length, bool) { return add(JsonValue(std::string(s, length))); }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    // The key waits in its object's frame until the value is complete, even while a nested
    // container is built in frames above it.
    frames_.back().key.assign(s, length);
    return true;
  }
  bool StartObject() { return push(JsonValue(JsonObject())); }
  bool EndObject(rapidjson::SizeType) { return pop(); }
  bool StartArray() { return push(JsonValue(JsonArray())); }
  bool EndArray(rapidjson::SizeType) { return pop(); }

  std::optional<JsonValue> result;
  bool tooDeep = false;

 private:
  struct Frame {
    JsonValue container;
    std::string key;
  };

  bool add(JsonValue value) {
    // With no container open, the value is the root of the document.
    if (frames_.empty()) {
      result = std::move(value);
      return true;
    }
    Frame& top = frames_.back();
    if (JsonArray* array = top.container.asArray()) {
      array->push_back(std::move(value));
    } else {
      top.container.asObject()->set(std::move(top.key), std::move(value));
    }
    return true;
  }

  bool push(JsonValue container) {
    // With maxDepth 2, [[1]] is accepted and [[[1]]] is refused at its third bracket. Returning
    // false makes the parser stop, and the flag lets parseJson tell this from a syntax error.
    if (frames_.size() >= options_.maxDepth) {
      tooDeep = true;
      return false;
    }
    frames_.push_back({std::move(container), {}});
    return true;
  }

  bool pop() {
    JsonValue done = std::move(frames_.back().container);
    // The frame goes before add is called, so that the finished container lands in its parent and
    // not in itself.
    frames_.pop_back();
    if (options_.taggedDates) {
      // Only an object whose single member is "$date" with text that parses becomes a date;
      // anything else stays the object it was.
      if (const JsonObject* object = done.asObject(); object && object->size() == 1 && object->keys()[0] == "$date") {
        if (const std::string* text = object->valueAt(0).asString()) {
          if (auto date = platform::foundation::parseISO8601(*text)) return add(JsonValue(*date));
        }
      }
    }
    return add(std::move(done));
  }

  // A reference, so the options must outlive the builder; parseJson keeps both within one call.
  const JsonParseOptions& options_;
  std::vector<Frame> frames_;
};

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Valid UTF-8 passes unchanged; each byte of an invalid sequence becomes U+FFFD.
std::string sanitizedUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = bytes[i];
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (c < 0x80) length = 1;
    else if ((c & 0xE0) == 0xC0) { length = 2; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { length = 3; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { length = 4; minimum = 0x10000; }
    // Length 0 means a byte that cannot start a sequence. The size test keeps a sequence cut off
    // at the end from being read past the text.
    bool valid = length > 0 && i + length <= n;
    // The mask strips the length marker from the lead byte: for two bytes 0x7F >> 2 is 0x1F, which
    // leaves five bits.
    std::uint32_t code = length == 1 ? c : (c & (0x7F >> length));
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. The bytes C0 80 decode
    // to 0, below the minimum 0x80, and come out as two replacement characters.
    if (valid && length > 1 && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Advancing by a single byte lets a valid character right after a broken lead byte survive.
      ++i;
    }
  }
  return out;
}

bool isValidUtf8(const std::string& text) {
  for (unsigned char c : text) {
    // Plain ASCII never gets here and costs no copy; the first other byte has the whole text
    // checked by comparing it with its repaired form.
    if (c >= 0x80) return sanitizedUtf8(text) == text;
  }
  return true;
}

void writeString(Writer& writer, const std::string& text) {
  if (isValidUtf8(text)) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  } else {
    const std::string clean = sanitizedUtf8(text);
    writer.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
  }
}

void write(Writer& writer, const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::null:
      writer.Null();
      break;
    case JsonValue::Type::boolean:
      writer.Bool(*value.asBool());
      break;
    case JsonValue::Type::number: {
      const double number = *value.asNumber();
      // JSON has no NaN or infinity, so they are written as null.
      if (!std::isfinite(number)) {
        writer.Null();
      } else if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
        writer.Int64(static_cast<std::int64_t>(number));
      } else {
        writer.Double(number);
      }
      break;
    }
    case JsonValue::Type::string:
      writeString(writer, *value.asString());
      break;
    case JsonValue::Type::array:
      writer.StartArray();
      for (const auto& element : *value.asArray()) write(writer, element);
      writer.EndArray();
      break;
    case JsonValue::Type::object: {
      const JsonObject& object = *value.asObject();
      writer.StartObject();
      for (std::size_t i = 0; i < object.size(); ++i) {
        writeString(writer, object.keys()[i]);
        write(writer, object.valueAt(i));
      }
      writer.EndObject();
      break;
    }
    case JsonValue::Type::date:
      writeString(writer, platform::foundation::formatISO8601(*value.asDate(), true));
      break;
  }
}

}  // namespace

// On failure returns nothing and, if `error` is given, sets it to the reason; on success `error`
// is not touched.
std::optional<JsonValue> parseJson(std::string_view text, const JsonParseOptions& options, std::string* error) {
  Builder builder(options);
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  // The iterative flag keeps the parser from recursing on nested input, and the encoding flag
  // makes invalid UTF-8 in a string a parse error instead of passing it on.
  const auto parsed = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                   rapidjson::kParseFullPrecisionFlag>(stream, builder);
  if (parsed.IsError() || !builder.result) {
    if (error) {
      *error = builder.tooDeep ? "nesting too deep" : rapidjson::GetParseError_En(parsed.Code());
    }
    return std::nullopt;
  }
  return std::move(builder.result);
}

// Adds to what `out` already holds; the size is passed along with the pointer, so no search for a
// terminator is needed.
void appendJsonText(std::string& out, const JsonValue& value) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  write(writer, value);
  out.append(buffer.GetString(), buffer.GetSize());
}

std::string toJsonText(const JsonValue& value) {
  std::string out;
  appendJsonText(out, value);
  return out;
}

}  // namespace tideway::host
