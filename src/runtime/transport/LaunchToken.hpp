#pragma once

#include <string>
#include <string_view>

namespace tideway::runtime::transport {

// A launch's secret: 256 random bits as hexadecimal text. Only the pages of this launch learn it (from
// the dev server's address, or the window's start-up script), and the bridge takes nothing from a page
// that cannot show it.
class LaunchToken {
 public:
  // Throws std::runtime_error when the system gives no random bytes.
  static LaunchToken mint();

  const std::string& text() const { return text_; }
  // Whether `given` is this token; the time taken does not depend on where they differ.
  bool matches(std::string_view given) const;

 private:
  explicit LaunchToken(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tideway::runtime::transport
