/*
 * Reads the path and directory options of a call and asks the file service for the matching URLs,
 * stating whether the method will read or change the item. The access follows from the call's
 * method name, and both public functions go through one helper that turns refusals into a single
 * kind of error. Only the service pointer is held.
 */
#include "filesystem/FilesystemLocationResolver.hpp"

#include "filesystem/FilesystemCallOptions.hpp"
#include "filesystem/FilesystemError.hpp"

namespace tideway::filesystem {

using platform::foundation::FileAccess;
using platform::foundation::URL;

namespace {

// What a method does to the item at its "path" (or "from"); the destination of rename and copy is
// always written.
FileAccess accessFor(const host::PluginCall& call) {
  // A method name that is not recognised is treated as getUri and so asks for reading only. Rename
  // falls under the default, because it removes the source from its old place, while copy leaves
  // its source alone.
  switch (fileMethod(call.methodName()).value_or(KELFileMethod::getUri)) {
    case KELFileMethod::readFile:
    case KELFileMethod::readFileInChunks:
    case KELFileMethod::readdir:
    case KELFileMethod::stat:
    case KELFileMethod::getUri:
    case KELFileMethod::copy:
      return FileAccess::read;
    default:
      return FileAccess::readWrite;
  }
}

FilesystemError missingOptionError(const host::PluginCall& call) {
  return FilesystemError::invalidInput(fileMethod(call.methodName()).value_or(KELFileMethod::getUri));
}

}  // namespace

URL FilesystemLocationResolver::resolveURL(const std::string& path, const filelib::KELFILESearchPath& searchPath,
                                           FileAccess access) const {
  // Checked outside the try block, before the service sees the path.
  if (platform::foundation::holdsControlCharacter(path)) throw FilesystemError::invalidPath(path);
  try {
    return service_->getFileURL(path, searchPath, access);
  } catch (...) {
    // Whatever the service refused, the web application hears of the path it gave.
    throw FilesystemError::invalidPath(path);
  }
}

URL FilesystemLocationResolver::resolveSinglePath(const host::PluginCall& call) const {
  const auto path = call.getString("path");
  // Only a missing option, or one that is not text, is refused here; an empty path goes on to the
  // service.
  if (!path) throw missingOptionError(call);
  return resolveURL(*path, getSearchPath(call, "directory"), accessFor(call));
}

std::pair<URL, URL> FilesystemLocationResolver::resolveDualPaths(const host::PluginCall& call) const {
  const auto from = call.getString("from");
  const auto to = call.getString("to");
  if (!from || !to) throw missingOptionError(call);
  const auto sourceSearchPath = getSearchPath(call, "directory");
  // Without a usable "toDirectory" the destination shares the source's search path: "directory"
  // set to "CACHE" alone puts both in the cache, and no directory at all leaves both raw.
  const auto destinationSearchPath = getSearchPath(call, "toDirectory", sourceSearchPath);
  URL source = resolveURL(*from, sourceSearchPath, accessFor(call));
  URL destination = resolveURL(*to, destinationSearchPath, FileAccess::readWrite);
  return {std::move(source), std::move(destination)};
}

}  // namespace tideway::filesystem
