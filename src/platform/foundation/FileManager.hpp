#pragma once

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

// The file system as the application sees it. Paths are file-system paths (a file URL's path());
// every failing operation throws an Error. The sandbox directories are those of the container
// (SandboxDirectories.hpp).
class FileManager {
 public:
  static FileManager& defaultManager();

  // Whether an item exists at the path (symbolic links followed: a dangling link is no item).
  bool fileExists(const std::string& path) const;
  bool fileExists(const std::string& path, bool& isDirectory) const;

  // Without intermediate directories the parent must exist and the item must not; with them, an
  // existing directory is no failure.
  void createDirectory(const URL& url, bool withIntermediateDirectories) const;
  // Removes a file, link or directory with all it holds.
  void removeItem(const URL& url) const;
  // The entries of a directory (hidden ones included), sorted by name; directories end in "/".
  std::vector<URL> contentsOfDirectory(const URL& url) const;
  // Type, size, dates and permissions of the item itself (a link is not followed).
  Dictionary attributesOfItem(const std::string& path) const;
  // Both fail when something exists at the destination.
  void moveItem(const URL& from, const URL& to) const;
  void copyItem(const URL& from, const URL& to) const;

  // The directory's URLs in the domain: one, or none when no container is set.
  std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domain = SearchPathDomainMask::userDomainMask) const;
  URL temporaryDirectory() const;

  // Whole files. Writing creates or replaces the file; not atomic unless asked.
  Data contentsOf(const URL& url) const;
  void write(const Data& data, const URL& url) const;
  std::string stringContentsOf(const URL& url, StringEncoding encoding) const;
  void write(const std::string& text, const URL& url, StringEncoding encoding, bool atomically) const;

 private:
  FileManager() = default;
};

}  // namespace tideway::platform::foundation
