#pragma once

#include <mutex>
#include <optional>

#include "platform/foundation/UserActivity.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/ui/Application.hpp"

namespace tideway::host {

// The host's shared relay of application events. It records the last URL that opened the application
// and announces opened URLs and universal links on the default notification center, each notification
// carrying a dictionary with "url" (a URL) and, for opened URLs, "options".
class AppEventRelay {
 public:
  static constexpr const char* kOpenURLNotification = "TidewayOpenURLNotification";
  static constexpr const char* kUniversalLinkNotification = "TidewayUniversalLinkNotification";

  static AppEventRelay& shared();

  // Records and announces the URL; always handled.
  bool openURL(platform::ui::Application& application, const platform::foundation::URL& url,
               const platform::foundation::Dictionary& options);
  // A web-browsing activity with a web page URL is a universal link: recorded, announced and handled;
  // the restoration handler is told that nothing needs restoring (an absent list). Any other activity is
  // not handled.
  bool continueUserActivity(platform::ui::Application& application, const platform::foundation::UserActivity& activity,
                            const platform::ui::RestorationHandler& restorationHandler);

  std::optional<platform::foundation::URL> lastURL() const;
  // Forgets the last URL (a fresh launch in tests).
  void reset();

 private:
  mutable std::mutex mutex_;
  std::optional<platform::foundation::URL> lastURL_;
};

}  // namespace tideway::host
