#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/foundation/URL.hpp"

namespace tideway::platform::foundation {

// An open file descriptor, closed when it goes. AT_FDCWD and -1 are held without being closed.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return descriptor_; }
  bool isOpen() const { return descriptor_ >= 0; }
  int release();

 private:
  int descriptor_ = -1;
};

// Opens `relative` beneath the directory open at `directory`, as openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS does: ".." never climbs above the directory, an absolute path or symbolic link
// is refused, and no concurrent rename or new link leads out. `flags` are open(2)'s (O_CLOEXEC is
// added); an empty path is the directory itself. Returns the descriptor, or -1 with errno set: EXDEV
// for a path that would lead out, ELOOP for a magic link or too many links.
int openBeneath(int directory, const std::string& relative, int flags, mode_t mode = 0);

// Opens what a URL names: beneath its base directory when it has one (openBeneath with the URL's
// relative path), by its path otherwise. `path` names another item the same way: relative to the base,
// or absolute for a URL without one. A path holding a NUL fails with EINVAL. -1 with errno on failure.
int openURL(const URL& url, int flags, mode_t mode = 0);
int openURL(const URL& url, const std::string& path, int flags, mode_t mode = 0);

// The components of a "/"-separated path, without empty and "." ones ("a//./b/" → a, b); ".." stays.
std::vector<std::string> pathComponents(const std::string& path);

// How openBeneath resolves: with the kernel's openat2, or, where the kernel lacks it, with a walk that
// opens one component at a time, reads each symbolic link itself and refuses any that leads out. The
// kernel is tried first; the walk takes over for good once openat2 turns out to be missing.
enum class BeneathResolution { kernel, walk };
BeneathResolution beneathResolution();
void setBeneathResolution(BeneathResolution resolution);  // for tests: both must hold the same line

}  // namespace tideway::platform::foundation
