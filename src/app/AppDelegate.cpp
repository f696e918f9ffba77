/*
 * Passes URL opens and continued user activities from the platform to the shared AppEventRelay and
 * returns its answers, then registers the delegate class with the platform.
 */
#include "app/AppDelegate.hpp"

#include "host/AppEventRelay.hpp"
#include "platform/ui/ApplicationMain.hpp"

namespace tideway::app {

using host::AppEventRelay;

bool AppDelegate::didFinishLaunching(platform::ui::Application&, const platform::foundation::Dictionary&) {
  return true;
}

bool AppDelegate::open(platform::ui::Application& application, const platform::foundation::URL& url,
                       const platform::foundation::Dictionary& options) {
  return AppEventRelay::shared().openURL(application, url, options);
}

bool AppDelegate::continueUserActivity(platform::ui::Application& application,
                                       const platform::foundation::UserActivity& activity,
                                       platform::ui::RestorationHandler restorationHandler) {
  // The platform's handler stays alive for as long as the relay keeps the forwarding one.
  auto platformHandler = std::make_shared<platform::ui::RestorationHandler>(std::move(restorationHandler));
  // Sharing the handler through a pointer keeps the lambda copyable and lets its copies use the
  // same handler. An empty handler is skipped when the relay calls back.
  return AppEventRelay::shared().continueUserActivity(application, activity, [platformHandler](auto objects) {
    if (*platformHandler) (*platformHandler)(std::move(objects));
  });
}

}  // namespace tideway::app

using tideway::app::AppDelegate;
// The using declaration above lets the macro take the plain class name outside the namespace.
TIDEWAY_REGISTER_DELEGATE_CLASS(AppDelegate);
