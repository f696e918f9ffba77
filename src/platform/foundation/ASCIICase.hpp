#pragma once

#include <string>
#include <string_view>

namespace tideway::platform::foundation {

// Case of the ASCII letters only, the same in every locale: for the words of protocols and formats
// (schemes, header field names, methods, hexadecimal digits, option words). Every other byte, UTF-8
// included, stays as it is.
std::string asciiLowercased(std::string_view text);
std::string asciiUppercased(std::string_view text);
bool equalsIgnoringASCIICase(std::string_view first, std::string_view second);

}  // namespace tideway::platform::foundation
