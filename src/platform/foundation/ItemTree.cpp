/*
 * Copies and removes whole trees by walking open folder descriptors, so each step names one entry
 * in a folder already held open. copyItemTree() picks a helper by the entry's type, and
 * copyFolder() calls it back for each entry within; removeItemTree() recurses in the same way,
 * emptying a folder before removing it. The first errno met is passed up through the levels.
 * isFolderWithin() lets a caller rule out a copy into the source itself beforehand.
 */
#include "platform/foundation/ItemTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/foundation/Beneath.hpp"

namespace tideway::platform::foundation {

namespace {

// The names in the folder open at `folder` ("." and ".." aside); errno set and nothing when unreadable.
std::optional<std::vector<std::string>> namesIn(int folder) {
  // Callers pass folders opened with O_PATH, which cannot be listed; opening "." gives a readable
  // descriptor. The stream from fdopendir() then owns it, and closedir() closes it.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* directory = ::fdopendir(listing);
  if (!directory) {
    ::close(listing);
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir() returns null both at the end and on failure; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Saved because closedir() may change errno, which the callers return as their result.
  const int failure = errno;
  ::closedir(directory);
  errno = failure;
  if (failure != 0) return std::nullopt;
  return names;
}

// Inode numbers are unique only within one device, so both must match.
bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int copyFile(int fromFolder, const std::string& fromName, const struct stat& info, int toFolder, const std::string& toName) {
  const FileDescriptor from(::openat(fromFolder, fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!from.isOpen()) return errno;
  // O_EXCL makes an existing name fail with EEXIST instead of being overwritten. The mask drops
  // the file type bits: 0100644 is passed as 0644.
  const FileDescriptor to(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   info.st_mode & 07777));
  if (!to.isOpen()) return errno;
  return copyBytes(from.get(), to.get());
}

int copyLink(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(fromFolder, fromName.c_str(), target.data(), target.size());
  if (length < 0) return errno;
  // readlinkat() writes no terminating NUL; its count gives the length. The target text is copied
  // unchanged, so a relative link is resolved from its new place.
  target.resize(static_cast<std::size_t>(length));
  return ::symlinkat(target.c_str(), toFolder, toName.c_str()) == 0 ? 0 : errno;
}

// The destination must not lie inside the source: the names are listed after the new folder is
// made, so the copy would find itself and descend into it.
int copyFolder(int fromFolder, const std::string& fromName, const struct stat& info, int toFolder, const std::string& toName) {
  const FileDescriptor from(::openat(fromFolder, fromName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!from.isOpen()) return errno;
  // Made writable for its owner while it is filled; it gets the original's permissions at the end.
  if (::mkdirat(toFolder, toName.c_str(), 0700) != 0) return errno;
  // Not O_PATH, since fchmod() refuses such a descriptor. The final mode has to wait for the
  // entries: a 0555 original would otherwise refuse them.
  const FileDescriptor to(::openat(toFolder, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!to.isOpen()) return errno;
  const auto names = namesIn(from.get());
  if (!names) return errno;
  for (const auto& name : *names) {
    if (const int failure = copyItemTree(from.get(), name, to.get(), name)) return failure;
  }
  return ::fchmod(to.get(), info.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace

int copyBytes(int from, int to) {
  for (;;) {
    // With null offsets the call uses and advances both file positions. It may copy less than
    // asked, so the loop runs until 0 marks the end, and the buffered copy below can take over at
    // the point reached.
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0) return 0;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    break;  // not offered between these two: copy through a buffer
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part: if 40000 of 65536 bytes go out, the next call sends the
    // remaining 25536. An interrupted write leaves the position as it was and is repeated.
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = ::write(to, buffer + put, static_cast<std::size_t>(got - put));
      if (wrote < 0 && errno != EINTR) return errno;
      if (wrote > 0) put += wrote;
    }
  }
}

int removeItemTree(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
  // If a link has taken the folder's place since fstatat(), O_NOFOLLOW with O_DIRECTORY makes this
  // fail rather than lead elsewhere.
  const FileDescriptor inside(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!inside.isOpen()) return errno;
  const auto names = namesIn(inside.get());
  if (!names) return errno;
  for (const auto& entry : *names) {
    if (const int failure = removeItemTree(inside.get(), entry)) return failure;
  }
  return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int copyItemTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName) {
  struct stat info {};
  if (::fstatat(fromFolder, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return copyFolder(fromFolder, fromName, info, toFolder, toName);
  if (S_ISLNK(info.st_mode)) return copyLink(fromFolder, fromName, toFolder, toName);
  if (S_ISREG(info.st_mode)) return copyFile(fromFolder, fromName, info, toFolder, toName);
  return ENOTSUP;  // sockets, pipes and devices are not copied
}

bool isFolderWithin(int folder, const struct stat& item) {
  // Climbs from a duplicate, so the caller's descriptor stays untouched.
  FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  struct stat here {};
  if (!current.isOpen() || ::fstat(current.get(), &here) != 0) return false;
  for (;;) {
    if (sameItem(here, item)) return true;
    FileDescriptor parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    // The root's ".." is the root itself, which ends the climb. A parent that cannot be opened or
    // examined also gives false.
    if (!parent.isOpen() || ::fstat(parent.get(), &above) != 0 || sameItem(above, here)) return false;
    current = std::move(parent);
    here = above;
  }
}

}  // namespace tideway::platform::foundation
