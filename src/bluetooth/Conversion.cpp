/*
 * Converts bytes, UUIDs and descriptor values to text, and hexadecimal text back to bytes. Byte
 * output goes through toHexString, including the numbers and text that descriptorValueToString
 * first turns into bytes. The functions keep no state; stringToData reports bad input through its
 * return value and optional message.
 */
#include "bluetooth/Conversion.hpp"

#include <cmath>

#include "platform/foundation/ASCIICase.hpp"

namespace tideway::bluetooth {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr const char* kBaseSuffix = "-0000-1000-8000-00805f9b34fb";

// Gives -1 for a character that is not a hexadecimal digit, which stringToData tests before
// combining two digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For example, 258 is 0x0102 and becomes "0201".
std::string littleEndian16(std::uint16_t number) {
  return toHexString({static_cast<std::uint8_t>(number & 0xff), static_cast<std::uint8_t>(number >> 8)});
}

}  // namespace

std::string toHexString(const platform::foundation::Data& data) {
  std::string text(data.size() * 2, '0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    text[2 * i] = kHexDigits[data[i] >> 4];
    text[2 * i + 1] = kHexDigits[data[i] & 15];
  }
  return text;
}

std::optional<platform::foundation::Data> stringToData(std::string_view text, std::string* error) {
  const std::size_t n = text.size();
  if (n % 2 != 0) {
    if (error) *error = "Input string must have an even length, not " + std::to_string(n);
    return std::nullopt;
  }
  platform::foundation::Data data;
  data.reserve(n / 2);
  // The even length checked above makes text[i + 1] valid. Empty text skips the loop and gives
  // empty data, not an error.
  for (std::size_t i = 0; i < n; i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      if (error) *error = "Invalid hexadecimal value: " + std::string(text.substr(i, 2));
      return std::nullopt;
    }
    data.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return data;
}

std::string cbuuidToString(const platform::bluetooth::UUID& uuid) {
  const std::string text = platform::foundation::asciiLowercased(uuid.uuidString());
  // The length tells the short forms apart: "180D" becomes "0000180d" plus the suffix, while eight
  // digits already fill the first group.
  if (text.size() == 4) return "0000" + text + kBaseSuffix;
  if (text.size() == 8) return text + kBaseSuffix;
  return text;
}

std::string descriptorValueToString(const platform::foundation::Value& value) {
  if (const std::string* text = value.string()) {
    return toHexString(platform::foundation::Data(text->begin(), text->end()));
  }
  if (const auto* data = value.data()) return toHexString(*data);
  if (const std::int64_t* integer = value.integer()) {
    if (*integer >= 0 && *integer <= 0xffff) return littleEndian16(static_cast<std::uint16_t>(*integer));
    return "";
  }
  if (const double* real = value.real()) {
    // The range is checked before the cast, since converting an out-of-range double is undefined.
    // Fractions such as 1.5 give empty text.
    if (std::isfinite(*real) && *real >= 0 && *real <= 0xffff && std::floor(*real) == *real) {
      return littleEndian16(static_cast<std::uint16_t>(*real));
    }
    return "";
  }
  return "";
}

}  // namespace tideway::bluetooth
