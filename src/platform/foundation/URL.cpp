/*
 * Treats a URL as one text that is searched afresh on each call, with the text of a base directory
 * beside it. pathRange finds the path within the text; the reading methods take that slice and
 * mostly decode it. The editing methods work on the encoded path and hand it to withEncodedPath,
 * which keeps the text around it and decides whether the base still applies. Base comparisons are
 * plain text prefix tests, so they depend on a directory's trailing "/".
 */
#include "platform/foundation/URL.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/foundation/ASCIICase.hpp"
#include "platform/foundation/PercentEncoding.hpp"

namespace tideway::platform::foundation {

namespace {

// Where the scheme's ":" is; npos when the text has no scheme.
std::size_t schemeEnd(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::string::npos;
  // Any other character before the colon rules a scheme out, so "a/b:c" has none and its colon
  // belongs to the path.
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool allowed = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return std::string::npos;
  }
  return colon;
}

std::string encodePath(const std::string& path) {
  // A path that is not valid UTF-8 cannot be encoded and is used as it stands.
  return addingPercentEncoding(path, URLAllowedCharacters::path).value_or(path);
}

}  // namespace

std::optional<URL> URL::fromString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (unsigned char c : text) {
    // Bytes of 0x80 and up pass, so unescaped non-ASCII text is accepted.
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return URL(text);
}

URL URL::fileURLWithPath(const std::string& path, bool isDirectory) {
  std::string absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    std::error_code failure;
    const auto base = std::filesystem::current_path(failure);
    // The root stands in when the current directory cannot be read.
    absolute = (failure ? std::filesystem::path("/") : base).string();
    if (absolute.back() != '/') absolute += '/';
    absolute += path;
  }
  std::string text = "file://" + encodePath(absolute);
  if (isDirectory && text.back() != '/') text += '/';
  return URL(std::move(text));
}

URL URL::fileURLWithPath(const std::string& path, bool isDirectory, const URL& base) {
  // Appending an empty component only adds the "/" that a base has to end in.
  const URL directory = base.hasDirectoryPath() ? base : base.appendingPathComponent("");
  // For an empty or all-slash path the search gives npos, which substr would reject by throwing;
  // the minimum turns it into an empty remainder, meaning the base itself.
  const std::string relative = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  const URL absolute = relative.empty() ? directory : directory.appendingPathComponent(relative, isDirectory);
  return URL(absolute.text_, directory.text_);
}

std::optional<URL> URL::baseURL() const {
  if (base_.empty()) return std::nullopt;
  return URL(base_);
}

std::string URL::relativePath() const {
  if (base_.empty()) return path();
  const auto [begin, end] = pathRange();
  (void)begin;
  const std::string encoded = end > base_.size() ? text_.substr(base_.size(), end - base_.size()) : std::string();
  std::string decoded = removingPercentEncoding(encoded).value_or(encoded);
  while (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::optional<URL> URL::relativeTo(const URL& base) const {
  const URL directory = base.hasDirectoryPath() ? base : base.appendingPathComponent("");
  // The directory written without its final "/" counts as the base itself and takes on the base's
  // text.
  if (text_ + "/" == directory.text_) return URL(directory.text_, directory.text_);
  if (text_.rfind(directory.text_, 0) != 0) return std::nullopt;
  return URL(text_, directory.text_);
}

std::string URL::scheme() const {
  const auto end = schemeEnd(text_);
  if (end == std::string::npos) return {};
  return asciiLowercased(std::string_view(text_).substr(0, end));
}

std::string URL::host() const {
  const auto colon = schemeEnd(text_);
  const std::size_t begin = (colon == std::string::npos ? 0 : colon + 1) + 2;
  if (text_.compare(begin - 2, 2, "//") != 0) return {};
  std::string_view authority(text_);
  authority = authority.substr(begin, authority.find_first_of("/?#", begin) - begin);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 address holds colons of its own, so it is cut at "]" instead: "[::1]:80"
  // gives "[::1]".
  if (authority.starts_with('[')) return std::string(authority.substr(0, authority.find(']') + 1));
  return std::string(authority.substr(0, authority.find(':')));
}

std::pair<std::size_t, std::size_t> URL::pathRange() const {
  const auto colon = schemeEnd(text_);
  std::size_t begin = colon == std::string::npos ? 0 : colon + 1;
  if (text_.compare(begin, 2, "//") == 0) {
    const auto authorityEnd = text_.find_first_of("/?#", begin + 2);
    begin = authorityEnd == std::string::npos ? text_.size() : authorityEnd;
  }
  auto end = text_.find_first_of("?#", begin);
  if (end == std::string::npos) end = text_.size();
  return {begin, end};
}

std::string URL::percentEncodedPath() const {
  const auto [begin, end] = pathRange();
  return text_.substr(begin, end - begin);
}

std::string URL::path() const {
  const std::string encoded = percentEncodedPath();
  std::string decoded = removingPercentEncoding(encoded).value_or(encoded);
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

bool URL::hasDirectoryPath() const {
  const std::string encoded = percentEncodedPath();
  return !encoded.empty() && encoded.back() == '/';
}

std::string URL::lastPathComponent() const {
  const std::string full = path();
  if (full == "/") return full;
  const auto slash = full.find_last_of('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::string URL::pathExtension() const {
  const std::string name = lastPathComponent();
  const auto dot = name.find_last_of('.');
  // A leading dot marks a hidden file, not an extension: ".profile" has none, while "a.tar.gz"
  // gives "gz".
  if (dot == std::string::npos || dot == 0 || name == "/") return {};
  return name.substr(dot + 1);
}

URL URL::withEncodedPath(const std::string& encodedPath) const {
  const auto [begin, end] = pathRange();
  std::string text = text_.substr(0, begin) + encodedPath + text_.substr(end);
  // An edit can lead out of the base directory; the result is then an absolute URL.
  const bool belowBase = !base_.empty() && text.rfind(base_, 0) == 0;
  return URL(std::move(text), belowBase ? base_ : std::string());
}

URL URL::appendingPathComponent(const std::string& component, bool isDirectory) const {
  std::string encoded = percentEncodedPath();
  if (encoded.empty() || encoded.back() != '/') encoded += '/';
  encoded += encodePath(component);
  if (isDirectory && encoded.back() != '/') encoded += '/';
  return withEncodedPath(encoded);
}

URL URL::deletingLastPathComponent() const {
  // Trailing slashes go first, so that "/a/b/" loses "b" and becomes "/a/". One character is
  // always left, which makes "/" its own parent.
  std::string encoded = percentEncodedPath();
  while (encoded.size() > 1 && encoded.back() == '/') encoded.pop_back();
  const auto slash = encoded.find_last_of('/');
  if (slash == std::string::npos) return withEncodedPath("");
  return withEncodedPath(encoded.substr(0, slash + 1));
}

URL URL::resolvingSymlinksInPath() const {
  if (!isFileURL()) return *this;
  const std::string original = path();
  if (original.empty()) return *this;
  std::error_code failure;
  std::string resolved = std::filesystem::weakly_canonical(original, failure).string();
  if (failure || resolved.empty()) return *this;
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  // path() dropped any trailing "/", so it is restored from this URL. The result has no base, even
  // when this URL had one.
  return fileURLWithPath(resolved, hasDirectoryPath() && resolved != "/");
}

}  // namespace tideway::platform::foundation
