#include "host/PlatformValues.hpp"

namespace tideway::host {

namespace foundation = platform::foundation;

foundation::Value toPlatformValue(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::null:
      return {};
    case JsonValue::Type::boolean:
      return *value.asBool();
    case JsonValue::Type::number:
      if (auto integer = value.asInteger()) return *integer;
      return *value.asNumber();
    case JsonValue::Type::string:
      return *value.asString();
    case JsonValue::Type::date:
      return *value.asDate();
    case JsonValue::Type::array: {
      foundation::Array array;
      for (const auto& element : *value.asArray()) array.push_back(toPlatformValue(element));
      return array;
    }
    case JsonValue::Type::object:
      return toPlatformDictionary(*value.asObject());
  }
  return {};
}

foundation::Dictionary toPlatformDictionary(const JsonObject& object) {
  foundation::Dictionary dictionary;
  for (std::size_t i = 0; i < object.size(); ++i) dictionary[object.keys()[i]] = toPlatformValue(object.valueAt(i));
  return dictionary;
}

std::optional<JsonValue> toJsonValue(const foundation::Value& value) {
  if (value.isNull()) return JsonValue();
  if (auto* b = value.boolean()) return JsonValue(*b);
  if (auto* i = value.integer()) return JsonValue(static_cast<double>(*i));
  if (auto* d = value.real()) return JsonValue(*d);
  if (auto* s = value.string()) return JsonValue(*s);
  if (auto* date = value.date()) return JsonValue(*date);
  if (auto* url = value.url()) return JsonValue(url->absoluteString());
  if (auto* array = value.array()) {
    JsonArray out;
    for (const auto& element : *array) {
      auto converted = toJsonValue(element);
      if (!converted) return std::nullopt;
      out.push_back(std::move(*converted));
    }
    return JsonValue(std::move(out));
  }
  if (auto* dictionary = value.dictionary()) {
    auto object = toJsonObject(*dictionary);
    if (!object) return std::nullopt;
    return JsonValue(std::move(*object));
  }
  return std::nullopt;
}

std::optional<JsonObject> toJsonObject(const foundation::Dictionary& dictionary) {
  JsonObject out;
  for (const auto& [key, element] : dictionary) {
    auto converted = toJsonValue(element);
    if (!converted) return std::nullopt;
    out.set(key, std::move(*converted));
  }
  return out;
}

}  // namespace tideway::host
