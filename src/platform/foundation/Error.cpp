/*
 * Turns an errno value from a failed file call into an Error in the Cocoa domain, with a code and
 * a sentence naming the file. `writing` selects between the read and write variants of the code
 * and wording where both exist.
 */
#include "platform/foundation/Error.hpp"

#include <cerrno>
#include <cstring>

namespace tideway::platform::foundation {

namespace {

// The last component of a path, as the file's name in messages.
std::string nameOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/tmp/a.txt/" has already lost its trailing slash here and gives "a.txt"; the root stays "/".
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

}  // namespace

Error makeFileError(int posixErrno, const std::string& path, bool writing) {
  const std::string name = "'" + nameOf(path) + "'";
  const std::string verb = writing ? "saved" : "opened";
  switch (posixErrno) {
    // When writing, a missing folder on the way also ends here, and it is reported with the
    // general write code, not as `fileNoSuchFile`.
    case ENOENT:
      return Error(kCocoaErrorDomain,
                   static_cast<long>(writing ? FileErrorCode::fileWriteUnknown : FileErrorCode::fileNoSuchFile),
                   "The file " + name + " couldn't be " + verb + " because there is no such file.");
    case EACCES:
    case EPERM:
      return Error(kCocoaErrorDomain,
                   static_cast<long>(writing ? FileErrorCode::fileWriteNoPermission : FileErrorCode::fileReadNoPermission),
                   "You don't have permission to " + std::string(writing ? "save" : "open") + " the file " + name + ".");
    case EEXIST:
      return Error(kCocoaErrorDomain, static_cast<long>(FileErrorCode::fileWriteFileExists),
                   name + " couldn't be " + verb + " because an item with the same name already exists.");
    case ENOSPC:
      return Error(kCocoaErrorDomain, static_cast<long>(FileErrorCode::fileWriteOutOfSpace),
                   "The file " + name + " couldn't be saved because there isn't enough space.");
    // Other errno values keep their detail only in the text, through `strerror`; the code is the
    // general one.
    default:
      return Error(kCocoaErrorDomain,
                   static_cast<long>(writing ? FileErrorCode::fileWriteUnknown : FileErrorCode::fileReadUnknown),
                   "The file " + name + " couldn't be " + verb + ": " + std::strerror(posixErrno) + ".");
  }
}

}  // namespace tideway::platform::foundation
