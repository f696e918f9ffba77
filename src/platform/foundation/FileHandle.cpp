/*
 * Wraps one POSIX descriptor for sequential reading, writing and seeking, and turns failed system
 * calls into thrown Errors that name the file. The factories go through `open`, and the operations
 * fetch the descriptor through `checkedDescriptor`, so use after `close` throws instead of
 * reaching a descriptor number that may since belong to another file. Reads and writes share the
 * kernel's file offset, so each call continues where the last one stopped.
 */
#include "platform/foundation/FileHandle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/foundation/Beneath.hpp"
#include "platform/foundation/Error.hpp"

namespace tideway::platform::foundation {

namespace {
// What a read expects from a file whose remaining length is unknown.
constexpr std::uint64_t kReadStep = 1 << 20;
}  // namespace

std::unique_ptr<FileHandle> FileHandle::open(const URL& url, int flags, bool writing) {
  // Taken before the open so that nothing runs between a failed open and the reading of errno.
  const std::string path = url.path();
  const int descriptor = openURL(url, flags);
  if (descriptor < 0) throw makeFileError(errno, path, writing);
  struct stat info {};
  // Linux lets a folder be opened read-only and fails only at the first read, so folders are
  // refused here.
  if (::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    throw makeFileError(EISDIR, path, writing);
  }
  return std::unique_ptr<FileHandle>(new FileHandle(descriptor, path));
}

std::unique_ptr<FileHandle> FileHandle::forReadingFrom(const URL& url) { return open(url, O_RDONLY, false); }

// Nothing is truncated: old bytes beyond what gets written stay in the file.
std::unique_ptr<FileHandle> FileHandle::forWritingTo(const URL& url) { return open(url, O_WRONLY, true); }

// An error from this close is lost; a caller that needs to know about it must call `close()`.
FileHandle::~FileHandle() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int FileHandle::checkedDescriptor(bool writing) const {
  if (descriptor_ < 0) throw makeFileError(EBADF, path_, writing);
  return descriptor_;
}

void FileHandle::seek(std::uint64_t offset) {
  const int descriptor = checkedDescriptor(false);
  // An offset beyond `off_t` would turn negative in the cast, so it is caught first and reported
  // as EINVAL, since no system call has set errno.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
    throw makeFileError(offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ? EINVAL : errno,
                        path_, false);
  }
}

std::uint64_t FileHandle::seekToEnd() {
  const off_t end = ::lseek(checkedDescriptor(false), 0, SEEK_END);
  if (end < 0) throw makeFileError(errno, path_, false);
  return static_cast<std::uint64_t>(end);
}

std::optional<Data> FileHandle::read(std::uint64_t count) {
  const int descriptor = checkedDescriptor(false);
  // Size the buffer by what the file still holds, so a huge count costs no memory up front.
  std::uint64_t expected = kReadStep;
  struct stat info {};
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && position >= 0) {
    expected = info.st_size > position ? static_cast<std::uint64_t>(info.st_size - position) : 0;
  }
  Data data;
  data.reserve(static_cast<std::size_t>(std::min(count, expected)));
  data.resize(data.capacity());
  std::uint64_t filled = 0;
  auto readInto = [&](std::uint8_t* into, std::size_t room) {
    for (;;) {
      const ssize_t got = ::read(descriptor, into, room);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw makeFileError(errno, path_, false);
    }
  };
  while (filled < data.size()) {
    const std::size_t got = readInto(data.data() + filled, data.size() - filled);
    if (got == 0) break;
    filled += got;
  }
  // The file may hold more than it said (it grew, or it is not a regular file): go on in small steps.
  std::uint8_t more[64 * 1024];
  // Entered only when the first buffer was filled completely. Files under /proc, for instance,
  // report size 0 but hold data: the buffer is then empty, 0 equals 0, and all their content
  // arrives through this loop.
  while (filled == data.size() && filled < count) {
    const std::size_t got = readInto(more, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof more, count - filled)));
    if (got == 0) break;
    data.insert(data.end(), more, more + got);
    filled += got;
  }
  // A `count` of zero also ends here, so it cannot be told from the end of the file.
  if (filled == 0) return std::nullopt;
  data.resize(static_cast<std::size_t>(filled));
  return data;
}

std::optional<Data> FileHandle::readToEnd() { return read(std::numeric_limits<std::uint64_t>::max()); }

std::size_t FileHandle::readInto(std::uint8_t* into, std::size_t room) {
  const int descriptor = checkedDescriptor(false);
  std::size_t filled = 0;
  while (filled < room) {
    const ssize_t got = ::read(descriptor, into + filled, room - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw makeFileError(errno, path_, false);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

std::optional<std::uint64_t> FileHandle::regularFileSize() {
  struct stat info {};
  if (::fstat(checkedDescriptor(false), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

void FileHandle::write(const Data& data) {
  const int descriptor = checkedDescriptor(true);
  std::size_t written = 0;
  // One call may accept only part of the data, so writing goes on from what was taken. An error
  // midway leaves the earlier part in the file.
  while (written < data.size()) {
    const ssize_t put = ::write(descriptor, data.data() + written, data.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw makeFileError(errno, path_, true);
    }
    written += static_cast<std::size_t>(put);
  }
}

void FileHandle::close() {
  if (descriptor_ < 0) return;
  const int descriptor = descriptor_;
  // Cleared before the call so that a failing close is not repeated by the destructor: Linux
  // releases the number even on error, and another thread may already have reused it.
  descriptor_ = -1;
  if (::close(descriptor) != 0) throw makeFileError(errno, path_, false);
}

}  // namespace tideway::platform::foundation
