#pragma once

#include <string>

#include "host/HostBridge.hpp"
#include "platform/urlsession/HTTPURLResponse.hpp"

namespace tideway::host {

// The host's cookie store. URL sessions take in the cookies of every response as it arrives and send them
// on later requests; this keeps the lasting ones across launches, in the application's container named by
// the host configuration, in a file only its owner can read. Without a configuration they stay in memory.
class CookieStore {
 public:
  static void setCookies(const platform::urlsession::HTTPURLResponse& response, const HostConfiguration* config);
  static std::string cookieFile(const HostConfiguration& config);
};

}  // namespace tideway::host
