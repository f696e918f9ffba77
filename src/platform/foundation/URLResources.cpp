/*
 * Records the backup mark as an extended attribute holding the single character "1", working
 * through an open descriptor so that the attribute call reaches the very item that was opened.
 */
#include "platform/foundation/URLResources.hpp"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/foundation/Beneath.hpp"
#include "platform/foundation/Error.hpp"

namespace tideway::platform::foundation {

namespace {
constexpr const char* kExcludedFromBackupAttribute = "user.tideway.excluded-from-backup";
}  // namespace

void setExcludedFromBackup(const URL& url, bool excluded) {
  const std::string path = url.path();
  const FileDescriptor item(openURL(url, O_RDONLY));
  if (!item.isOpen()) throw makeFileError(errno, path, true);
  const int result = excluded ? ::fsetxattr(item.get(), kExcludedFromBackupAttribute, "1", 1, 0)
                              : ::fremovexattr(item.get(), kExcludedFromBackupAttribute);
  // Removing a mark that is not there fails with ENODATA, which counts as success, so clearing can
  // be repeated.
  if (result != 0 && !(errno == ENODATA && !excluded)) throw makeFileError(errno, path, true);
}

bool isExcludedFromBackup(const URL& url) {
  const FileDescriptor item(openURL(url, O_RDONLY));
  char value = 0;
  // A missing item, an absent mark and a value longer than one byte (the call then fails) all read
  // as not excluded.
  return item.isOpen() && ::fgetxattr(item.get(), kExcludedFromBackupAttribute, &value, 1) == 1 && value == '1';
}

bool startAccessingSecurityScopedResource(const URL&) { return false; }

void stopAccessingSecurityScopedResource(const URL&) {}

}  // namespace tideway::platform::foundation
