#pragma once

#include <optional>
#include <string>

namespace tideway::platform::foundation {

// A URL: a file URL ("file:///var/x") or one of any other scheme ("demo://item/4"). It keeps the text it
// was made from as its absolute text; the path operations work on the part between the authority and the
// query or fragment. A file URL may be relative to a base directory: the file manager then reaches it
// beneath that directory only (FileManager.hpp).
class URL {
 public:
  // Nothing when the text is empty or holds characters a URL cannot (spaces, controls).
  static std::optional<URL> fromString(const std::string& text);
  // A file URL for a file-system path, percent-encoded; a relative path is taken from the current
  // directory. With isDirectory the URL ends in "/".
  static URL fileURLWithPath(const std::string& path, bool isDirectory = false);
  // A file URL for `path` ("/"-separated; leading "/" do not count) beneath the directory `base`.
  static URL fileURLWithPath(const std::string& path, bool isDirectory, const URL& base);

  const std::string& absoluteString() const { return text_; }
  std::string scheme() const;  // lowercased; empty when the text has none
  bool isFileURL() const { return scheme() == "file"; }
  // The host of the authority as the text has it, without user info and port; empty when there is none
  // ("file:///a" and "demo:x" have none).
  std::string host() const;

  // The path as it stands in the text, escapes included.
  std::string percentEncodedPath() const;
  // The path with its escapes removed (the encoded path when they do not decode) and without a
  // trailing "/" (the root stays "/").
  std::string path() const;
  bool hasDirectoryPath() const;       // the path ends in "/"
  std::string lastPathComponent() const;  // decoded; "/" for the root
  std::string pathExtension() const;      // after the last "." of the last component; empty when none

  // The base directory of a relative URL (its text ends in "/"); nothing for an absolute one.
  std::optional<URL> baseURL() const;
  // The path below the base directory, escapes removed and without a trailing "/" ("" for the base
  // itself); path() without a base.
  std::string relativePath() const;
  // This URL relative to `base`, when its text is that of `base` or lies below it; nothing otherwise.
  std::optional<URL> relativeTo(const URL& base) const;

  // The URL with `component` (it may hold "/" for several components) added to its path, escaped as a
  // path needs. An empty component only gives the path a trailing "/". Both keep the base, as long as
  // the result lies below it; the parent of the base directory itself has none.
  URL appendingPathComponent(const std::string& component, bool isDirectory = false) const;
  URL deletingLastPathComponent() const;
  // For a file URL: the path with symbolic links resolved and "." and ".." removed, as far as the items
  // exist (the rest is normalised as text). Other URLs are returned unchanged.
  URL resolvingSymlinksInPath() const;

  // URLs are equal when their absolute texts are, whatever their bases.
  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  explicit URL(std::string text, std::string base = {}) : text_(std::move(text)), base_(std::move(base)) {}
  std::pair<std::size_t, std::size_t> pathRange() const;
  URL withEncodedPath(const std::string& encodedPath) const;
  std::string text_;
  std::string base_;  // the base directory's absolute text, ending in "/"; empty without one
};

}  // namespace tideway::platform::foundation
