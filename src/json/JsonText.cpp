#include "json/JsonText.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tideway::json {

// Reading uses simdjson (validates UTF-8 and finds the structure at several GB/s); writing is in
// JsonWriter.cpp.

namespace {

// A long text (a file's content as Base64, say) is lifted out of the document before it is parsed, as
// the parser would copy it into a buffer of its own and the value would copy it again. Only a plain
// text is lifted: printable ASCII without escapes, whose value is its characters as they stand; and
// only a value, never a member's name.
constexpr std::size_t kLongText = 1 << 20;

struct LongText {
  std::size_t from = 0, to = 0;  // its characters, between the quotes
  std::size_t index = 0;         // how many texts (names too) come before it in the document
  std::string_view characters;
};

struct Converter {
  const JsonParseOptions& options;
  const LongText* lifted = nullptr;  // stands in for the lifted text's empty place
  std::size_t texts = 0;             // texts met so far, names too
  bool failed = false;

  bool isLifted() { return lifted && texts++ == lifted->index; }

  JsonValue convert(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::NULL_VALUE:
        return JsonValue();
      case element_type::BOOL:
        return JsonValue(bool(element.get_bool().value_unsafe()));
      case element_type::INT64:
        return JsonValue(static_cast<double>(element.get_int64().value_unsafe()));
      case element_type::UINT64:
        return JsonValue(static_cast<double>(element.get_uint64().value_unsafe()));
      case element_type::DOUBLE:
        return JsonValue(element.get_double().value_unsafe());
      case element_type::STRING:
        if (isLifted()) return JsonValue(std::string(lifted->characters));
        return JsonValue(std::string(element.get_string().value_unsafe()));
      case element_type::ARRAY: {
        JsonArray array;
        const simdjson::dom::array children = element.get_array().value_unsafe();
        array.reserve(children.size());
        for (auto child : children) array.push_back(convert(child));
        return JsonValue(std::move(array));
      }
      case element_type::OBJECT: {
        JsonObject object;
        const simdjson::dom::object fields = element.get_object().value_unsafe();
        object.reserve(fields.size());
        for (auto field : fields) {
          ++texts;  // the name
          object.set(std::string(field.key), convert(field.value));
        }
        if (options.taggedDates && object.size() == 1 && object.keys()[0] == "$date") {
          if (const std::string* text = object.valueAt(0).asString()) {
            if (auto date = platform::foundation::parseISO8601(*text)) return JsonValue(*date);
          }
        }
        return JsonValue(std::move(object));
      }
    }
    return JsonValue();
  }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The reader refuses integers beyond 64 bits, yet JSON peers write them (JSON.stringify(2 ** 64) gives
// 18446744073709552000) and read them as doubles. The same text with such integers given a fraction is
// read as doubles of the same value; nothing when the text has none.
std::optional<std::string> withWideIntegersAsDecimals(std::string_view text) {
  constexpr std::size_t kWideDigits = 19;  // from here on a run of digits may not fit 64 bits
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '"') {  // a string: skip to its end
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++i;
      continue;
    }
    // A number: [-] digits [. digits] [e [+-] digits]
    std::size_t j = i + (c == '-');
    const std::size_t digitsFrom = j;
    while (j < n && isDigit(text[j])) ++j;
    const std::size_t digits = j - digitsFrom;
    const bool integer = j == n || (text[j] != '.' && text[j] != 'e' && text[j] != 'E');
    while (j < n && (isDigit(text[j]) || text[j] == '.' || text[j] == 'e' || text[j] == 'E' || text[j] == '+' ||
                     text[j] == '-')) {
      ++j;
    }
    if (integer && digits >= kWideDigits) {
      out.append(text.substr(copied, j - copied));
      out += ".0";
      copied = j;
      changed = true;
    }
    i = j;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// Delimiting the members of a document that may be broken further on. Each returns the position after
// what it skipped, or npos.
constexpr std::size_t npos = std::string_view::npos;

std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

std::size_t skipString(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '"') return i + 1;
    if (text[i] == '\\') ++i;
  }
  return npos;
}

