#include "platform/foundation/FileManager.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileHandle.hpp"
#include "platform/foundation/SandboxDirectories.hpp"

namespace tideway::platform::foundation {

namespace fs = std::filesystem;

namespace {

bool itemExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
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

void writeAll(const std::string& path, const Data& data, bool atomically) {
  const std::string target = atomically ? path + ".tideway-tmp-" + std::to_string(::getpid()) : path;
  const int descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) throw makeFileError(errno, path, true);
  std::size_t written = 0;
  int failure = 0;
  while (written < data.size() && failure == 0) {
    const ssize_t put = ::write(descriptor, data.data() + written, data.size() - written);
    if (put < 0 && errno != EINTR) failure = errno;
    if (put > 0) written += static_cast<std::size_t>(put);
  }
  if (::close(descriptor) != 0 && failure == 0) failure = errno;
  if (failure == 0 && atomically && ::rename(target.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    if (atomically) ::unlink(target.c_str());
    throw makeFileError(failure, path, true);
  }
}

}  // namespace

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExists(const std::string& path) const {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    isDirectory = false;
    return false;
  }
  isDirectory = S_ISDIR(info.st_mode);
  return true;
}

void FileManager::createDirectory(const URL& url, bool withIntermediateDirectories) const {
  const std::string path = url.path();
  if (!withIntermediateDirectories) {
    if (::mkdir(path.c_str(), 0777) != 0) throw makeFileError(errno, path, true);
    return;
  }
  std::error_code failure;
  fs::create_directories(path, failure);
  if (failure) throw makeFileError(failure.value(), path, true);
  if (!fs::is_directory(path, failure)) throw makeFileError(EEXIST, path, true);
}

void FileManager::removeItem(const URL& url) const {
  const std::string path = url.path();
  if (!itemExists(path)) throw makeFileError(ENOENT, path, true);
  std::error_code failure;
  fs::remove_all(path, failure);
  if (failure) throw makeFileError(failure.value(), path, true);
}

std::vector<URL> FileManager::contentsOfDirectory(const URL& url) const {
  const std::string path = url.path();
  DIR* directory = ::opendir(path.c_str());
  if (!directory) throw makeFileError(errno, path, false);
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isDirectory = ::lstat((path + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.emplace_back(name, isDirectory);
  }
  ::closedir(directory);
  std::sort(entries.begin(), entries.end());
  std::vector<URL> urls;
  urls.reserve(entries.size());
  const URL base = url.appendingPathComponent("");
  for (const auto& [name, isDirectory] : entries) {
    urls.push_back(base.appendingPathComponent(name, isDirectory));
  }
  return urls;
}

Dictionary FileManager::attributesOfItem(const std::string& path) const {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    throw makeFileError(errno, path, false);
  }
  Dictionary attributes;
  attributes[kFileType] = fileTypeOf(info.stx_mode);
  attributes[kFileSize] = static_cast<std::int64_t>(info.stx_size);
  attributes[kFilePosixPermissions] = static_cast<std::int64_t>(info.stx_mode & 07777);
  attributes[kFileModificationDate] = dateOf(info.stx_mtime);
  if (info.stx_mask & STATX_BTIME) attributes[kFileCreationDate] = dateOf(info.stx_btime);
  return attributes;
}

void FileManager::moveItem(const URL& from, const URL& to) const {
  const std::string source = from.path();
  const std::string destination = to.path();
  if (!itemExists(source)) throw makeFileError(ENOENT, source, false);
  if (itemExists(destination)) throw makeFileError(EEXIST, destination, true);
  if (::rename(source.c_str(), destination.c_str()) == 0) return;
  if (errno != EXDEV) throw makeFileError(errno, destination, true);
  copyItem(from, to);
  removeItem(from);
}

void FileManager::copyItem(const URL& from, const URL& to) const {
  const std::string source = from.path();
  const std::string destination = to.path();
  if (!itemExists(source)) throw makeFileError(ENOENT, source, false);
  if (itemExists(destination)) throw makeFileError(EEXIST, destination, true);
  std::error_code failure;
  fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failure);
  if (failure) throw makeFileError(failure.value(), destination, true);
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
  std::error_code failure;
  const auto system = fs::temp_directory_path(failure);
  return URL::fileURLWithPath(failure ? "/tmp" : system.string(), true);
}

Data FileManager::contentsOf(const URL& url) const {
  return FileHandle::forReadingFrom(url)->readToEnd().value_or(Data{});
}

void FileManager::write(const Data& data, const URL& url) const { writeAll(url.path(), data, false); }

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
  const auto data = encodeString(text, encoding);
  if (!data) {
    throw Error(kCocoaErrorDomain, static_cast<long>(FileErrorCode::fileWriteInapplicableStringEncoding),
                "The file '" + url.lastPathComponent() + "' couldn't be saved using text encoding " +
                    localizedName(encoding) + ".");
  }
  writeAll(url.path(), *data, atomically);
}

}  // namespace tideway::platform::foundation
