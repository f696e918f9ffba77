/*
 * Turns Bluetooth UUID text into 16 bytes and back. Parsing starts from a copy of the base UUID
 * and overwrites as many bytes as the text has digits for, so the short and long forms of one UUID
 * end in equal bytes. Comparison and hashing use those bytes; the text is kept beside them for
 * display.
 */
#include "platform/bluetooth/UUID.hpp"

#include "platform/foundation/ASCIICase.hpp"

namespace tideway::platform::bluetooth {

namespace {

// 0000xxxx-0000-1000-8000-00805F9B34FB
constexpr UUID::Bytes kBaseUUID = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Reads the hexadecimal digits of `text` (hyphens at the 128-bit positions when `hyphens`) into bytes
// starting at `out`; false when a character is out of place.
bool readDigits(std::string_view text, bool hyphens, std::uint8_t* out) {
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphens && isHyphenPosition(i)) {
      if (text[i] != '-') return false;
      continue;
    }
    const int digit = hexDigit(text[i]);
    if (digit < 0) return false;
    std::uint8_t& byte = out[nibble / 2];
    // The first digit of a pair assigns the byte, which clears the base UUID's value there, and
    // the second is merged in: "18" gives 0x10, then 0x18.
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? digit << 4 : byte | digit);
    ++nibble;
  }
  return true;
}

}  // namespace

std::optional<UUID> UUID::fromString(std::string_view text) {
  Bytes bytes = kBaseUUID;
  if (text.size() == 4) {
    // A 16-bit UUID fills bytes 2 and 3, so "180D" starts 00 00 18 0D and keeps the base's other
    // twelve bytes.
    if (!readDigits(text, false, bytes.data() + 2)) return std::nullopt;
  } else if (text.size() == 8) {
    if (!readDigits(text, false, bytes.data())) return std::nullopt;
  } else if (text.size() == 36) {
    if (!readDigits(text, true, bytes.data())) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return UUID(bytes, foundation::asciiUppercased(text));
}

std::optional<UUID> UUID::fromIdentifierString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  return fromString(text);
}

UUID UUID::fromBytes(const Bytes& bytes) {
  UUID uuid(bytes, "");
  // fullString reads only the bytes, so it may run while the text is still empty.
  uuid.text_ = uuid.fullString();
  return uuid;
}

std::string UUID::fullString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 15]);
  }
  return out;
}

// Hashes the bytes alone, in step with operator==: 180D and its 128-bit form are equal and so must
// share a hash.
std::size_t UUIDHash::operator()(const UUID& uuid) const {
  std::size_t hash = 1469598103934665603ull;
  for (auto byte : uuid.bytes()) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

}  // namespace tideway::platform::bluetooth
