#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tideway::host {

// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks).
std::string base64Encode(const std::uint8_t* bytes, std::size_t count);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);

// The bytes of Base64 text; nothing when the text is not Base64. Padding may be left out; line breaks
// and other white space are skipped.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// The bytes a web application sends as file content: Base64 text, or a data URL
// ("data:[<media type>][;base64],<data>", its data Base64 or percent-encoded). Nothing for anything else.
std::optional<std::vector<std::uint8_t>> decodeBase64OrDataURL(std::string_view text);
// The same, decoded where the text lies (the bytes are never more than the text): they overwrite it
// from its first character. Their count, or nothing, and then the text is spoiled.
std::optional<std::size_t> decodeBase64OrDataURLInPlace(char* text, std::size_t size);

}  // namespace tideway::host
