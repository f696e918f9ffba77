#include "json/JsonText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tideway::json {

// Writing is done here: the bridge's answers carry file contents as Base64 text of many megabytes, and
// copying a plain string in whole words is several times faster than a general writer's
// character-by-character escaping; a long plain string can even go out as a piece of its own.

namespace {

// True when a word of 8 bytes holds a byte that a JSON string cannot carry as it is: a control
// character, a quotation mark, a backslash, or a byte of a multi-byte sequence (checked separately).
inline bool needsAttention(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t control = (word - ones * 0x20) & ~word;
  const std::uint64_t quote = word ^ (ones * '"');
  const std::uint64_t backslash = word ^ (ones * '\\');
  const std::uint64_t hasQuote = (quote - ones) & ~quote;
  const std::uint64_t hasBackslash = (backslash - ones) & ~backslash;
  return ((control | hasQuote | hasBackslash) & highs) != 0 || (word & highs) != 0;
}

// Length of the valid UTF-8 sequence at `bytes`, or 0 when it is not one.
std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t available) {
  const unsigned char c = bytes[0];
  std::size_t length;
  std::uint32_t minimum;
  if ((c & 0xE0) == 0xC0) { length = 2; minimum = 0x80; }
  else if ((c & 0xF0) == 0xE0) { length = 3; minimum = 0x800; }
  else if ((c & 0xF8) == 0xF0) { length = 4; minimum = 0x10000; }
  else return 0;
  if (length > available) return 0;
  std::uint32_t code = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[k] & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// True when a JSON string carries `text` as it is: eight bytes at a time, without a branch inside a
// block.
bool isPlain(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const char* data = text.data();
  std::size_t at = 0;
  for (std::size_t block; (block = std::min<std::size_t>(4096, (text.size() - at) & ~std::size_t{7})) > 0; at += block) {
    std::uint64_t attention = 0;
    for (std::size_t i = at; i < at + block; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t quote = word ^ (ones * '"');
      const std::uint64_t backslash = word ^ (ones * '\\');
      attention |= ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | word;
    }
    if (attention & highs) return false;
  }
  for (; at < text.size(); ++at) {
    const unsigned char b = static_cast<unsigned char>(data[at]);
    if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) return false;
  }
  return true;
}

void writeString(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.push_back('"');
  std::size_t plainFrom = 0;
  std::size_t i = 0;
  while (i < n) {
    if (i + 64 <= n) {
      // A block is looked at as a whole first, eight bytes at a time; most blocks of a
      // long text need nothing.
      if (isPlain(std::string_view(text.data() + i, 64))) {
        i += 64;
        continue;
      }
    }
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      if (!needsAttention(word)) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    out.append(text, plainFrom, i - plainFrom);
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceLength(bytes + i, n - i);
      if (length > 0) {
        out.append(text, i, length);
        i += length;
      } else {
        out += "\xEF\xBF\xBD";  // invalid UTF-8: each byte becomes U+FFFD
        ++i;
      }
    } else if (c == '"') {
      out += "\\\"";
      ++i;
    } else if (c == '\\') {
      out += "\\\\";
      ++i;
    } else {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
      }
      ++i;
    }
    plainFrom = i;
  }
  out.append(text, plainFrom, n - plainFrom);
  out.push_back('"');
}

void writeNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  char buffer[32];
  std::to_chars_result result;
  if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(number));
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, number);
  }
  out.append(buffer, result.ptr);
}

void write(std::string& out, const JsonValue& value);

// About the size of a value's text when nothing needs escaping; reserving it spares a line that carries
// megabytes of file content the doubling copies of a growing string.
std::size_t plainSize(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::string:
      return value.asString()->size() + 2;
    case JsonValue::Type::array: {
      std::size_t size = 2;
      for (const auto& element : *value.asArray()) size += plainSize(element) + 1;
      return size;
    }
    case JsonValue::Type::object: {
      const JsonObject& object = *value.asObject();
      std::size_t size = 2;
      for (std::size_t i = 0; i < object.size(); ++i) size += object.keys()[i].size() + 4 + plainSize(object.valueAt(i));
      return size;
    }
    case JsonValue::Type::date:
      return 26;
    default:
      return 8;
  }
}

void writeObject(std::string& out, const JsonObject& object) {
  out.push_back('{');
  for (std::size_t i = 0; i < object.size(); ++i) {
    if (i > 0) out.push_back(',');
    writeString(out, object.keys()[i]);
    out.push_back(':');
    write(out, object.valueAt(i));
  }
  out.push_back('}');
}

void write(std::string& out, const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::null:
      out += "null";
      break;
    case JsonValue::Type::boolean:
      out += *value.asBool() ? "true" : "false";
      break;
    case JsonValue::Type::number:
      writeNumber(out, *value.asNumber());
      break;
    case JsonValue::Type::string:
      writeString(out, *value.asString());
      break;
    case JsonValue::Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : *value.asArray()) {
        if (!first) out.push_back(',');
        first = false;
        write(out, element);
      }
      out.push_back(']');
      break;
    }
    case JsonValue::Type::object:
      writeObject(out, *value.asObject());
      break;
    case JsonValue::Type::date:
      writeString(out, platform::foundation::formatISO8601(*value.asDate(), true));
      break;
  }
}

constexpr std::size_t kOwnPiece = 64 << 10;  // strings from this size on go out as pieces of their own

bool writeInPieces(const JsonValue& value, std::string& buffer, const JsonPiece& piece);

bool writeObjectInPieces(const JsonObject& object, std::string& buffer, const JsonPiece& piece) {
  buffer.push_back('{');
  for (std::size_t i = 0; i < object.size(); ++i) {
    if (i > 0) buffer.push_back(',');
    writeString(buffer, object.keys()[i]);
    buffer.push_back(':');
    if (!writeInPieces(object.valueAt(i), buffer, piece)) return false;
  }
  buffer.push_back('}');
  return true;
}

bool writeInPieces(const JsonValue& value, std::string& buffer, const JsonPiece& piece) {
  if (const std::string* text = value.asString(); text && text->size() >= kOwnPiece && isPlain(*text)) {
    buffer.push_back('"');
    if (!piece(buffer) || !piece(*text)) return false;
    buffer.assign(1, '"');
    return true;
  }
  if (const JsonObject* object = value.asObject()) return writeObjectInPieces(*object, buffer, piece);
  if (const JsonArray* array = value.asArray()) {
    buffer.push_back('[');
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) buffer.push_back(',');
      if (!writeInPieces((*array)[i], buffer, piece)) return false;
    }
    buffer.push_back(']');
    return true;
  }
  write(buffer, value);
  return true;
}

}  // namespace

bool writeJsonInPieces(const JsonObject& object, std::string& buffer, const JsonPiece& piece) {
  return writeObjectInPieces(object, buffer, piece);
}


void appendJsonText(std::string& out, const JsonValue& value) { write(out, value); }
void appendJsonText(std::string& out, const JsonObject& object) { writeObject(out, object); }
void appendJsonString(std::string& out, std::string_view text) { writeString(out, text); }

std::string toJsonText(const JsonValue& value) {
  std::string out;
  out.reserve(std::max<std::size_t>(128, plainSize(value)));
  write(out, value);
  return out;
}

}  // namespace tideway::json
