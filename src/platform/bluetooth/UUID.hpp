#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tideway::platform::bluetooth {

// A Bluetooth UUID. Made from 4 hexadecimal digits (a 16-bit UUID), 8 (32-bit) or the 36-character
// 8-4-4-4-12 form; short forms stand for the Bluetooth base UUID with those digits in front. It keeps
// its own text form (upper case, as short as it was given) and compares by its 128-bit value, so 180D
// equals 0000180D-0000-1000-8000-00805F9B34FB.
class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // Nothing for text that is none of the three forms.
  static std::optional<UUID> fromString(std::string_view text);
  // The 36-character form only (peripheral identifiers).
  static std::optional<UUID> fromIdentifierString(std::string_view text);
  static UUID fromBytes(const Bytes& bytes);

  // The own text form: "180D", "0000180A", "3F2504E0-4F89-11D3-9A0C-0305E82C3301".
  const std::string& uuidString() const { return text_; }
  // The 128-bit form in upper case, whatever the UUID was made from.
  std::string fullString() const;
  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const UUID& a, const UUID& b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const UUID& a, const UUID& b) { return !(a == b); }
  friend bool operator<(const UUID& a, const UUID& b) { return a.bytes_ < b.bytes_; }

 private:
  UUID(Bytes bytes, std::string text) : bytes_(bytes), text_(std::move(text)) {}
  Bytes bytes_{};
  std::string text_;
};

struct UUIDHash {
  std::size_t operator()(const UUID& uuid) const;
};

}  // namespace tideway::platform::bluetooth
