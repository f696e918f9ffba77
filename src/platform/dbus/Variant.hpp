#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tideway::platform::dbus {

// One D-Bus value (a GVariant) held by reference. Immutable, so any thread may read it; copies share
// the value. The readers answer nothing when the value is of another type.
class Variant {
 public:
  Variant() = default;
  // Takes over a full reference, or sinks a floating one (what g_variant_new returns).
  static Variant take(GVariant* value);
  // Adds a reference of its own.
  static Variant ref(GVariant* value);
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  bool hasType(const char* type) const;

  std::optional<std::string> string() const;            // s, o, g
  std::optional<bool> boolean() const;                  // b
  std::optional<std::int64_t> integer() const;          // y n q i u x (t within range)
  std::optional<std::vector<std::uint8_t>> bytes() const;  // ay
  std::optional<std::vector<std::string>> strings() const;  // as, ao
  // The value inside a variant ("v"), or this value when it is not one.
  Variant unboxed() const;
  // The n-th member of a tuple or an array; empty when there is none.
  Variant child(std::size_t index) const;
  std::size_t childCount() const;

 private:
  explicit Variant(GVariant* value) : value_(value) {}
  GVariant* value_ = nullptr;
};

// A property dictionary (a{sv}) as name → value, each value unboxed.
using Properties = std::map<std::string, Variant>;
Properties propertiesFrom(const Variant& dictionary);

// Builders for call arguments. Each returns a floating GVariant for a tuple or dictionary to take.
GVariant* byteArray(const std::vector<std::uint8_t>& bytes);

}  // namespace tideway::platform::dbus
