#pragma once

#include <memory>

namespace tideway::platform::ui {

// A controller of one screen's content. The host's view controller is the root of the main window and
// presents the plugins' native UI.
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  virtual ~ViewController() = default;
  void loadViewIfNeeded();
  bool isViewLoaded() const { return viewLoaded_; }

 protected:
  virtual void viewDidLoad() {}

 private:
  bool viewLoaded_ = false;
};

// The application's main window; the platform sets it on the delegate when it loads the main interface.
class Window {
 public:
  std::shared_ptr<ViewController> rootViewController;
  void makeKeyAndVisible();
};

}  // namespace tideway::platform::ui
