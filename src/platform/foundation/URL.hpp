#pragma once

#include <optional>
#include <string>

namespace tideway::platform::foundation {

// A URL: a file URL ("file:///var/x") or one of any other scheme ("demo://item/4"). It keeps the text it
// was made from as its absolute text.
class URL {
 public:
  // Nothing when the text is empty or holds characters a URL cannot (spaces, controls).
  static std::optional<URL> fromString(const std::string& text);
  static URL fileURLWithPath(const std::string& path, bool isDirectory = false);

  const std::string& absoluteString() const { return text_; }
  std::string scheme() const;  // lowercased; empty when the text has none
  bool isFileURL() const { return scheme() == "file"; }

  friend bool operator==(const URL&, const URL&) = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tideway::platform::foundation
