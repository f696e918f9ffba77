/*
 * Ties GLib's reference counting to C++ object lifetime and turns D-Bus values into standard
 * types. The private constructor adopts a reference without adding one, so take() and ref() settle
 * the count first, and GLib getters that return a new reference feed it directly. The typed
 * readers check the type before calling GLib, which makes null and mismatched values yield an
 * empty result.
 */
#include "platform/dbus/Variant.hpp"

namespace tideway::platform::dbus {

// g_variant_take_ref turns a floating reference into a full one and leaves an already full one as
// it is, so either kind ends up as one reference owned by the result.
Variant Variant::take(GVariant* value) {
  if (value) g_variant_take_ref(value);
  return Variant(value);
}

Variant Variant::ref(GVariant* value) {
  if (value) g_variant_ref(value);
  return Variant(value);
}

Variant::Variant(const Variant& other) : value_(other.value_) {
  if (value_) g_variant_ref(value_);
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The new value is referenced before the old one is released, so it survives when both objects
    // hold the same GVariant.
    if (other.value_) g_variant_ref(other.value_);
    if (value_) g_variant_unref(value_);
    value_ = other.value_;
  }
  return *this;
}

Variant::Variant(Variant&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    if (value_) g_variant_unref(value_);
    value_ = other.value_;
    other.value_ = nullptr;
  }
  return *this;
}

Variant::~Variant() {
  if (value_) g_variant_unref(value_);
}

bool Variant::hasType(const char* type) const {
  return value_ && g_variant_is_of_type(value_, G_VARIANT_TYPE(type));
}

std::optional<std::string> Variant::string() const {
  if (hasType("s") || hasType("o") || hasType("g")) return std::string(g_variant_get_string(value_, nullptr));
  return std::nullopt;
}

std::optional<bool> Variant::boolean() const {
  if (hasType("b")) return g_variant_get_boolean(value_) != FALSE;
  return std::nullopt;
}

std::optional<std::int64_t> Variant::integer() const {
  if (!value_) return std::nullopt;
  switch (g_variant_classify(value_)) {
    case G_VARIANT_CLASS_BYTE: return g_variant_get_byte(value_);
    case G_VARIANT_CLASS_INT16: return g_variant_get_int16(value_);
    case G_VARIANT_CLASS_UINT16: return g_variant_get_uint16(value_);
    case G_VARIANT_CLASS_INT32: return g_variant_get_int32(value_);
    case G_VARIANT_CLASS_UINT32: return g_variant_get_uint32(value_);
    case G_VARIANT_CLASS_INT64: return g_variant_get_int64(value_);
    case G_VARIANT_CLASS_UINT64: {
      const guint64 value = g_variant_get_uint64(value_);
      // A value such as 9223372036854775808 does not fit a signed 64-bit integer and would turn
      // negative, so it is reported as nothing.
      if (value > static_cast<guint64>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(value);
    }
    default: return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> Variant::bytes() const {
  if (!hasType("ay")) return std::nullopt;
  gsize size = 0;
  // The array belongs to the GVariant, so the bytes are copied out before returning.
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value_, &size, 1));
  return std::vector<std::uint8_t>(data, data + size);
}

std::optional<std::vector<std::string>> Variant::strings() const {
  if (!hasType("as") && !hasType("ao")) return std::nullopt;
  std::vector<std::string> out;
  const gsize count = g_variant_n_children(value_);
  out.reserve(count);
  for (gsize i = 0; i < count; ++i) {
    GVariant* item = g_variant_get_child_value(value_, i);
    out.emplace_back(g_variant_get_string(item, nullptr));
    g_variant_unref(item);
  }
  return out;
}

Variant Variant::unboxed() const {
  if (hasType("v")) return Variant(g_variant_get_variant(value_));
  return *this;
}

Variant Variant::child(std::size_t index) const {
  // Checked first because GLib requires a container and an index in range here.
  if (!value_ || !g_variant_is_container(value_) || index >= g_variant_n_children(value_)) return {};
  return Variant(g_variant_get_child_value(value_, index));
}

std::size_t Variant::childCount() const {
  if (!value_ || !g_variant_is_container(value_)) return 0;
  return g_variant_n_children(value_);
}

Properties propertiesFrom(const Variant& dictionary) {
  Properties properties;
  if (!dictionary.hasType("a{sv}")) return properties;
  GVariantIter iter;
  g_variant_iter_init(&iter, dictionary.get());
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  // In this format v unpacks one variant layer and returns a new reference to the inner value,
  // which take() adopts.
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    properties[name] = Variant::take(value);
  }
  return properties;
}

GVariant* byteArray(const std::vector<std::uint8_t>& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

}  // namespace tideway::platform::dbus
