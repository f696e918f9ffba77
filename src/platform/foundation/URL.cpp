#include "platform/foundation/URL.hpp"

#include <cctype>

namespace tideway::platform::foundation {

std::optional<URL> URL::fromString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return URL(text);
}

URL URL::fileURLWithPath(const std::string& path, bool isDirectory) {
  std::string text = "file://" + path;
  if (isDirectory && (text.empty() || text.back() != '/')) text += '/';
  return URL(std::move(text));
}

std::string URL::scheme() const {
  const auto colon = text_.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text_[i]);
    const bool allowed = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

}  // namespace tideway::platform::foundation
