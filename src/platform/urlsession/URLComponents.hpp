#pragma once

#include <optional>
#include <string>

namespace tideway::platform::urlsession {

// The parts of an absolute URL with an authority ("scheme://host..."), as libcurl's URL parser reads them.
struct URLComponents {
  std::string scheme;  // lowercased
  std::string host;
  std::optional<std::string> query;

  // Nothing when the text is no such URL (no scheme, no host, spaces, bad port...).
  static std::optional<URLComponents> parse(const std::string& text);
};

}  // namespace tideway::platform::urlsession
