#include "platform/foundation/URLResources.hpp"

#include <sys/xattr.h>

#include <cerrno>

#include "platform/foundation/Error.hpp"

namespace tideway::platform::foundation {

namespace {
constexpr const char* kExcludedFromBackupAttribute = "user.tideway.excluded-from-backup";
}  // namespace

void setExcludedFromBackup(const URL& url, bool excluded) {
  const std::string path = url.path();
  const int result = excluded ? ::setxattr(path.c_str(), kExcludedFromBackupAttribute, "1", 1, 0)
                              : ::removexattr(path.c_str(), kExcludedFromBackupAttribute);
  if (result != 0 && !(errno == ENODATA && !excluded)) throw makeFileError(errno, path, true);
}

bool isExcludedFromBackup(const URL& url) {
  char value = 0;
  return ::getxattr(url.path().c_str(), kExcludedFromBackupAttribute, &value, 1) == 1 && value == '1';
}

bool startAccessingSecurityScopedResource(const URL&) { return false; }

void stopAccessingSecurityScopedResource(const URL&) {}

}  // namespace tideway::platform::foundation
