#pragma once

#include <memory>

#include "platform/ui/Application.hpp"

namespace tideway::app {

// The application's delegate. It owns no logic: URL opens and continued user activities go unchanged to
// the host's shared AppEventRelay, and its answer goes back to the platform. The lifecycle moments
// forward nothing; the App plugin observes the platform's own notifications for them.
class AppDelegate : public platform::ui::Responder, public platform::ui::ApplicationDelegate {
 public:
  AppDelegate() = default;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  bool didFinishLaunching(platform::ui::Application& application,
                          const platform::foundation::Dictionary& launchOptions) override;
  bool open(platform::ui::Application& application, const platform::foundation::URL& url,
            const platform::foundation::Dictionary& options) override;
  bool continueUserActivity(platform::ui::Application& application, const platform::foundation::UserActivity& activity,
                            platform::ui::RestorationHandler restorationHandler) override;

  std::shared_ptr<platform::ui::Window> window() const override { return window_; }
  void setWindow(std::shared_ptr<platform::ui::Window> window) override { window_ = std::move(window); }

 private:
  std::shared_ptr<platform::ui::Window> window_;
};

}  // namespace tideway::app
