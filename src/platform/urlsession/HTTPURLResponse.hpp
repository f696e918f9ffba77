#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/urlsession/URLRequest.hpp"

namespace tideway::platform::urlsession {

// The final response of a transfer (after redirects): the URL it came from, its status code, its header
// fields in order (repeated fields such as Set-Cookie stay separate) and the announced body length.
struct HTTPURLResponse {
  static constexpr std::int64_t unknownLength = -1;

  std::string url;
  int statusCode = 0;
  HeaderFields allHeaderFields;
  std::int64_t expectedContentLength = unknownLength;

  // The first field of that name (names compare without case).
  std::optional<std::string> value(std::string_view field) const;
  std::vector<std::string> values(std::string_view field) const;
  // URL (without user info) and status; never the header fields, which may carry secrets.
  std::string description() const;
};

}  // namespace tideway::platform::urlsession
