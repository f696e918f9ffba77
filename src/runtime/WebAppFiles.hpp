#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Beneath.hpp"

namespace tideway::runtime {

// The files the web server hands out: the web application's own, from its folder, and the JS client,
// which is compiled into Tideway.
class WebAppFiles {
 public:
  // `appDirectory` must exist; it is resolved once, symbolic links included.
  explicit WebAppFiles(const std::filesystem::path& appDirectory);

  const std::filesystem::path& root() const { return root_; }

  enum class Outcome { found, notFound, refused };
  struct Lookup {
    Outcome outcome = Outcome::notFound;
    std::filesystem::path file;  // found: the regular file, with every link resolved, inside the root
    // found: that file, open for reading, opened by the kernel beneath the root; its content is read
    // from here, so a link swapped in after the lookup cannot lead out
    platform::foundation::FileDescriptor descriptor;
  };
  // The file a request target ("/css/app.css?v=2") names. A folder stands for its index.html. A target
  // that is not a clean absolute path (bad escapes, NUL or control characters, "..") or that leads out of
  // the folder through a link is refused.
  Lookup find(std::string_view target) const;

  // The JS client's file under /_tideway/ ("tideway.js"); nothing when there is none of that name.
  static std::optional<std::string_view> clientFile(std::string_view name);

  static std::string_view contentType(const std::filesystem::path& file);

  // An HTML page as `tideway dev` serves it: the JS client loads first, on its own, so that the page
  // reports its errors and reloads even when the page's own module does not load (a syntax error).
  static std::string withClientFirst(std::string html);

 private:
  Lookup openFound(std::filesystem::path file) const;
  std::filesystem::path root_;
};

// The path part of a request target, percent-decoded; nothing when it holds a malformed escape, a NUL
// or another control character.
std::optional<std::string> decodedTargetPath(std::string_view target);

}  // namespace tideway::runtime
