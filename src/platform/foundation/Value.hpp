/*
 * Holds one value out of a fixed set of kinds, built by implicit conversion and read through
 * accessors that return null for a different kind. The accessors do not convert: an integer 3
 * gives null from real(). The pointers they return lead into the value's storage or shared
 * contents, so don't keep them beyond the value's life or an assignment to it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/URL.hpp"

namespace tideway::platform::foundation {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// A platform object of any of the property-list kinds (plus URLs): what notifications carry as their
// object, what user-info and options dictionaries hold. Arrays and dictionaries are shared immutably,
// so copies are cheap.
class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool value) : storage_(value) {}
  // Without this overload an int would be ambiguous between bool, std::int64_t and double.
  Value(int value) : storage_(static_cast<std::int64_t>(value)) {}
  Value(std::int64_t value) : storage_(value) {}
  Value(double value) : storage_(value) {}
  // Without this overload a string literal would become a bool, because that built-in conversion
  // outranks constructing a std::string. The pointer must not be null.
  Value(const char* value) : storage_(std::string(value)) {}
  Value(std::string value) : storage_(std::move(value)) {}
  Value(Date value) : storage_(value) {}
  Value(URL value) : storage_(std::move(value)) {}
  Value(Data value) : storage_(std::make_shared<const Data>(std::move(value))) {}
  Value(Array value) : storage_(std::make_shared<const Array>(std::move(value))) {}
  Value(Dictionary value) : storage_(std::make_shared<const Dictionary>(std::move(value))) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
  const bool* boolean() const { return std::get_if<bool>(&storage_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
  const double* real() const { return std::get_if<double>(&storage_); }
  const std::string* string() const { return std::get_if<std::string>(&storage_); }
  const Date* date() const { return std::get_if<Date>(&storage_); }
  const URL* url() const { return std::get_if<URL>(&storage_); }
  const Data* data() const;
  const Array* array() const;
  const Dictionary* dictionary() const;

 private:
  // std::monostate comes first, which makes a default-constructed value null. Arrays and
  // dictionaries contain Value, still incomplete here, so they are held by pointer.
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, URL, std::shared_ptr<const Data>,
               std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>>
      storage_;
};

}  // namespace tideway::platform::foundation
