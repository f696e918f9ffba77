#include "platform/foundation/Beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

namespace tideway::platform::foundation {

namespace {

constexpr int kMaxLinks = 40;  // what the kernel follows in one resolution
constexpr int kRetriesOnRace = 8;

std::atomic<BeneathResolution>& resolution() {
  static std::atomic<BeneathResolution> chosen = [] {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long probe = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (probe >= 0) ::close(static_cast<int>(probe));
    // A kernel without openat2 says ENOSYS; a system-call filter that does not know it, EPERM.
    return probe < 0 && (errno == ENOSYS || errno == EPERM) ? BeneathResolution::walk : BeneathResolution::kernel;
  }();
  return chosen;
}

int openWithKernel(int directory, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* path = relative.empty() ? "." : relative.c_str();
  for (int attempt = 0; attempt < kRetriesOnRace; ++attempt) {
    const long descriptor = ::syscall(SYS_openat2, directory, path, &how, sizeof how);
    // EAGAIN: a rename raced with a ".."; the kernel asks for another try.
    if (descriptor >= 0 || errno != EAGAIN) return static_cast<int>(descriptor);
  }
  return -1;
}

// The target of the symbolic link open (O_PATH) at `link`; nothing with errno set when it cannot be read.
std::optional<std::string> linkTarget(int link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Puts the target of the link open at `link` in front of what is still to walk; false with errno set
// for an absolute target (EXDEV), one link too many (ELOOP) or a link that cannot be read.
bool walkInto(int link, std::deque<std::string>& pending, int linksSoFar) {
  const auto target = linkTarget(link);
  if (!target) return false;
  if (linksSoFar > kMaxLinks) {
    errno = ELOOP;
    return false;
  }
  if (target->empty() || target->front() == '/') {
    errno = EXDEV;
    return false;
  }
  const auto parts = pathComponents(*target);
  pending.insert(pending.begin(), parts.begin(), parts.end());
  return true;
}

// The walk: every component is opened without following links; a link's target is read and walked in
// its place, so a link can neither jump to an absolute path nor climb above `directory`.
int openByWalk(int directory, const std::string& relative, int flags, mode_t mode) {
  if (!relative.empty() && relative.front() == '/') {
    errno = EXDEV;
    return -1;
  }
  const bool followLast = !(flags & O_NOFOLLOW) && !((flags & O_CREAT) && (flags & O_EXCL));
  const auto components = pathComponents(relative);
  std::deque<std::string> pending(components.begin(), components.end());
  std::vector<FileDescriptor> folders;  // the folders walked into, each beneath the one before
  const auto current = [&] { return folders.empty() ? directory : folders.back().get(); };
  std::string lastName;  // the last component, still to open; empty: the current folder itself
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (name == "..") {
      if (folders.empty()) {
        errno = EXDEV;
        return -1;
      }
      folders.pop_back();
      continue;
    }
    FileDescriptor item(::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!item.isOpen()) {
      if (errno != ENOENT || !last) return -1;
      lastName = name;
      break;
    }
    struct stat info {};
    if (::fstat(item.get(), &info) != 0) return -1;
    if (S_ISLNK(info.st_mode) && (!last || followLast)) {
      if (!walkInto(item.get(), pending, ++links)) return -1;
      continue;
    }
    if (last) {
      lastName = name;
      break;
    }
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    folders.push_back(std::move(item));
  }
  // Opened without following: a link that appeared since the component was looked at fails here
  // instead of leading on.
  const int descriptor = ::openat(current(), lastName.empty() ? "." : lastName.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (descriptor >= 0 && (flags & O_PATH) && followLast) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || S_ISLNK(info.st_mode)) {
      ::close(descriptor);
      errno = ELOOP;
      return -1;
    }
  }
  return descriptor;
}

}  // namespace

std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    std::string component = path.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(std::move(component));
    start = end + 1;
  }
  return components;
}

FileDescriptor::~FileDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

BeneathResolution beneathResolution() { return resolution().load(); }

void setBeneathResolution(BeneathResolution chosen) { resolution().store(chosen); }

int openBeneath(int directory, const std::string& relative, int flags, mode_t mode) {
  if (relative.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  if (beneathResolution() == BeneathResolution::kernel) {
    const int descriptor = openWithKernel(directory, relative, flags, mode);
    if (descriptor >= 0 || errno != ENOSYS) return descriptor;
    setBeneathResolution(BeneathResolution::walk);
  }
  return openByWalk(directory, relative, flags, mode);
}

int openURL(const URL& url, int flags, mode_t mode) {
  return openURL(url, url.baseURL() ? url.relativePath() : url.path(), flags, mode);
}

int openURL(const URL& url, const std::string& path, int flags, mode_t mode) {
  if (!url.isFileURL() || path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  const auto base = url.baseURL();
  if (!base) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  const FileDescriptor directory(::open(base->path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) return -1;
  return openBeneath(directory.get(), path, flags, mode);
}

}  // namespace tideway::platform::foundation
