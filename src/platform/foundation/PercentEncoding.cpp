/*
 * Validates UTF-8 and converts text to and from URL percent-escapes. The encoder runs isValidUTF8
 * on its input before writing anything, while the decoder runs it on the finished output, since
 * one character may be spread over several escapes. Nothing is kept between calls.
 */
#include "platform/foundation/PercentEncoding.hpp"

#include <array>
#include <cstdint>

namespace tideway::platform::foundation {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool isAllowed(unsigned char c, URLAllowedCharacters allowed) {
  // "%" passes none of the tests in this function, so it is always escaped: "%41" becomes "%2541",
  // and encoding text twice does not give the same result as encoding it once.
  if (isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@') return true;
  switch (allowed) {
    case URLAllowedCharacters::query:
    case URLAllowedCharacters::fragment:
      return c == '/' || c == '?';
    case URLAllowedCharacters::path:
      return c == '/';
    case URLAllowedCharacters::pathComponent:
      return false;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t codePoint;
    // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so the
    // ranges leave them out; a stray continuation byte (80 to BF) also ends in the last branch.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      codePoint = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      codePoint = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check.
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // E0 80 AF passes the byte tests but yields 0x2F, below 0x800, and is refused as overlong.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::optional<std::string> addingPercentEncoding(std::string_view text, URLAllowedCharacters allowed) {
  if (!isValidUTF8(text)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes of 0x80 and up too:
    // "é" (C3 A9) becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if (isAllowed(c, allowed)) {
      result += ch;
    } else {
      result += '%';
      result += kHex[c >> 4];
      result += kHex[c & 0x0F];
    }
  }
  return result;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // Both digits must be present: "a%4" is refused here.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!isValidUTF8(result)) return std::nullopt;
  return result;
}

}  // namespace tideway::platform::foundation
