#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

void ViewController::loadViewIfNeeded() {
  if (viewLoaded_) return;
  viewLoaded_ = true;
  viewDidLoad();
}

void Window::makeKeyAndVisible() {
  if (rootViewController) rootViewController->loadViewIfNeeded();
}

}  // namespace tideway::platform::ui
