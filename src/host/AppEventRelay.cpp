/*
 * Each entry point stores the URL under the mutex, then posts a notification from its own
 * arguments, so what observers receive doesn't depend on a later change to the stored URL.
 */
#include "host/AppEventRelay.hpp"

#include "platform/foundation/NotificationCenter.hpp"

namespace tideway::host {

namespace foundation = platform::foundation;

AppEventRelay& AppEventRelay::shared() {
  static AppEventRelay instance;
  return instance;
}

bool AppEventRelay::openURL(platform::ui::Application&, const foundation::URL& url,
                            const foundation::Dictionary& options) {
  {
    // The inner block frees the mutex before the post. It is not recursive, so an observer calling
    // lastURL() or reset() from within the post would otherwise deadlock.
    std::lock_guard lock(mutex_);
    lastURL_ = url;
  }
  foundation::NotificationCenter::defaultCenter().post(
      kOpenURLNotification, foundation::Dictionary{{"url", url}, {"options", options}});
  return true;
}

bool AppEventRelay::continueUserActivity(platform::ui::Application&, const foundation::UserActivity& activity,
                                         const platform::ui::RestorationHandler& restorationHandler) {
  // Returning here leaves the stored URL untouched, and the check on webpageURL is what permits
  // dereferencing it below.
  if (activity.activityType != foundation::kUserActivityTypeBrowsingWeb || !activity.webpageURL) return false;
  {
    std::lock_guard lock(mutex_);
    lastURL_ = activity.webpageURL;
  }
  foundation::NotificationCenter::defaultCenter().post(kUniversalLinkNotification,
                                                       foundation::Dictionary{{"url", *activity.webpageURL}});
  if (restorationHandler) restorationHandler(std::nullopt);
  return true;
}

std::optional<foundation::URL> AppEventRelay::lastURL() const {
  std::lock_guard lock(mutex_);
  return lastURL_;
}

void AppEventRelay::reset() {
  std::lock_guard lock(mutex_);
  lastURL_.reset();
}

}  // namespace tideway::host
