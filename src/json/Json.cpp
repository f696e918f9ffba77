/*
 * Implements the ordered JSON object and the checked conversions of JSON values. An object is two
 * parallel vectors, where keys_[i] names values_[i], so inserting and erasing must change both
 * alike. Lookups scan the keys in order, and the typed getters build on find and return copies.
 */
#include "json/Json.hpp"

#include <algorithm>
#include <cmath>

namespace tideway::json {

JsonObject::JsonObject(std::initializer_list<std::pair<std::string, JsonValue>> entries) {
  reserve(entries.size());
  // Going through set keeps keys unique: a repeated key keeps its first position and takes its
  // last value, so a=1, b=2, a=3 gives a=3, b=2.
  for (const auto& [key, value] : entries) set(key, value);
}

void JsonObject::reserve(std::size_t count) {
  keys_.reserve(count);
  values_.reserve(count);
}

bool JsonObject::contains(std::string_view key) const { return find(key) != nullptr; }

const JsonValue* JsonObject::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &values_[i];
  }
  return nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
  // The cast is sound because this overload runs only on an object that is not const.
  return const_cast<JsonValue*>(static_cast<const JsonObject*>(this)->find(key));
}

void JsonObject::set(std::string key, JsonValue value) {
  if (JsonValue* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  keys_.push_back(std::move(key));
  values_.push_back(std::move(value));
}

// The reference points into values_, so a later insertion or erasure may invalidate it.
JsonValue& JsonObject::operator[](std::string_view key) {
  if (JsonValue* existing = find(key)) return *existing;
  keys_.emplace_back(key);
  values_.emplace_back();
  return values_.back();
}

bool JsonObject::erase(std::string_view key) {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      // Both vectors lose the same index. Later entries move down one place, which keeps their
      // order but invalidates pointers that find returned for them.
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
      values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// An index outside the object throws std::out_of_range.
const JsonValue& JsonObject::valueAt(std::size_t index) const { return values_.at(index); }
JsonValue& JsonObject::valueAt(std::size_t index) { return values_.at(index); }

std::optional<std::string> JsonObject::getString(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

std::optional<double> JsonObject::getDouble(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value || !value->asNumber()) return std::nullopt;
  return *value->asNumber();
}

std::optional<std::int64_t> JsonObject::getInt(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value) return std::nullopt;
  // No type check is needed here, since asInteger gives nothing for a value that is not a number,
  // as it does for 2.5.
  return value->asInteger();
}

std::optional<bool> JsonObject::getBool(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value || !value->asBool()) return std::nullopt;
  return *value->asBool();
}

std::optional<JsonObject> JsonObject::getObject(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value || !value->asObject()) return std::nullopt;
  return *value->asObject();
}

std::optional<JsonArray> JsonObject::getArray(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value || !value->asArray()) return std::nullopt;
  return *value->asArray();
}

// Order counts: the same entries inserted in a different order compare unequal.
bool operator==(const JsonObject& a, const JsonObject& b) {
  return a.keys_ == b.keys_ && a.values_ == b.values_;
}

std::optional<std::int64_t> JsonValue::asInteger() const {
  const double* number = asNumber();
  // Infinity equals its own truncation, so it has to be excluded by the finite check.
  if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
  // 2^63 itself is out of range; every double below it converts exactly.
  if (*number < -9223372036854775808.0 || *number >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

// An empty array gives an empty list, which differs from the empty optional returned for an
// element of another type.
std::optional<std::vector<std::string>> stringElements(const JsonArray& array) {
  std::vector<std::string> strings;
  strings.reserve(array.size());
  for (const auto& element : array) {
    if (!element.asString()) return std::nullopt;
    strings.push_back(*element.asString());
  }
  return strings;
}

std::optional<std::vector<JsonObject>> objectElements(const JsonArray& array) {
  std::vector<JsonObject> objects;
  objects.reserve(array.size());
  for (const auto& element : array) {
    if (!element.asObject()) return std::nullopt;
    objects.push_back(*element.asObject());
  }
  return objects;
}

}  // namespace tideway::json
