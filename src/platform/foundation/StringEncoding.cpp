/*
 * Converts ASCII, UTF-8 and UTF-16 bytes to UTF-8 text and back. decodeString settles the UTF-16
 * byte order from the mark and passes the remaining units to decodeUTF16Units, which decodeUTF16
 * calls directly with the order it was given. encodeString validates its text first because
 * nextCodePoint reads lead and continuation bytes without testing them. No state is kept between
 * calls.
 */
#include "platform/foundation/StringEncoding.hpp"

#include "platform/foundation/PercentEncoding.hpp"

namespace tideway::platform::foundation {

namespace {

// Expects a code point up to 0x10FFFF that is not a surrogate, which decodeUTF16Units ensures.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::optional<std::string> decodeUTF16Units(const std::uint8_t* bytes, std::size_t count, std::size_t i,
                                            ByteOrder order) {
  // With an even count and an even `i` (callers pass 0 or 2), unitAt can read the byte after `at`
  // without a bounds check.
  if (count % 2 != 0) return std::nullopt;
  auto unitAt = [&](std::size_t at) -> std::uint32_t {
    return order == ByteOrder::bigEndian ? (bytes[at] << 8) | bytes[at + 1] : (bytes[at + 1] << 8) | bytes[at];
  };
  std::string text;
  text.reserve(count / 2);
  while (i < count) {
    std::uint32_t unit = unitAt(i);
    i += 2;
    // A low surrogate is consumed together with its high one further down, so meeting one here
    // means it has no partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // The text ended after a high surrogate; the check also keeps unitAt within the bytes.
      if (i >= count) return std::nullopt;
      const std::uint32_t low = unitAt(i);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      i += 2;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUTF8(text, unit);
  }
  return text;
}

// The next code point of valid UTF-8 text at `i`, advancing `i`.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // These coarse limits are enough only because the text is valid: no continuation byte can stand
  // at `i`, and the whole sequence is present.
  std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::uint32_t codePoint = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return codePoint;
}

}  // namespace

std::optional<std::string> decodeUTF16(const std::uint8_t* bytes, std::size_t count, ByteOrder order) {
  return decodeUTF16Units(bytes, count, 0, order);
}

std::string localizedName(StringEncoding encoding) {
  switch (encoding) {
    case StringEncoding::ascii:
      return "ASCII";
    case StringEncoding::utf8:
      return "Unicode (UTF-8)";
    case StringEncoding::utf16:
      return "Unicode (UTF-16)";
  }
  return {};
}

std::optional<std::string> decodeString(const std::uint8_t* bytes, std::size_t count, StringEncoding encoding,
                                        ByteOrder defaultOrder, ByteOrder* detectedOrder) {
  switch (encoding) {
    case StringEncoding::ascii:
      for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] >= 0x80) return std::nullopt;
      }
      return std::string(reinterpret_cast<const char*>(bytes), count);
    case StringEncoding::utf8: {
      std::string text(reinterpret_cast<const char*>(bytes), count);
      if (!isValidUTF8(text)) return std::nullopt;
      return text;
    }
    case StringEncoding::utf16: {
      std::size_t start = 0;
      // The mark overrides the caller's order: FE FF 00 41 is read as "A" even when the default is
      // little-endian.
      if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        defaultOrder = ByteOrder::bigEndian;
        start = 2;
      } else if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        defaultOrder = ByteOrder::littleEndian;
        start = 2;
      }
      // Set before decoding, so the caller learns the order even when the units prove invalid. The
      // other encodings leave it untouched.
      if (detectedOrder) *detectedOrder = defaultOrder;
      return decodeUTF16Units(bytes, count, start, defaultOrder);
    }
  }
  return std::nullopt;
}

std::optional<std::string> decodeString(const std::vector<std::uint8_t>& bytes, StringEncoding encoding) {
  return decodeString(bytes.data(), bytes.size(), encoding);
}

std::optional<std::vector<std::uint8_t>> encodeString(std::string_view text, StringEncoding encoding) {
  if (!isValidUTF8(text)) return std::nullopt;
  switch (encoding) {
    case StringEncoding::ascii:
      for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      }
      return std::vector<std::uint8_t>(text.begin(), text.end());
    case StringEncoding::utf8:
      return std::vector<std::uint8_t>(text.begin(), text.end());
    case StringEncoding::utf16: {
      // The mark is U+FEFF with its low byte first; empty text encodes to just these two bytes.
      std::vector<std::uint8_t> bytes{0xFF, 0xFE};
      // An upper bound: one UTF-8 byte never turns into more than two bytes of UTF-16.
      bytes.reserve(2 + text.size() * 2);
      auto put = [&bytes](std::uint32_t unit) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
      };
      for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t codePoint = nextCodePoint(text, i);
        if (codePoint >= 0x10000) {
          // Beyond the basic plane a pair is needed: U+1F600 less 0x10000 is 0xF600, which splits
          // into D83D and DE00 and is stored as 3D D8 00 DE.
          put(0xD800 + ((codePoint - 0x10000) >> 10));
          put(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
          put(codePoint);
        }
      }
      return bytes;
    }
  }
  return std::nullopt;
}

}  // namespace tideway::platform::foundation
