#pragma once

#include <exception>
#include <string>

#include "filesystem/KELFileMethod.hpp"
#include "host/PluginCall.hpp"

namespace tideway::filesystem {

// Every failure the filesystem plugin reports (downloads aside): a fixed English message and a code
// "TQ-PLUG-FILE-" followed by four digits. Thrown inside the plugin; rejected at its edge.
class FilesystemError : public std::exception {
 public:
  enum class Case {
    invalidInput,
    invalidPath,
    fileNotFound,
    directoryAlreadyExists,
    operationFailed,
    bridgeNotInitialised,
    parentDirectoryMissing,
    cannotDeleteChildren,
  };

  static FilesystemError invalidInput(KELFileMethod method);
  static FilesystemError invalidPath(const std::string& path);
  static FilesystemError fileNotFound(KELFileMethod method, const std::string& path);
  static FilesystemError directoryAlreadyExists(const std::string& path);
  // `underlyingDescription`: the localized description of the error behind the failure.
  static FilesystemError operationFailed(KELFileMethod method, const std::string& underlyingDescription);
  static FilesystemError bridgeNotInitialised();
  static FilesystemError parentDirectoryMissing();
  static FilesystemError cannotDeleteChildren();

  Case kind() const { return kind_; }
  const std::string& message() const { return message_; }
  int code() const;
  std::string codeText() const;  // "TQ-PLUG-FILE-0005"
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  FilesystemError(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Case kind_;
  std::string message_;
};

// Ends the call with the error's message and code text; no underlying error, no data.
void reject(const host::PluginCall& call, const FilesystemError& error);

// The description people read for any thrown error: a library error's own text, a platform error's
// localized description, or what the exception says.
std::string localizedDescription(std::exception_ptr error);

}  // namespace tideway::filesystem
