#pragma once

#include <string>

#include "platform/ui/Application.hpp"

namespace tideway::platform::ui::gtk {

// Opens URLs on the desktop. The settings URL ("app-settings:") opens the desktop's settings page for the
// application when the desktop has one and knows the application (its desktop entry is installed);
// web and mail URLs go to the desktop's handler for their scheme. Nothing else is opened.
class DesktopURLOpener : public URLOpener {
 public:
  explicit DesktopURLOpener(std::string applicationId);

  bool canOpen(const foundation::URL& url) override;
  void open(const foundation::URL& url, const foundation::Dictionary& options,
            std::function<void(bool)> completion) override;

 private:
  static void openOnMain(const std::string& applicationId, const foundation::URL& url,
                         std::function<void(bool)> completion);
  std::string applicationId_;
};

}  // namespace tideway::platform::ui::gtk
