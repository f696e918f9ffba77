/*
 * Looks up and edits header fields, whose names match in any ASCII case, and prints responses
 * without the login part of their URL.
 */
#include "platform/urlsession/HTTPURLResponse.hpp"

#include <algorithm>

#include "platform/foundation/ASCIICase.hpp"

namespace tideway::platform::urlsession {

namespace {

bool sameField(std::string_view a, std::string_view b) { return foundation::equalsIgnoringASCIICase(a, b); }

}  // namespace

// Removes every entry of that name before adding the new one at the end, so no duplicates remain;
// an empty value just removes the field.
void URLRequest::setValue(const std::string& value, const std::string& field) {
  std::erase_if(allHTTPHeaderFields, [&](const auto& entry) { return sameField(entry.first, field); });
  if (!value.empty()) allHTTPHeaderFields.emplace_back(field, value);
}

std::optional<std::string> URLRequest::value(std::string_view field) const {
  for (const auto& [name, value] : allHTTPHeaderFields) {
    if (sameField(name, field)) return value;
  }
  return std::nullopt;
}

std::string urlWithoutUserInfo(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  const auto authorityStart = schemeEnd + 3;
  const auto authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  const auto at = url.rfind('@', authorityEnd - 1);
  if (at == std::string_view::npos || at < authorityStart) return std::string(url);
  return std::string(url.substr(0, authorityStart)).append(url.substr(at + 1));
}

// Returns the first match; a field that can repeat, such as Set-Cookie, needs values().
std::optional<std::string> HTTPURLResponse::value(std::string_view field) const {
  for (const auto& [name, value] : allHeaderFields) {
    if (sameField(name, field)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> HTTPURLResponse::values(std::string_view field) const {
  std::vector<std::string> found;
  for (const auto& [name, value] : allHeaderFields) {
    if (sameField(name, field)) found.push_back(value);
  }
  return found;
}

std::string HTTPURLResponse::description() const {
  return "<HTTPURLResponse url: " + urlWithoutUserInfo(url) + " status: " + std::to_string(statusCode) + ">";
}

}  // namespace tideway::platform::urlsession
