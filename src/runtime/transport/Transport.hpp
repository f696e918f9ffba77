#pragma once

#include <memory>

#include "json/Json.hpp"
#include "runtime/MessageSink.hpp"

namespace tideway::runtime {
class Runtime;
}

namespace tideway::runtime::transport {

// What carries the bridge between the web application and the runtime: standard input and output
// (StdioTransport), a browser's WebSocket (DevServerTransport) or the window's web view. A transport
// only moves messages; the protocol steps they all share are BridgeSession's.
class Transport {
 public:
  virtual ~Transport() = default;

  // Where the runtime's answers and events go, from any thread; there from construction on, so that the
  // runtime can be made before the transport starts.
  virtual std::shared_ptr<MessageSink> sink() = 0;

  // Begins taking the web application's messages for `runtime`. `plugins` (names, methods and their
  // return kinds) are what a page's greeting lists. Main thread, once the launch has finished.
  virtual void start(Runtime& runtime, json::JsonArray plugins) = 0;

  // Stops taking messages; after it returns nothing more reaches the runtime. Main thread.
  virtual void stop() = 0;

  // Loads the page again (`tideway dev`, after a file of the application changed); the runtime and its
  // plugins go on, and the page that goes away and the new one are handled as any other. Main thread.
  virtual void reloadPage() {}
};

}  // namespace tideway::runtime::transport