std::size_t skipValue(std::string_view text, std::size_t i) {
  if (i >= text.size()) return npos;
  if (text[i] == '"') return skipString(text, i);
  if (text[i] != '{' && text[i] != '[') {
    const std::size_t end = text.find_first_of(",}] \t\r\n", i);
    return end == i ? npos : end;
  }
  std::size_t depth = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = skipString(text, i);
      if (i == npos) return npos;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return npos;
}

bool endsPlainRun(unsigned char c) { return c < 0x20 || c > 0x7e || c == '\\' || c == '"'; }

// How many characters from `text` on are plain (printable ASCII, no backslash) up to the next quote or
// anything else; sixteen at a time.
std::size_t plainRun(const char* text, std::size_t size) {
  using Block = unsigned char __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + sizeof(Block) <= size; i += sizeof(Block)) {
    Block v;
    std::memcpy(&v, text + i, sizeof v);
    const auto stop = (v < 0x20) | (v > 0x7e) | (v == '\\') | (v == '"');
    std::uint64_t halves[2];
    std::memcpy(halves, &stop, sizeof halves);
    if (halves[0] | halves[1]) break;
  }
  while (i < size && !endsPlainRun(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// The first long plain text of a document that is no member's name, found by its quotes alone.
std::optional<LongText> findLongText(std::string_view text) {
  if (text.size() < kLongText) return std::nullopt;
  const char* data = text.data();
  for (std::size_t i = 0, index = 0;; ++index) {
    const void* open = std::memchr(data + i, '"', text.size() - i);
    if (!open) return std::nullopt;
    const std::size_t from = static_cast<std::size_t>(static_cast<const char*>(open) - data) + 1;
    std::size_t to = from + plainRun(data + from, text.size() - from);
    const bool plain = to < text.size() && data[to] == '"';
    while (to < text.size() && data[to] != '"') {  // the closing quote follows an even run of backslashes
      const void* close = std::memchr(data + to, '"', text.size() - to);
      if (!close) return std::nullopt;
      to = static_cast<std::size_t>(static_cast<const char*>(close) - data);
      std::size_t run = 0;
      while (data[to - run - 1] == '\\') ++run;
      if (run % 2 == 1) ++to;
    }
    if (to >= text.size()) return std::nullopt;
    const std::size_t after = skipSpace(text, to + 1);
    const bool isName = after < text.size() && text[after] == ':';
    if (plain && to - from >= kLongText && !isName) return LongText{from, to, index, text.substr(from, to - from)};
    i = to + 1;
  }
}

std::optional<std::string> stringToken(std::string_view token) {
  auto value = parseJson(token);
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

// The document's root in the calling thread's parser (valid until its next parse), or nothing.
std::optional<simdjson::dom::element> parseRoot(std::string_view text, const JsonParseOptions& options,
                                                std::string* error, std::size_t padding) {
  static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);
  // One parser per thread keeps its buffers between documents.
  thread_local simdjson::dom::parser parser;
  if (parser.max_depth() != options.maxDepth &&
      parser.allocate(std::max<std::size_t>(text.size(), 4096), options.maxDepth) != simdjson::SUCCESS) {
    if (error) *error = "out of memory";
    return std::nullopt;
  }
  simdjson::dom::element root;
  const bool padded = padding >= simdjson::SIMDJSON_PADDING;
  auto failure = parser.parse(text.data(), text.size(), !padded).get(root);
  std::optional<std::string> widened;
  if (failure == simdjson::NUMBER_ERROR && (widened = withWideIntegersAsDecimals(text))) {
    failure = parser.parse(widened->data(), widened->size(), true).get(root);
  }
  if (failure) {
    if (error) *error = failure == simdjson::DEPTH_ERROR ? "nesting too deep" : simdjson::error_message(failure);
    return std::nullopt;
  }
  return root;
}

std::optional<JsonValue> parseDocument(std::string_view text, const JsonParseOptions& options, std::string* error,
                                       std::size_t padding, const LongText* lifted) {
  const auto root = parseRoot(text, options, error, padding);
  if (!root) return std::nullopt;
  Converter converter{options, lifted};
  return converter.convert(*root);
}

// The document with a long text lifted out, read whole (what parseJson gives); nothing when there is no
// long text or the rest does not parse (the document is then reported as it stands).
std::optional<JsonValue> parseWithLongTextLifted(std::string_view text, const JsonParseOptions& options) {
  const auto lifted = findLongText(text);
  if (!lifted) return std::nullopt;
  std::string rest;  // the document with the long text's place left empty
  rest.reserve(text.size() - lifted->characters.size());
  rest.append(text.substr(0, lifted->from)).append(text.substr(lifted->to));
  return parseDocument(rest, options, nullptr, 0, &*lifted);
}

}  // namespace

std::optional<JsonValue> parseJson(std::string_view text, const JsonParseOptions& options, std::string* error,
                                   std::size_t padding) {
  if (auto value = parseWithLongTextLifted(text, options)) return value;
  return parseDocument(text, options, error, padding, nullptr);
}

class JsonMemberReading {
 public:
  static JsonMember make(simdjson::dom::element element, const JsonParseOptions& options) {
    static_assert(sizeof(element) <= sizeof(JsonMember::element_) && std::is_trivially_copyable_v<simdjson::dom::element>);
    JsonMember member;
    std::memcpy(member.element_, &element, sizeof element);
    member.options_ = &options;
    return member;
  }
  static JsonMember make(JsonValue& whole) {
    JsonMember member;
    member.whole_ = &whole;
    return member;
  }
  static simdjson::dom::element element(const JsonMember& member) {
    simdjson::dom::element element;
    std::memcpy(&element, member.element_, sizeof element);
    return element;
  }
};

std::optional<std::string_view> JsonMember::text() const {
  if (whole_) {
    const std::string* text = whole_->asString();
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  }
  const auto element = JsonMemberReading::element(*this);
  if (element.type() != simdjson::dom::element_type::STRING) return std::nullopt;
  return element.get_string().value_unsafe();
}

bool JsonMember::isNull() const { return whole_ ? whole_->isNull() : JsonMemberReading::element(*this).is_null(); }

bool JsonMember::isObject() const {
  return whole_ ? whole_->asObject() != nullptr : JsonMemberReading::element(*this).is_object();
}

JsonValue JsonMember::take() const {
  if (whole_) return std::move(*whole_);
  Converter converter{*options_};
  return converter.convert(JsonMemberReading::element(*this));
}

JsonShape readJsonObject(std::string_view text, const JsonParseOptions& options, JsonMembers& members,
                         std::string* error, std::size_t padding) {
  // A document with a long text (a file's content) is read whole, with that text lifted out; it is kept
  // here until the next read, as the parser keeps its document.
  thread_local std::optional<JsonValue> whole;
  whole = parseWithLongTextLifted(text, options);
  if (whole) {
    JsonObject* object = whole->asObject();
    if (!object) return JsonShape::notAnObject;
    for (std::size_t i = 0; i < object->size(); ++i) {
      members.member(object->keys()[i], JsonMemberReading::make(object->valueAt(i)));
    }
    return JsonShape::object;
  }
  const auto root = parseRoot(text, options, error, padding);
  if (!root) return JsonShape::malformed;
  simdjson::dom::object object;
  if (root->get_object().get(object) != simdjson::SUCCESS) return JsonShape::notAnObject;
  if (options.taggedDates && object.size() == 1 && Converter{options}.convert(*root).isDate()) {
    return JsonShape::notAnObject;  // a date, as parseJson reads it
  }
  for (auto field : object) members.member(field.key, JsonMemberReading::make(field.value, options));
  return JsonShape::object;
}

std::optional<std::string> leadingTextMember(std::string_view text, std::string_view key) {
  std::size_t i = skipSpace(text, 0);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  for (i = skipSpace(text, i + 1); i < text.size() && text[i] == '"'; i = skipSpace(text, i + 1)) {
    const std::size_t nameEnd = skipString(text, i);
    if (nameEnd == npos) return std::nullopt;
    const auto name = stringToken(text.substr(i, nameEnd - i));
    i = skipSpace(text, nameEnd);
    if (!name || i >= text.size() || text[i] != ':') return std::nullopt;
    i = skipSpace(text, i + 1);
    if (*name == key) {
      if (i >= text.size() || text[i] != '"') return std::nullopt;
      const std::size_t end = skipString(text, i);
      return end == npos ? std::nullopt : stringToken(text.substr(i, end - i));
    }
    i = skipSpace(text, skipValue(text, i));
    if (i >= text.size() || text[i] != ',') return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tideway::json
