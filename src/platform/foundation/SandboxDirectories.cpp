/*
 * Keeps the container path in one mutex-guarded string and, separately, creates the directory tree
 * under whatever path prepareContainer is given, without reading or changing the stored one.
 */
#include "platform/foundation/SandboxDirectories.hpp"

#include <filesystem>
#include <mutex>

namespace tideway::platform::foundation {

namespace {
std::mutex mutex;
std::string& storage() {
  static std::string path;
  return path;
}
}  // namespace

void setContainerPath(const std::string& path) {
  std::lock_guard lock(mutex);
  storage() = path;
}

std::string containerPath() {
  // The result is copied while the lock is held, so a caller never sees a path that is being
  // replaced.
  std::lock_guard lock(mutex);
  return storage();
}

bool prepareContainer(const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  // Library/NoCloud is made here too: paths in it are reached beneath it, so it must exist.
  for (const char* sub : {"Documents", "Library", "Library/Caches", "Library/NoCloud", "tmp"}) {
    const fs::path dir = fs::path(path) / sub;
    // A directory that already exists is not an error, so this can run again on a prepared
    // container.
    fs::create_directories(dir, failure);
    if (failure) {
      if (error) *error = dir.string() + ": " + failure.message();
      return false;
    }
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, failure);
  return true;
}

}  // namespace tideway::platform::foundation
