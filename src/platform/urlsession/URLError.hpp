#pragma once

#include <exception>
#include <string>

namespace tideway::platform::urlsession {

// Why a URL could not be used or a transfer did not complete. Thrown by request builders for an unusable
// URL; handed to completion callbacks and delegates for a failed transfer.
class URLError : public std::exception {
 public:
  enum class Code {
    unknown,
    cancelled,
    badURL,
    unsupportedURL,
    timedOut,
    cannotFindHost,
    cannotConnectToHost,
    networkConnectionLost,
    tooManyRedirects,
    badServerResponse,
    secureConnectionFailed,
    cannotCreateFile,
    cannotWriteToFile,
  };

  static constexpr const char* domain = "tideway.urlsession";

  explicit URLError(Code code);
  URLError(Code code, std::string localizedDescription);

  Code code() const { return code_; }
  const std::string& localizedDescription() const { return description_; }
  // "URLError(timedOut): The request timed out."
  std::string description() const;
  const char* what() const noexcept override { return description_.c_str(); }

  static const char* name(Code code);

 private:
  Code code_;
  std::string description_;
};

}  // namespace tideway::platform::urlsession
