#include "host/Base64.hpp"

#include "host/Base64Blocks.hpp"
#include "platform/foundation/ASCIICase.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace tideway::host {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }

// The fast path decodes whole pieces of this many characters at a time.
constexpr std::size_t kPiece = 64 << 10;
constexpr std::size_t kPieceBytes = kPiece / 4 * 3;

// Decodes compact Base64 (no white space; padding, or none, at its end only) to `out`, which may be
// `text` itself or lie before it: the coder never writes ahead of what it has read.
std::optional<std::size_t> decodeCompact(const char* text, std::size_t size, std::uint8_t* out) {
  if (size % 4 == 1) return std::nullopt;
  const std::size_t whole = size - size % 4;
  char tail[4] = {'=', '=', '=', '='};
  if (whole < size) {
    // The unpadded tail: pad it and decode it on its own. Padding inside the text is no tail.
    if (whole > 0 && text[whole - 1] == '=') return std::nullopt;
    std::memcpy(tail, text + whole, size - whole);
  }
  const auto written = base64::decode(text, whole, out);
  if (!written || whole == size) return written;
  const auto rest = base64::decode(tail, 4, out + *written);
  if (!rest) return std::nullopt;
  return *written + *rest;
}

// Decodes Base64 text to `out` (at or before `text`); white space is skipped. Whole pieces go first,
// each only where its bytes cannot land on its own characters (the first few through a small buffer):
// where a piece is not compact Base64 (white space, padding, a bad character) its text is still
// intact, and the rest is then cleared of white space and decoded in one go, end rules and all.
std::optional<std::size_t> decodeText(char* text, std::size_t size, std::uint8_t* out) {
  std::array<std::uint8_t, kPieceBytes> buffer;
  std::size_t read = 0, written = 0;
  for (; size - read > kPiece; read += kPiece, written += kPieceBytes) {
    const bool overlaps = out + written + kPieceBytes > reinterpret_cast<std::uint8_t*>(text) + read;
    std::uint8_t* into = overlaps ? buffer.data() : out + written;
    if (base64::decode(text + read, kPiece, into) != kPieceBytes) break;
    if (overlaps) std::memcpy(out + written, buffer.data(), kPieceBytes);
  }
  char* rest = text + read;
  const std::size_t compact = static_cast<std::size_t>(std::remove_if(rest, text + size, isSpace) - rest);
  const auto tail = decodeCompact(rest, compact, out + written);
  if (!tail) return std::nullopt;
  return written + *tail;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A data URL's percent-encoded bytes, decoded to `out` (at or before `text`).
std::optional<std::size_t> decodePercentEncoded(const char* text, std::size_t size, std::uint8_t* out) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] != '%') {
      out[written++] = static_cast<std::uint8_t>(text[i]);
      continue;
    }
    const int high = i + 2 < size ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < size ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out[written++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return written;
}

std::optional<std::vector<std::uint8_t>> decodedCopy(std::string_view text,
                                                     std::optional<std::size_t> (*decode)(char*, std::size_t)) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const auto size = decode(reinterpret_cast<char*>(bytes.data()), bytes.size());
  if (!size) return std::nullopt;
  bytes.resize(*size);
  return bytes;
}

std::optional<std::size_t> decodeBase64Here(char* text, std::size_t size) {
  return decodeText(text, size, reinterpret_cast<std::uint8_t*>(text));
}

}  // namespace

std::string base64Encode(const std::uint8_t* bytes, std::size_t count) {
  std::string text(base64::encodedSize(count), '\0');
  base64::encode(bytes, count, text.data());
  return text;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  return decodedCopy(text, decodeBase64Here);
}

std::optional<std::vector<std::uint8_t>> decodeBase64OrDataURL(std::string_view text) {
  return decodedCopy(text, decodeBase64OrDataURLInPlace);
}

std::optional<std::size_t> decodeBase64OrDataURLInPlace(char* text, std::size_t size) {
  constexpr std::string_view kDataScheme = "data:";
  const std::string_view view(text, size);
  auto* out = reinterpret_cast<std::uint8_t*>(text);
  if (!platform::foundation::equalsIgnoringASCIICase(view.substr(0, kDataScheme.size()), kDataScheme)) {
    return decodeText(text, size, out);
  }
  const auto comma = view.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string header =
      platform::foundation::asciiLowercased(view.substr(kDataScheme.size(), comma - kDataScheme.size()));
  char* payload = text + comma + 1;
  const std::size_t payloadSize = size - comma - 1;
  constexpr std::string_view kBase64Marker = ";base64";
  if (header.size() >= kBase64Marker.size() && header.ends_with(kBase64Marker)) {
    return decodeText(payload, payloadSize, out);
  }
  // A data URL without the marker carries its bytes percent-encoded.
  return decodePercentEncoded(payload, payloadSize, out);
}

}  // namespace tideway::host
