#pragma once

#include "runtime/transport/Backlog.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "runtime/WebAppFiles.hpp"
#include "runtime/transport/Beast.hpp"
#include "runtime/transport/BridgeSession.hpp"
#include "runtime/transport/DevServerTransport.hpp"
#include "runtime/transport/LaunchToken.hpp"
#include "runtime/transport/LockstepQueue.hpp"
#include "runtime/transport/LoopbackListener.hpp"

namespace tideway::runtime::transport {

class PageSocket;

// The dev server itself: its network thread, its listener, the page that holds the bridge and the way
// from the runtime's threads to that page. Its connections (HttpSession, PageSocket) call the methods
// below on the network thread.
class DevServer : public DevServerTransport {
 public:
  explicit DevServer(Options options);
  ~DevServer() override;
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  bool listen(std::string& error) { return listener_.listen(options_.port, error); }
  std::string origin() const override { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  std::string pageURL() const override { return origin() + "/#tideway-token=" + token_.text(); }

  std::shared_ptr<MessageSink> sink() override;
  void start(Runtime& runtime, json::JsonArray plugins) override;
  void stop() override;
  // The page that holds the bridge is told to load itself again.
  void reloadPage() override;

  // For the connections, on the network thread.
  const WebAppFiles& files() const { return files_; }
  bool dev() const { return options_.dev; }
  bool isOwnHost(const std::string& host) const { return listener_.isOwnHost(host); }
  bool isLaunchToken(std::string_view token) const { return token_.matches(token); }
  const std::string& welcome() const { return session_->welcome(); }
  // A page proved it holds the token: it becomes the one the runtime talks to.
  void takeOver(const std::shared_ptr<PageSocket>& page);
  void pageMessage(std::string text, std::size_t number);
  void pageEnded(const PageSocket* page);
  const std::shared_ptr<Backlog>& backlog() const { return backlog_; }
  std::size_t valuesPerStream() const;

 private:
  class Sink;
  // Guards the way in from the runtime's threads, which closes when the server stops.
  struct Outlet {
    std::mutex mutex;
    DevServer* server = nullptr;
  };

  void deliver(std::string line, std::string_view stream = {});
  void pageLeft();

  Options options_;
  asio::io_context io_{1};
  WebAppFiles files_;
  LaunchToken token_;
  LoopbackListener listener_{io_};
  asio::signal_set signals_{io_};
  std::shared_ptr<Outlet> outlet_ = std::make_shared<Outlet>();
  std::shared_ptr<Backlog> backlog_;
  std::optional<BridgeSession> session_;
  std::unique_ptr<LockstepQueue> lockstep_;  // in lockstep only
  std::shared_ptr<PageSocket> active_;       // network thread only
  std::thread thread_;
};

}  // namespace tideway::runtime::transport
