#pragma once

#include <memory>

#include "host/HostBridge.hpp"
#include "host/HostNotificationRouter.hpp"

namespace tideway::runtime {

// The origin of the application's own pages in the window (and of the web folder's files elsewhere).
inline constexpr const char* kAppOrigin = "tideway://localhost";

// The runtime's HostBridge: the presenting view controller, the configuration, the notification router
// and the mapping of the web application's URLs to local files.
class RuntimeBridge : public host::HostBridge {
 public:
  // `webFolder`: the web application's files; <resources>/www when empty.
  RuntimeBridge(host::HostConfiguration config, std::weak_ptr<platform::ui::ViewController> viewController,
                std::string webFolder = {});

  std::shared_ptr<platform::ui::ViewController> viewController() const override;
  const host::HostConfiguration& config() const override { return config_; }
  host::HostNotificationRouter& notificationRouter() override { return router_; }
  // tideway://localhost/<path> → <web folder>/<path>; tideway://localhost/_tideway_file_/<abs path> and
  // file URLs → that file, when the application's file scope lets it be read (the container, the
  // resources, the web folder, the granted folders); symbolic links resolved, none leading out of its
  // folder. Nothing otherwise, and nothing for a path with a ".." segment or a control character. The
  // URL is relative to that folder: opened through it (openURL), it is opened beneath the folder, so
  // what is opened is what was checked.
  std::optional<platform::foundation::URL> localURL(const platform::foundation::URL& webURL) const override;

 private:
  host::HostConfiguration config_;
  std::string webFolder_;
  std::weak_ptr<platform::ui::ViewController> viewController_;
  host::HostNotificationRouter router_;
};

}  // namespace tideway::runtime
