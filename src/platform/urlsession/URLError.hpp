#pragma once

#include <string>

#include "platform/foundation/Error.hpp"

namespace tideway::platform::urlsession {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

// Why a URL could not be used or a transfer did not complete (domain kURLErrorDomain). Thrown by request
// builders for an unusable URL; handed to completion callbacks and delegates for a failed transfer.
class URLError : public foundation::Error {
 public:
  enum class Code : long {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    tooManyRedirects = -1007,
    badServerResponse = -1011,
    secureConnectionFailed = -1200,
    cannotCreateFile = -3000,
    cannotWriteToFile = -3003,
  };

  explicit URLError(Code code);
  URLError(Code code, std::string localizedDescription);

  Code urlErrorCode() const { return static_cast<Code>(code()); }
  // "URLError(timedOut): The request timed out."
  std::string description() const;

  static const char* name(Code code);
};

}  // namespace tideway::platform::urlsession
