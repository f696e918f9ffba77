#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Date.hpp"

namespace tideway::json {

using platform::foundation::Date;

class JsonValue;
using JsonArray = std::vector<JsonValue>;

// A JSON object that keeps its keys in insertion order. Setting a key that exists replaces its value in
// place.
class JsonObject {
 public:
  JsonObject() = default;
  JsonObject(std::initializer_list<std::pair<std::string, JsonValue>> entries);

  bool contains(std::string_view key) const;
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  void set(std::string key, JsonValue value);
  JsonValue& operator[](std::string_view key);  // inserts null when missing
  bool erase(std::string_view key);
  // Room for `count` keys, so that filling the object allocates once.
  void reserve(std::size_t count);

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  const std::vector<std::string>& keys() const { return keys_; }
  const JsonValue& valueAt(std::size_t index) const;
  JsonValue& valueAt(std::size_t index);

  // Typed lookups: a value of another type counts as absent.
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<double> getDouble(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<JsonObject> getObject(std::string_view key) const;
  std::optional<JsonArray> getArray(std::string_view key) const;

  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  std::vector<std::string> keys_;
  std::vector<JsonValue> values_;
};

// A JSON value: null, boolean, number (a double), text, array, object, or a date. Booleans are never
// numbers; a number is "integral" when it is finite and has no fractional part.
class JsonValue {
 public:
  enum class Type { null, boolean, number, string, array, object, date };

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : value_(value) {}
  JsonValue(int value) : value_(static_cast<double>(value)) {}
  JsonValue(std::int64_t value) : value_(static_cast<double>(value)) {}
  JsonValue(double value) : value_(value) {}
  JsonValue(const char* value) : value_(std::string(value)) {}
  JsonValue(std::string value) : value_(std::move(value)) {}
  JsonValue(std::string_view value) : value_(std::string(value)) {}
  JsonValue(JsonArray value) : value_(std::move(value)) {}
  JsonValue(JsonObject value) : value_(std::move(value)) {}
  JsonValue(Date value) : value_(value) {}

  Type type() const { return static_cast<Type>(value_.index()); }
  bool isNull() const { return type() == Type::null; }
  bool isBool() const { return type() == Type::boolean; }
  bool isNumber() const { return type() == Type::number; }
  bool isString() const { return type() == Type::string; }
  bool isArray() const { return type() == Type::array; }
  bool isObject() const { return type() == Type::object; }
  bool isDate() const { return type() == Type::date; }

  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const double* asNumber() const { return std::get_if<double>(&value_); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  std::string* asString() { return std::get_if<std::string>(&value_); }
  const JsonArray* asArray() const { return std::get_if<JsonArray>(&value_); }
  JsonArray* asArray() { return std::get_if<JsonArray>(&value_); }
  const JsonObject* asObject() const { return std::get_if<JsonObject>(&value_); }
  JsonObject* asObject() { return std::get_if<JsonObject>(&value_); }
  const Date* asDate() const { return std::get_if<Date>(&value_); }

  // The number as a signed 64-bit integer when it is integral and in range.
  std::optional<std::int64_t> asInteger() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.value_ == b.value_; }

 private:
  std::variant<std::monostate, bool, double, std::string, JsonArray, JsonObject, Date> value_;
};

// The typed element views of an array: nothing when any element is of another type.
std::optional<std::vector<std::string>> stringElements(const JsonArray& array);
std::optional<std::vector<JsonObject>> objectElements(const JsonArray& array);

}  // namespace tideway::json
