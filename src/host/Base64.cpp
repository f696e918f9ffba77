#include "host/Base64.hpp"

#include "host/Base64Blocks.hpp"
#include "platform/foundation/ASCIICase.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace tideway::host {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }

// Decodes padded Base64 whose length is a multiple of four onto the end of `out`.
bool decodePadded(std::string_view text, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size() / 4 * 3);
  const auto written = base64::decode(text.data(), text.size(), out.data() + start);
  if (!written) return false;
  out.resize(start + *written);
  return true;
}

std::optional<std::vector<std::uint8_t>> decodeCompact(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  const std::size_t whole = text.size() - text.size() % 4;
  if (text.size() % 4 == 1) return std::nullopt;
  bytes.reserve(whole / 4 * 3 + 3);
  if (!decodePadded(text.substr(0, whole), bytes)) return std::nullopt;
  if (whole < text.size()) {
    // The unpadded tail: pad it and decode it on its own. Padding inside the text is no tail.
    std::string tail(text.substr(whole));
    if (whole > 0 && text[whole - 1] == '=') return std::nullopt;
    tail.append(4 - tail.size(), '=');
    if (!decodePadded(tail, bytes)) return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::string base64Encode(const std::uint8_t* bytes, std::size_t count) {
  std::string text(base64::encodedSize(count), '\0');
  base64::encode(bytes, count, text.data());
  return text;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (auto bytes = decodeCompact(text)) return bytes;
  if (std::none_of(text.begin(), text.end(), isSpace)) return std::nullopt;
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!isSpace(c)) compact += c;
  }
  return decodeCompact(compact);
}

std::optional<std::vector<std::uint8_t>> decodeBase64OrDataURL(std::string_view text) {
  constexpr std::string_view kDataScheme = "data:";
  const bool isDataURL = platform::foundation::equalsIgnoringASCIICase(text.substr(0, kDataScheme.size()), kDataScheme);
  if (!isDataURL) return base64Decode(text);
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string header =
      platform::foundation::asciiLowercased(text.substr(kDataScheme.size(), comma - kDataScheme.size()));
  const std::string_view payload = text.substr(comma + 1);
  constexpr std::string_view kBase64Marker = ";base64";
  if (header.size() >= kBase64Marker.size() && header.ends_with(kBase64Marker)) return base64Decode(payload);
  // A data URL without the marker carries its bytes percent-encoded.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] != '%') {
      bytes.push_back(static_cast<std::uint8_t>(payload[i]));
      continue;
    }
    if (i + 2 >= payload.size() || !std::isxdigit(static_cast<unsigned char>(payload[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(payload[i + 2]))) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(payload.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

}  // namespace tideway::host
