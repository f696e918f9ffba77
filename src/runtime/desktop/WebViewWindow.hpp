#pragma once

#include <memory>
#include <string>

#include "runtime/Desktop.hpp"

namespace tideway::runtime::desktop {

// The web application in a native window, in a WebKitGTK web view. The application's files come from
// its own scheme (tideway://localhost/…), never from file URLs. The bridge is a script message handler
// that a script run at the start of each top-level document of that origin reaches; every message must
// come from a page of the application's origin and carry this launch's secret, and then goes to the
// runtime as it would over any other transport. Answers and events go back by evaluating a script in
// the page. Navigation away from the application's origin and new windows are refused; when the web
// content process ends unexpectedly the page is loaded again. Main thread, but for the sink.
class WebViewWindow : public transport::Transport {
 public:
  static std::unique_ptr<WebViewWindow> open(const WebWindowOptions& options, std::string& error);
  ~WebViewWindow() override;
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  std::shared_ptr<MessageSink> sink() override;
  void start(Runtime& runtime, json::JsonArray plugins) override;
  // The page's messages go nowhere from now on; the window goes when this does.
  void stop() override;
  void reloadPage() override;

  struct Parts;

 private:
  explicit WebViewWindow(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tideway::runtime::desktop
