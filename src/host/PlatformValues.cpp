/*
 * Converts between JSON values and platform values by mutual recursion: the value converters
 * handle scalars and arrays, and pass nested objects to the dictionary converters, which call them
 * back for each entry. Going to the platform, each JSON type has a counterpart. Going to JSON can
 * fail, and one value without a JSON form, however deeply nested, makes the whole result empty.
 */
#include "host/PlatformValues.hpp"

namespace tideway::host {

namespace foundation = platform::foundation;

foundation::Value toPlatformValue(const json::JsonValue& value) {
  switch (value.type()) {
    case json::JsonValue::Type::null:
      return {};
    case json::JsonValue::Type::boolean:
      return *value.asBool();
    case json::JsonValue::Type::number:
      // The integer form is tried first, so 3.0 arrives as the integer 3, while 2.5 or 1e300 has
      // no 64-bit integer form and stays a real.
      if (auto integer = value.asInteger()) return *integer;
      return *value.asNumber();
    case json::JsonValue::Type::string:
      return *value.asString();
    case json::JsonValue::Type::date:
      return *value.asDate();
    case json::JsonValue::Type::array: {
      foundation::Array array;
      for (const auto& element : *value.asArray()) array.push_back(toPlatformValue(element));
      return array;
    }
    case json::JsonValue::Type::object:
      return toPlatformDictionary(*value.asObject());
  }
  return {};
}

foundation::Dictionary toPlatformDictionary(const json::JsonObject& object) {
  foundation::Dictionary dictionary;
  for (std::size_t i = 0; i < object.size(); ++i) dictionary[object.keys()[i]] = toPlatformValue(object.valueAt(i));
  return dictionary;
}

std::optional<json::JsonValue> toJsonValue(const foundation::Value& value) {
  // Null is a successful conversion to JSON null; an empty optional is kept for values that have
  // no JSON form.
  if (value.isNull()) return json::JsonValue();
  if (auto* b = value.boolean()) return json::JsonValue(*b);
  // JSON numbers are held as doubles, so an integer is widened here: 3 becomes 3.0, which
  // toPlatformValue turns back into the integer 3.
  if (auto* i = value.integer()) return json::JsonValue(static_cast<double>(*i));
  if (auto* d = value.real()) return json::JsonValue(*d);
  if (auto* s = value.string()) return json::JsonValue(*s);
  if (auto* date = value.date()) return json::JsonValue(*date);
  if (auto* url = value.url()) return json::JsonValue(url->absoluteString());
  if (auto* array = value.array()) {
    json::JsonArray out;
    for (const auto& element : *array) {
      auto converted = toJsonValue(element);
      // Elements converted so far are discarded, so a caller never sees a shortened array.
      if (!converted) return std::nullopt;
      out.push_back(std::move(*converted));
    }
    return json::JsonValue(std::move(out));
  }
  if (auto* dictionary = value.dictionary()) {
    auto object = toJsonObject(*dictionary);
    if (!object) return std::nullopt;
    return json::JsonValue(std::move(*object));
  }
  return std::nullopt;
}

std::optional<json::JsonObject> toJsonObject(const foundation::Dictionary& dictionary) {
  json::JsonObject out;
  for (const auto& [key, element] : dictionary) {
    auto converted = toJsonValue(element);
    if (!converted) return std::nullopt;
    out.set(key, std::move(*converted));
  }
  return out;
}

}  // namespace tideway::host
