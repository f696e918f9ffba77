#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/foundation/StringEncoding.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::foundation {

// The well-known directories of the application's sandbox.
enum class SearchPathDirectory { cachesDirectory, documentDirectory, libraryDirectory };
enum class SearchPathDomainMask { userDomainMask };

// Keys and values of an item's attribute dictionary.
inline constexpr const char* kFileType = "NSFileType";
inline constexpr const char* kFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* kFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* kFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* kFileTypeUnknown = "NSFileTypeUnknown";
inline constexpr const char* kFileSize = "NSFileSize";                  // integer, bytes
inline constexpr const char* kFileCreationDate = "NSFileCreationDate";  // Date; absent when unknown
inline constexpr const char* kFileModificationDate = "NSFileModificationDate";
inline constexpr const char* kFilePosixPermissions = "NSFilePosixPermissions";

// The file system as the application sees it. Every failing operation throws an Error. The sandbox
// directories are those of the container (SandboxDirectories.hpp).
//
// A URL relative to a base directory (URL::fileURLWithPath with a base) is reached beneath that
// directory only: the kernel resolves its path from the directory (Beneath.hpp), so no symbolic link,
// ".." or concurrent change leads out of it, and the directory itself is not removed, moved or
// replaced. A URL without a base, and a path, is taken as it is.
class FileManager {
 public:
  static FileManager& defaultManager();

  // Whether an item exists (symbolic links followed: a dangling link, or one that leads out of the
  // base directory, is no item).
  bool fileExists(const URL& url) const;
  bool fileExists(const URL& url, bool& isDirectory) const;
  bool fileExists(const std::string& path) const;
  bool fileExists(const std::string& path, bool& isDirectory) const;
  // Whether something is there, a link included (not followed).
  bool itemExists(const URL& url) const;
  // Whether a relative URL stays beneath its base directory: as far as its items exist, as the kernel
  // resolves them (links followed); the rest by its text. A URL without a base: true.
  bool isBeneathBase(const URL& url) const;
  // Whether both name the same item (links followed).
  bool isSameItem(const URL& a, const URL& b) const;

  // Without intermediate directories the parent must exist and the item must not; with them, an
  // existing directory is no failure.
  void createDirectory(const URL& url, bool withIntermediateDirectories) const;
  // Removes a file, link or directory with all it holds (a link, not what it leads to).
  void removeItem(const URL& url) const;
  // The entries of a directory (hidden ones included), sorted by name; directories end in "/".
  std::vector<URL> contentsOfDirectory(const URL& url) const;
  // Type, size, dates and permissions of the item itself (a link is not followed).
  Dictionary attributesOfItem(const URL& url) const;
  Dictionary attributesOfItem(const std::string& path) const;
  // Both fail when something exists at the destination, and for a folder into itself. A copy copies
  // links as links.
  void moveItem(const URL& from, const URL& to) const;
  void copyItem(const URL& from, const URL& to) const;

  // The directory's URLs in the domain: one, or none when no container is set.
  std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domain = SearchPathDomainMask::userDomainMask) const;
  URL temporaryDirectory() const;

  // Whole files. Writing creates or replaces the file; not atomic unless asked.
  Data contentsOf(const URL& url) const;
  void write(std::span<const std::uint8_t> data, const URL& url) const;
  std::string stringContentsOf(const URL& url, StringEncoding encoding) const;
  void write(const std::string& text, const URL& url, StringEncoding encoding, bool atomically) const;

 private:
  FileManager() = default;
};

}  // namespace tideway::platform::foundation
