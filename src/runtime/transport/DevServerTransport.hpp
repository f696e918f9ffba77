#pragma once

#include "runtime/RuntimeConfig.hpp"

#include <memory>
#include <string>

#include "runtime/transport/Transport.hpp"

namespace tideway::runtime::transport {

// The bridge for a browser on this machine (`tideway serve APP_DIR`): HTTP for the web application's
// files and the JS client (under /_tideway/), and the bridge's messages on a WebSocket at
// /_tideway/socket on the same port. Any page in the person's browser and any local process can reach
// a loopback port, so the server binds 127.0.0.1 and ::1 only, answers only to its own Host, upgrades
// only its own Origin, and passes nothing to the runtime until a page's first message carries this
// launch's token. One page holds the bridge at a time: a page that shows the token takes over from the
// one before. It serves on a thread of its own; SIGINT and SIGTERM end the application.
class DevServerTransport : public Transport {
 public:
  struct Options {
    std::string appDirectory;
    int port = 0;           // 0: any free port
    bool lockstep = false;  // each message runs to quiescence before the next is handed over
    RuntimeConfig::Bridge limits;  // the page's socket is not read while the backlog is full
    bool dev = false;       // `tideway dev`: pages report their errors, and reload when told
  };

  // Binds the port; nothing, and why in `error`, when it cannot be had.
  static std::unique_ptr<DevServerTransport> listen(Options options, std::string& error);

  // The origin its pages come from: http://127.0.0.1:PORT.
  virtual std::string origin() const = 0;
  // The address to open: the origin with the launch token in its fragment (printed once started).
  virtual std::string pageURL() const = 0;
};

}  // namespace tideway::runtime::transport
