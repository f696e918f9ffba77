#pragma once

#include <functional>
#include <memory>
#include <string>

#include "json/Json.hpp"
#include "runtime/MessageSink.hpp"

namespace tideway::runtime {

class Runtime;
class WebServer;

// The bridge for a browser on this machine (`tideway serve APP_DIR`): HTTP for the web application's files
// and the JS client (under /_tideway/), and the bridge's messages on a WebSocket at /_tideway/socket on the
// same port. Any page in the user's browser and any local process can reach a loopback port, so the server
// binds 127.0.0.1 and ::1 only, answers only to its own Host, upgrades only its own Origin, and passes
// nothing to the runtime until the page's first message carries this launch's token. One page is served
// at a time: a page that connects with the token takes over from the one before.
class WebServerTransport {
 public:
  struct Options {
    std::string appDirectory;
    int port = 0;             // 0: any free port
    bool lockstep = false;    // each message runs to quiescence before the next is handed over
  };

  explicit WebServerTransport(Options options);
  ~WebServerTransport();
  WebServerTransport(const WebServerTransport&) = delete;
  WebServerTransport& operator=(const WebServerTransport&) = delete;

  // Where the runtime's outgoing messages go: to the connected page, if any.
  std::shared_ptr<MessageSink> sink() const;

  // Binds the port on 127.0.0.1 and ::1 (when this machine has it); on failure says why.
  bool listen(std::string& error);
  int port() const;
  // The address to open: http://127.0.0.1:PORT/#tideway-token=TOKEN.
  std::string pageURL() const;

  // Serves on a thread of its own until stop; `plugins` (names, methods and their return kinds) are told
  // to each page when it connects. `interrupted` runs on that thread on SIGINT or SIGTERM.
  void start(Runtime& runtime, json::JsonArray plugins, std::function<void()> interrupted);
  void stop();

 private:
  std::unique_ptr<WebServer> server_;
};

}  // namespace tideway::runtime
