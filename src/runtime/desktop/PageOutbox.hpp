#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/MessageSink.hpp"

namespace tideway::runtime::desktop {

// Hands the runtime's lines to the window's page: from any thread into a batch, which one task on the
// main queue delivers. The first answer to a call goes back as the reply value of the page's message
// that made the call (for a large answer several times faster than script source, which the page would
// have to parse); the other lines go, in order, as one script.
class PageOutbox : public MessageSink, public std::enable_shared_from_this<PageOutbox> {
 public:
  PageOutbox() = default;
  PageOutbox(const PageOutbox&) = delete;
  PageOutbox& operator=(const PageOutbox&) = delete;
  ~PageOutbox() override;

  void send(std::string line) override;

  // Main thread.
  void attach(WebKitWebView* view);
  // Keeps the reply of the page's message that made call `id` for the call's first answer; false when
  // the reply of another message of that id is kept already.
  bool keepReply(const std::string& id, WebKitScriptMessageReply* reply, JSCContext* context);
  // Answers every kept reply with null: the page that waits for them is gone.
  void releaseReplies();

 private:
  struct KeptReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  void flush();
  void deliver(std::vector<std::string>& lines);

  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool scheduled_ = false;
  WebKitWebView* view_ = nullptr;                       // main thread only
  std::unordered_map<std::string, KeptReply> replies_;  // main thread only
};

}  // namespace tideway::runtime::desktop
