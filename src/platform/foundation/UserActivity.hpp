#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.hpp"

namespace tideway::platform::foundation {

inline constexpr const char* kUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// An activity the application is asked to continue; a universal link is a web-browsing activity with
// the link as its web page URL.
struct UserActivity {
  std::string activityType;
  std::optional<URL> webpageURL;
};

// An object that can restore the state of a continued activity (a view controller, say).
class UserActivityRestoring {
 public:
  virtual ~UserActivityRestoring() = default;
};

}  // namespace tideway::platform::foundation
