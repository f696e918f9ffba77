#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tideway::platform::foundation {

// The characters each part of a URL may hold unescaped (RFC 3986). Every other byte is percent-encoded.
enum class URLAllowedCharacters {
  query,     // unreserved, sub-delimiters, ":", "@", "/", "?"
  path,      // unreserved, sub-delimiters, ":", "@", "/"
  fragment,  // as query
  pathComponent,  // as path without "/" (one path segment)
};

// The text with every byte outside `allowed` written as "%XX" (uppercase hexadecimal). Nothing when the
// text is not valid UTF-8.
std::optional<std::string> addingPercentEncoding(std::string_view text, URLAllowedCharacters allowed);
// The text with every "%XX" replaced by its byte. Nothing when an escape is malformed or the result is
// not valid UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace tideway::platform::foundation
