#pragma once

#include <exception>
#include <string>

namespace tideway::platform::foundation {

// A platform error as the platform reports it: a domain ("NSCocoaErrorDomain", "NSPOSIXErrorDomain",
// "NSURLErrorDomain", ...), a code within it and a description for people. Thrown by the platform's
// throwing operations (files, encodings, URL loading).
class Error : public std::exception {
 public:
  Error(std::string domain, long code, std::string localizedDescription)
      : domain_(std::move(domain)), code_(code), description_(std::move(localizedDescription)) {}

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const std::string& localizedDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string domain_;
  long code_;
  std::string description_;
};

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

// Codes of the file errors in kCocoaErrorDomain.
enum class FileErrorCode : long {
  fileNoSuchFile = 4,
  fileReadUnknown = 256,
  fileReadNoPermission = 257,
  fileReadInapplicableStringEncoding = 261,
  fileWriteUnknown = 512,
  fileWriteNoPermission = 513,
  fileWriteFileExists = 516,
  fileWriteInapplicableStringEncoding = 517,
  fileWriteOutOfSpace = 640,
};

}  // namespace tideway::platform::foundation

namespace tideway::platform::foundation {

// The error a file operation on `path` reports for a failed system call with `posixErrno`.
Error makeFileError(int posixErrno, const std::string& path, bool writing);

}  // namespace tideway::platform::foundation
