/*
 * Turns the target of an HTTP request into an open file beneath one root folder, and answers for
 * the client files built into the binary. A target is cut at its query, percent-decoded once,
 * split into segments and resolved through links, and the result must still lie under the root
 * before it is opened. Every step that fails ends the lookup as refused or notFound, so a caller
 * gets a path and descriptor only with found.
 */
#include "runtime/WebAppFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "runtime/WebClientFiles.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares whole path components, so with the root /srv/app the path /srv/app2/x is outside
// although its text begins the same. The root itself counts as inside. Both paths must already be
// canonical.
bool isInside(const fs::path& root, const fs::path& path) {
  auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  (void)unused;
  return rootEnd == root.end();
}

}  // namespace

std::string WebAppFiles::withClientFirst(std::string html) {
  constexpr std::string_view tag = "<script type=\"module\" src=\"/_tideway/tideway.js\"></script>";
  // Lowering single bytes keeps the length, so an offset found in the copy is valid in the
  // original. In "<HTML><HEAD>" the tag goes in at 12, right after the head's bracket; with
  // neither element it goes in at 0.
  std::string lower = html;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = 0;
  for (const char* opening : {"<head", "<html"}) {
    const auto found = lower.find(opening);
    if (found == std::string::npos) continue;
    const auto end = lower.find('>', found);
    if (end != std::string::npos) {
      at = end + 1;
      break;
    }
  }
  html.insert(at, tag);
  return html;
}

std::optional<std::string> decodedTargetPath(std::string_view target) {
  // The query is cut before decoding, so an escaped question mark (%3F) stays part of the path.
  target = target.substr(0, target.find_first_of("?#"));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      // Both digits must be there: "%4" at the end is malformed, while "%41" gives 4 * 16 + 1 =
      // 65, an "A".
      if (i + 2 >= target.size()) return std::nullopt;
      const int high = hexDigit(target[i + 1]);
      const int low = hexDigit(target[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Checked after decoding, so %00 is caught as well as a raw control byte.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

WebAppFiles::WebAppFiles(const fs::path& appDirectory) : root_(fs::canonical(appDirectory)) {}

WebAppFiles::Lookup WebAppFiles::find(std::string_view target) const {
  const auto path = decodedTargetPath(target);
  if (!path || path->empty() || path->front() != '/') return {Outcome::refused, {}, {}};

  fs::path relative;
  std::size_t start = 1;
  while (start <= path->size()) {
    // Without a further slash the segment runs to the end of the path, and the next start lies
    // past it, which ends the loop. For "/" the one segment is empty and the root itself is looked
    // up.
    const std::size_t end = std::min(path->find('/', start), path->size());
    const std::string_view segment = std::string_view(*path).substr(start, end - start);
    // The split works on decoded text, so "%2e%2e" is refused like "..".
    if (segment == "..") return {Outcome::refused, {}, {}};
    if (!segment.empty() && segment != ".") relative /= std::string(segment);
    start = end + 1;
  }

  std::error_code error;
  fs::path file = fs::canonical(root_ / relative, error);
  if (error) return {Outcome::notFound, {}, {}};
  if (!isInside(root_, file)) return {Outcome::refused, {}, {}};
  if (fs::is_directory(file, error)) {
    // The index may itself be a link, so it is resolved and checked against the root again.
    file = fs::canonical(file / "index.html", error);
    if (error) return {Outcome::notFound, {}, {}};
    if (!isInside(root_, file)) return {Outcome::refused, {}, {}};
  }
  if (!fs::is_regular_file(file, error)) return {Outcome::notFound, {}, {}};
  return openFound(std::move(file));
}

// Without blocking, as a FIFO put in the file's place would have the open wait.
WebAppFiles::Lookup WebAppFiles::openFound(fs::path file) const {
  const platform::foundation::FileDescriptor folder(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  platform::foundation::FileDescriptor opened(
      folder.isOpen() ? platform::foundation::openBeneath(folder.get(), file.lexically_relative(root_).string(), O_RDONLY | O_NONBLOCK)
                      : -1);
  if (!opened.isOpen()) return {errno == EXDEV || errno == ELOOP ? Outcome::refused : Outcome::notFound, {}, {}};
  struct stat status {};
  // Asks the opened descriptor, not the path, so the answer is about the very file that will be
  // read.
  if (::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {Outcome::notFound, {}, {}};
  ::fcntl(opened.get(), F_SETFL, ::fcntl(opened.get(), F_GETFL) & ~O_NONBLOCK);
  return {Outcome::found, std::move(file), std::move(opened)};
}

std::optional<std::string_view> WebAppFiles::clientFile(std::string_view name) {
  for (const auto& file : webClientFiles()) {
    if (file.name == name) return file.contents;
  }
  return std::nullopt;
}

std::string_view WebAppFiles::contentType(const fs::path& file) {
  static const std::vector<std::pair<std::string_view, std::string_view>> types{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".ts", "text/plain; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  };
  // The match is case-sensitive: "a.PNG" gets the general type at the end.
  const std::string extension = file.extension().string();
  for (const auto& [known, type] : types) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace tideway::runtime
