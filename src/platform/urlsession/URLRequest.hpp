#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tideway::platform::urlsession {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// What to fetch and how: URL text, method, header fields in order, an optional body and the time-out, in
// seconds, after which a transfer that moves no bytes fails.
struct URLRequest {
  static constexpr double defaultTimeoutInterval = 60;

  std::string url;
  std::string httpMethod = "GET";
  HeaderFields allHTTPHeaderFields;
  std::optional<std::string> httpBody;
  double timeoutInterval = defaultTimeoutInterval;

  // Replaces every field of that name (names compare without case); an empty value removes it.
  void setValue(const std::string& value, const std::string& field);
  std::optional<std::string> value(std::string_view field) const;
};

// The URL text without its user name and password, for log lines.
std::string urlWithoutUserInfo(std::string_view url);

}  // namespace tideway::platform::urlsession
