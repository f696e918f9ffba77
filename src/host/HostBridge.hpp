#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::host {

class HostNotificationRouter;

// What the host knows of the application it runs: the pieces of its configuration that helpers need.
struct HostConfiguration {
  std::string appId;
  std::string containerPath;  // the application's data folder: Documents/, Library/, Library/Caches/, tmp/
  std::string resourcesPath;  // the bundle's resource folder: www/, public/
  std::string webOrigin;      // the origin the web application is served from
};

// The plugins' view of the host around them.
class HostBridge {
 public:
  virtual ~HostBridge() = default;
  // The view controller that presents native UI; may be absent.
  virtual std::shared_ptr<platform::ui::ViewController> viewController() const = 0;
  virtual const HostConfiguration& config() const = 0;
  virtual HostNotificationRouter& notificationRouter() = 0;
  // The local file a web URL of the application stands for; nothing when it stands for none. Never a
  // file outside the bundle's web folder or the application's file scope (platform/foundation/FileScope).
  virtual std::optional<platform::foundation::URL> localURL(const platform::foundation::URL& webURL) const = 0;
};

}  // namespace tideway::host
