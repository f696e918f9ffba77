/*
 * Implements file operations by opening the folder that holds an item and then acting on the
 * item's name relative to that descriptor. `placeOf` does this split, and the checks and the
 * action that follow share the open folder, so renaming a parent in between does not redirect
 * them. URLs with a base directory are resolved from that base, others from the root. System call
 * failures become Errors through `makeFileError`, except in the query methods, which answer false.
 * Whole-file reads go through FileHandle, whole-file writes through `writeAll`.
 */
#include "platform/foundation/FileManager.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/foundation/Beneath.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileHandle.hpp"
#include "platform/foundation/ItemTree.hpp"
#include "platform/foundation/SandboxDirectories.hpp"

namespace tideway::platform::foundation {

namespace fs = std::filesystem;

namespace {

// The path from where a URL's path starts: below its base, or from the root without one.
std::string pathOf(const URL& url) { return url.baseURL() ? url.relativePath() : url.path(); }
// Where `joined` starts from: an empty string for a path below a base, so the result stays
// relative, or "/" for an absolute one.
std::string rootOf(const URL& url) { return url.baseURL() ? std::string() : std::string("/"); }
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder that holds a URL's item, open, and the item's name in it. The base directory itself and a
// path that ends in ".." have no such name: `name` is empty and `folder` is the item.
struct Place {
  FileDescriptor folder;
  std::string name;
};

Place placeOf(const URL& url, bool writing) {
  const auto components = pathComponents(pathOf(url));
  std::string parent = rootOf(url);
  const bool named = !components.empty() && components.back() != "..";
  // Components a, b, c without a base give the folder "/a/b" and the name "c"; a, ".." puts both
  // into the folder and leaves the name empty. Adding one to `i`, not subtracting it from the
  // size, avoids unsigned wraparound when there are no components.
  for (std::size_t i = 0; i + (named ? 1 : 0) < components.size(); ++i) parent = joined(parent, components[i]);
  // O_PATH needs no read permission on the folder itself. O_DIRECTORY is asked for only when a
  // name has to be looked up inside.
  FileDescriptor folder(openURL(url, parent, O_PATH | (named ? O_DIRECTORY : 0)));
  if (!folder.isOpen()) throw makeFileError(errno, url.path(), writing);
  return {std::move(folder), named ? components.back() : std::string()};
}

// The place of an item that is to be created, removed, moved or replaced: never the base directory.
Place namedPlaceOf(const URL& url, bool writing) {
  Place place = placeOf(url, writing);
  // EPERM stands for the base directory itself, EINVAL for the root or a path ending in "..".
  if (place.name.empty()) throw makeFileError(url.baseURL() && pathComponents(pathOf(url)).empty() ? EPERM : EINVAL, url.path(), true);
  return place;
}

bool statOf(const Place& place, struct stat& info) {
  if (place.name.empty()) return ::fstat(place.folder.get(), &info) == 0;
  // Describes a symbolic link itself, not its target, so moves, copies and removals treat a link
  // as an item of its own.
  return ::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool followedStatOf(const URL& url, struct stat& info) {
  const FileDescriptor item(openURL(url, O_PATH));
  return item.isOpen() && ::fstat(item.get(), &info) == 0;
}

std::string fileTypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return kFileTypeDirectory;
  if (S_ISREG(mode)) return kFileTypeRegular;
  if (S_ISLNK(mode)) return kFileTypeSymbolicLink;
  if (S_ISSOCK(mode)) return "NSFileTypeSocket";
  if (S_ISCHR(mode)) return "NSFileTypeCharacterSpecial";
  if (S_ISBLK(mode)) return "NSFileTypeBlockSpecial";
  return kFileTypeUnknown;
}

Date dateOf(const struct statx_timestamp& time) {
  return Date(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9);
}

// The places of a move or a copy, once the source is there, the destination is free and the destination
// does not lie in the source (a folder moved or copied into itself, which a copy would never finish).
std::pair<Place, Place> transferPlaces(const URL& from, const URL& to, const std::string& verb) {
  Place source = namedPlaceOf(from, false);
  Place destination = namedPlaceOf(to, true);
  struct stat item {}, existing {};
  if (!statOf(source, item)) throw makeFileError(errno, from.path(), false);
  // Success is the failure case here: an item that can be examined already occupies the
  // destination.
  if (statOf(destination, existing)) throw makeFileError(EEXIST, to.path(), true);
  if (S_ISDIR(item.st_mode) && isFolderWithin(destination.folder.get(), item)) {
    throw Error(kCocoaErrorDomain, static_cast<long>(FileErrorCode::fileWriteUnknown),
                "The folder '" + from.lastPathComponent() + "' couldn't be " + verb + " into itself.");
  }
  return {std::move(source), std::move(destination)};
}

// Takes over the descriptor and closes it on every path. The result is 0 or the first errno met,
// and a failed close counts too, because some file systems report a write error only then.
int writeAll(int descriptor, std::span<const std::uint8_t> data) {
  std::size_t written = 0;
  int failure = 0;
  while (written < data.size() && failure == 0) {
    const ssize_t put = ::write(descriptor, data.data() + written, data.size() - written);
    if (put < 0 && errno != EINTR) failure = errno;
    if (put > 0) written += static_cast<std::size_t>(put);
  }
  if (::close(descriptor) != 0 && failure == 0) failure = errno;
  return failure;
}

void writeAll(const URL& url, std::span<const std::uint8_t> data, bool atomically) {
  if (!atomically) {
    // The old content is gone as soon as this open succeeds, so a later failure leaves a partial
    // file.
    const int descriptor = openURL(url, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (descriptor < 0) throw makeFileError(errno, url.path(), true);
    if (const int failure = writeAll(descriptor, data)) throw makeFileError(failure, url.path(), true);
    return;
  }
  const Place place = namedPlaceOf(url, true);
  // The temporary file sits in the same folder because a rename works only within one file system.
  // For "notes.txt" in process 412 it is "notes.txt.tideway-tmp-412". Being a new file, it takes
  // its permissions from the umask, not from the file it replaces.
  const std::string temporary = place.name + ".tideway-tmp-" + std::to_string(::getpid());
  const int descriptor =
      ::openat(place.folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) throw makeFileError(errno, url.path(), true);
  int failure = writeAll(descriptor, data);
  // The rename swaps the complete file in as one step, so readers see either the old content or
  // the new. A symbolic link at that name is itself replaced; its target is left alone.
  if (failure == 0 && ::renameat(place.folder.get(), temporary.c_str(), place.folder.get(), place.name.c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    ::unlinkat(place.folder.get(), temporary.c_str(), 0);
    throw makeFileError(failure, url.path(), true);
  }
}

}  // namespace

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExists(const URL& url) const {
  bool isDirectory = false;
  return fileExists(url, isDirectory);
}

bool FileManager::fileExists(const URL& url, bool& isDirectory) const {
  struct stat info {};
  // Cleared before any early return, so the caller gets a defined value when the answer is false.
  isDirectory = false;
  if (!url.isFileURL() || !followedStatOf(url, info)) return false;
  isDirectory = S_ISDIR(info.st_mode);
  return true;
}

bool FileManager::fileExists(const std::string& path) const {
  return !path.empty() && fileExists(URL::fileURLWithPath(path));
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const {
  isDirectory = false;
  return !path.empty() && fileExists(URL::fileURLWithPath(path), isDirectory);
}

// Does not follow a final symbolic link, so a link whose target is gone still counts as an item. A
// missing parent folder makes `placeOf` throw, which becomes false here.
bool FileManager::itemExists(const URL& url) const {
  try {
    struct stat info {};
    return statOf(placeOf(url, false), info);
  } catch (const Error&) {
    return false;
  }
}

bool FileManager::isBeneathBase(const URL& url) const {
  const auto base = url.baseURL();
  if (!base) return true;
  const auto components = pathComponents(url.relativePath());
  const FileDescriptor directory(::open(base->path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // The deepest part of the path that exists is asked of the kernel; what lies below it, by its text.
  std::size_t existing = components.size();
  // Tries the full path, then drops one component at a time until the remaining prefix opens.
  // EXDEV or ELOOP means the kernel refused the path for where it leads, which settles the answer
  // at once; other errors lead to a shorter prefix. The test for 0 stops the unsigned counter from
  // wrapping.
  for (;; --existing) {
    std::string prefix;
    for (std::size_t i = 0; i < existing; ++i) prefix = joined(prefix, components[i]);
    if (!directory.isOpen()) break;
    const FileDescriptor item(openBeneath(directory.get(), prefix, O_PATH));
    if (item.isOpen()) break;
    if (errno == EXDEV || errno == ELOOP) return false;
    if (existing == 0) break;
  }
  // Counts levels below the part that opened. A remainder of x, "..", ".." goes 1, 0, -1 and is
  // refused, since it would climb above that point.
  int depth = 0;
  for (std::size_t i = existing; i < components.size(); ++i) {
    depth += components[i] == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

bool FileManager::isSameItem(const URL& a, const URL& b) const {
  struct stat first {}, second {};
  // An inode number is unique only within its device, so both are compared. Two hard links to one
  // file count as the same item.
  return followedStatOf(a, first) && followedStatOf(b, second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

void FileManager::createDirectory(const URL& url, bool withIntermediateDirectories) const {
  if (!withIntermediateDirectories) {
    const Place place = placeOf(url, true);
    // Without a name the path is an existing directory, hence the same error `mkdirat` gives for a
    // taken name.
    if (place.name.empty()) throw makeFileError(EEXIST, url.path(), true);
    if (::mkdirat(place.folder.get(), place.name.c_str(), 0777) != 0) throw makeFileError(errno, url.path(), true);
    return;
  }
  // Each folder along the path, from where it starts, is made when it is missing.
  std::string folder = rootOf(url);
  for (const auto& component : pathComponents(pathOf(url))) {
    // A ".." is not created but is still joined below, so the next folder is opened one level up.
    if (component != "..") {
      const FileDescriptor parent(openURL(url, folder, O_PATH | O_DIRECTORY));
      if (!parent.isOpen()) throw makeFileError(errno, url.path(), true);
      // EEXIST is accepted because the folder may have been there already or been made by another
      // process meanwhile.
      if (::mkdirat(parent.get(), component.c_str(), 0777) != 0 && errno != EEXIST) {
        throw makeFileError(errno, url.path(), true);
      }
    }
    folder = joined(folder, component);
  }
  // EEXIST above may have come from a plain file, so the whole path is opened once more as a
  // folder. ENOTDIR then means a non-folder holds the name and is reported as EEXIST.
  const FileDescriptor made(openURL(url, O_PATH | O_DIRECTORY));
  if (!made.isOpen()) throw makeFileError(errno == ENOTDIR ? EEXIST : errno, url.path(), true);
}

void FileManager::removeItem(const URL& url) const {
  const Place place = namedPlaceOf(url, true);
  if (const int failure = removeItemTree(place.folder.get(), place.name)) throw makeFileError(failure, url.path(), true);
}

std::vector<URL> FileManager::contentsOfDirectory(const URL& url) const {
  const int listing = openURL(url, O_RDONLY | O_DIRECTORY);
  if (listing < 0) throw makeFileError(errno, url.path(), false);
  // On success the stream owns the descriptor and `closedir` closes it; only on failure must it be
  // closed separately.
  DIR* directory = ::fdopendir(listing);
  if (!directory) {
    ::close(listing);
    throw makeFileError(errno, url.path(), false);
  }
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    // Some file systems do not report entry types, so the entry is examined directly. A link to a
    // folder is not marked as a folder on either route.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isDirectory = ::fstatat(::dirfd(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    entries.emplace_back(name, isDirectory);
  }
  ::closedir(directory);
  // `readdir` promises no order; sorting by name makes the result repeatable.
  std::sort(entries.begin(), entries.end());
  std::vector<URL> urls;
  urls.reserve(entries.size());
  const URL base = url.appendingPathComponent("");
  for (const auto& [name, isDirectory] : entries) {
    urls.push_back(base.appendingPathComponent(name, isDirectory));
  }
  return urls;
}

Dictionary FileManager::attributesOfItem(const URL& url) const {
  const Place place = placeOf(url, false);
  struct statx info {};
  // With an empty name the open descriptor is the item, and AT_EMPTY_PATH tells `statx` to
  // describe that.
  const int flags = place.name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (::statx(place.folder.get(), place.name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    throw makeFileError(errno, url.path(), false);
  }
  Dictionary attributes;
  attributes[kFileType] = fileTypeOf(info.stx_mode);
  attributes[kFileSize] = static_cast<std::int64_t>(info.stx_size);
  attributes[kFilePosixPermissions] = static_cast<std::int64_t>(info.stx_mode & 07777);
  attributes[kFileModificationDate] = dateOf(info.stx_mtime);
  // Not every file system records a creation time, so this key can be absent.
  if (info.stx_mask & STATX_BTIME) attributes[kFileCreationDate] = dateOf(info.stx_btime);
  return attributes;
}

Dictionary FileManager::attributesOfItem(const std::string& path) const {
  return attributesOfItem(URL::fileURLWithPath(path));
}

void FileManager::moveItem(const URL& from, const URL& to) const {
  const auto [source, destination] = transferPlaces(from, to, "moved");
  // RENAME_NOREPLACE makes the kernel refuse if something took the name after `transferPlaces`
  // looked.
  if (::renameat2(source.folder.get(), source.name.c_str(), destination.folder.get(), destination.name.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return;
  }
  // A file system that cannot promise "no replace" was asked above whether the name is free.
  if (errno == EINVAL && ::renameat(source.folder.get(), source.name.c_str(), destination.folder.get(),
                                    destination.name.c_str()) == 0) {
    return;
  }
  if (errno != EXDEV) throw makeFileError(errno, to.path(), true);
  // A rename cannot cross file systems, so the item is copied and then removed. The order matters:
  // a failed copy throws before the source is touched. A failed removal leaves the copy in place,
  // with whatever remains of the source.
  copyItem(from, to);
  removeItem(from);
}

void FileManager::copyItem(const URL& from, const URL& to) const {
  const auto [source, destination] = transferPlaces(from, to, "copied");
  if (const int failure = copyItemTree(source.folder.get(), source.name, destination.folder.get(), destination.name)) {
    throw makeFileError(failure, to.path(), true);
  }
}

std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask) const {
  const std::string container = containerPath();
  if (container.empty()) return {};
  switch (directory) {
    case SearchPathDirectory::cachesDirectory:
      return {URL::fileURLWithPath(container + "/Library/Caches", true)};
    case SearchPathDirectory::documentDirectory:
      return {URL::fileURLWithPath(container + "/Documents", true)};
    case SearchPathDirectory::libraryDirectory:
      return {URL::fileURLWithPath(container + "/Library", true)};
  }
  return {};
}

URL FileManager::temporaryDirectory() const {
  const std::string container = containerPath();
  if (!container.empty()) return URL::fileURLWithPath(container + "/tmp", true);
  // The error code overload reports failure without throwing, which lets "/tmp" serve as the last
  // resort.
  std::error_code failure;
  const auto system = fs::temp_directory_path(failure);
  return URL::fileURLWithPath(failure ? "/tmp" : system.string(), true);
}

Data FileManager::contentsOf(const URL& url) const {
  // `readToEnd` gives nothing for an empty file, which here means empty data and not an error.
  return FileHandle::forReadingFrom(url)->readToEnd().value_or(Data{});
}

void FileManager::write(std::span<const std::uint8_t> data, const URL& url) const { writeAll(url, data, false); }

std::string FileManager::stringContentsOf(const URL& url, StringEncoding encoding) const {
  const Data data = contentsOf(url);
  auto text = decodeString(data.data(), data.size(), encoding);
  if (!text) {
    throw Error(kCocoaErrorDomain, static_cast<long>(FileErrorCode::fileReadInapplicableStringEncoding),
                "The file '" + url.lastPathComponent() + "' couldn't be opened using text encoding " +
                    localizedName(encoding) + ".");
  }
  return std::move(*text);
}

void FileManager::write(const std::string& text, const URL& url, StringEncoding encoding, bool atomically) const {
  // Encoding comes before the file is opened, so text the encoding cannot express leaves an
  // existing file as it was.
  const auto data = encodeString(text, encoding);
  if (!data) {
    throw Error(kCocoaErrorDomain, static_cast<long>(FileErrorCode::fileWriteInapplicableStringEncoding),
                "The file '" + url.lastPathComponent() + "' couldn't be saved using text encoding " +
                    localizedName(encoding) + ".");
  }
  writeAll(url, *data, atomically);
}

}  // namespace tideway::platform::foundation
