/*
 * Builds the messages and codes of the plugin's filesystem failures and hands them to the web
 * application. Each factory pairs a case with its finished message, the code is derived from the
 * case when asked for, and reject sends both through the call. The last function turns a caught
 * exception of whatever type into text, which can serve as the underlying description of a failed
 * operation.
 */
#include "filesystem/FilesystemError.hpp"

#include <cstdio>

#include "filesystem/filelib/KELFILEError.hpp"
#include "platform/foundation/Error.hpp"

namespace tideway::filesystem {

namespace {

// " at '<path>'" when there is a path to name.
std::string atPath(const std::string& path) { return path.empty() ? "" : " at '" + path + "'"; }

}  // namespace

FilesystemError FilesystemError::invalidInput(KELFileMethod method) {
  return FilesystemError(Case::invalidInput, "The '" + rawValue(method) + "' input parameters aren't valid.");
}

FilesystemError FilesystemError::invalidPath(const std::string& path) {
  // The quoted path brings its own trailing space, so an empty path gives "Invalid path." and
  // "a/b" gives "Invalid 'a/b' path."
  return FilesystemError(Case::invalidPath, "Invalid " + (path.empty() ? std::string() : "'" + path + "' ") + "path.");
}

FilesystemError FilesystemError::fileNotFound(KELFileMethod method, const std::string& path) {
  return FilesystemError(Case::fileNotFound,
                         "'" + rawValue(method) + "' failed because file" + atPath(path) + " does not exist.");
}

FilesystemError FilesystemError::directoryAlreadyExists(const std::string& path) {
  return FilesystemError(Case::directoryAlreadyExists,
                         "Directory" + atPath(path) + " already exists, cannot be overwritten.");
}

// The path is not part of this message; it appears only if the underlying description names it.
FilesystemError FilesystemError::operationFailed(KELFileMethod method, const std::string& underlyingDescription) {
  return FilesystemError(Case::operationFailed, "'" + rawValue(method) + "' failed with: " + underlyingDescription);
}

FilesystemError FilesystemError::bridgeNotInitialised() {
  return FilesystemError(Case::bridgeNotInitialised, std::string(host::kRuntimeName) + " bridge isn't initialized.");
}

FilesystemError FilesystemError::parentDirectoryMissing() {
  return FilesystemError(Case::parentDirectoryMissing,
                         "Missing parent directory - possibly recursive=false was passed or parent directory creation "
                         "failed.");
}

FilesystemError FilesystemError::cannotDeleteChildren() {
  return FilesystemError(Case::cannotDeleteChildren,
                         "Cannot delete directory with children; received recursive=false but directory has contents.");
}

// These numbers become part of the code text the web application receives, so changing one changes
// what its error handling sees. There is no default label, which lets a compiler warn about a case
// left out.
int FilesystemError::code() const {
  switch (kind_) {
    case Case::invalidInput:
      return 5;
    case Case::invalidPath:
      return 6;
    case Case::fileNotFound:
      return 8;
    case Case::directoryAlreadyExists:
      return 10;
    case Case::operationFailed:
      return 13;
    case Case::bridgeNotInitialised:
      return 4;
    case Case::parentDirectoryMissing:
      return 11;
    case Case::cannotDeleteChildren:
      return 12;
  }
  // Reached only if `kind_` holds a value outside the enumeration.
  return 0;
}

std::string FilesystemError::codeText() const {
  char digits[8];
  // Pads with zeros to four digits, so 5 becomes "0005" and 13 becomes "0013"; the buffer also has
  // room for the terminating zero.
  std::snprintf(digits, sizeof digits, "%04d", code());
  return std::string("TQ-PLUG-FILE-") + digits;
}

void reject(const host::PluginCall& call, const FilesystemError& error) {
  // A rejection ends the call, a kept-alive one (a chunked read) included.
  call.setKeepAlive(false);
  call.reject(error.message(), error.codeText());
}

// The exception is thrown again to find its type. Handlers are tried from top to bottom, so the
// std::exception one has to stay below the two specific ones, or it would take the exceptions of
// types derived from it.
std::string localizedDescription(std::exception_ptr error) {
  try {
    // A null pointer throws nothing and falls through to the general sentence at the end, as does
    // an exception that is not a std::exception.
    if (error) std::rethrow_exception(error);
  } catch (const filelib::KELFILEError& libraryError) {
    return libraryError.errorDescription();
  } catch (const platform::foundation::Error& platformError) {
    return platformError.localizedDescription();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
  }
  return "The operation couldn't be completed.";
}

}  // namespace tideway::filesystem
