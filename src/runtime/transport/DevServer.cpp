/*
 * Runs the listener, the signal wait and the page's socket on one network thread; other threads
 * reach it by posting to io_. Runtime output enters through Sink and reaches deliver(), which
 * sends it to the active page or drops it. Page messages go straight into the session or, in
 * lockstep, through a queue, so the network thread need not wait for quiescence. start() builds
 * the session before the thread runs, and stop() closes the outlet before it stops io_.
 */
#include "runtime/transport/DevServer.hpp"

#include <iostream>

#include "host/HostLog.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/transport/HttpSession.hpp"
#include "runtime/transport/PageSocket.hpp"

namespace tideway::runtime::transport {

// Hands the runtime's lines to the network thread, which sends them to the page that holds the bridge.
class DevServer::Sink : public MessageSink {
 public:
  // Shares the outlet rather than the server, so a sink that outlives the server finds a null
  // pointer and drops its lines.
  explicit Sink(std::shared_ptr<Outlet> outlet) : outlet_(std::move(outlet)) {}
  void send(std::string line) override {
    // Held across the post: stop() clears the pointer under the same mutex, so the server cannot
    // go away between the check and the post.
    std::lock_guard lock(outlet_->mutex);
    DevServer* server = outlet_->server;
    if (!server) return;
    asio::post(server->io_, [server, line = std::move(line)]() mutable { server->deliver(std::move(line)); });
  }
  void sendValue(std::string line, std::string_view stream) override {
    std::lock_guard lock(outlet_->mutex);
    DevServer* server = outlet_->server;
    if (!server) return;
    asio::post(server->io_, [server, line = std::move(line), stream = std::string(stream)]() mutable {
      server->deliver(std::move(line), stream);
    });
  }

 private:
  std::shared_ptr<Outlet> outlet_;
};

std::unique_ptr<DevServerTransport> DevServerTransport::listen(Options options, std::string& error) {
  auto server = std::make_unique<DevServer>(std::move(options));
  if (!server->listen(error)) return nullptr;
  return server;
}

// files_ and backlog_ read options_, not the moved-from parameter, which relies on options_ being
// declared before them.
DevServer::DevServer(Options options)
    : options_(std::move(options)),
      files_(options_.appDirectory),
      token_(LaunchToken::mint()),
      backlog_(std::make_shared<Backlog>(Backlog::Limits{options_.limits.waitingCalls, options_.limits.unwrittenBytes})) {}

// In lockstep nothing is dropped: the output is the same on every run.
std::size_t DevServer::valuesPerStream() const {
  return options_.lockstep ? static_cast<std::size_t>(-1) : options_.limits.valuesPerStream;
}

DevServer::~DevServer() { stop(); }

std::shared_ptr<MessageSink> DevServer::sink() { return std::make_shared<Sink>(outlet_); }

void DevServer::start(Runtime& runtime, json::JsonArray plugins) {
  runtime.setBacklog(backlog_);
  // The page's socket is read again once the backlog has room.
  backlog_->onRoom([this] {
    // The callback runs on the draining thread with the backlog's lock held, so it only posts;
    // active_ belongs to the network thread.
    asio::post(io_, [this] {
      if (active_) active_->resumeReading();
    });
  });
  session_.emplace(runtime, std::move(plugins), options_.lockstep, options_.dev);
  if (options_.lockstep) lockstep_ = std::make_unique<LockstepQueue>();
  {
    std::lock_guard lock(outlet_->mutex);
    outlet_->server = this;
  }
  listener_.accept([this](tcp::socket socket) { std::make_shared<HttpSession>(std::move(socket), *this)->read(); });
  signals_.add(SIGINT);
  signals_.add(SIGTERM);
  signals_.async_wait([this](beast::error_code error, int) {
    if (!error) session_->interrupted();
  });
  // The signal wait is already pending here; without any work run() would return at once.
  thread_ = std::thread([this] { io_.run(); });
  std::cout << "Tideway serves " << options_.appDirectory << " at " << pageURL() << std::endl;
}

void DevServer::reloadPage() {
  asio::post(io_, [this] {
    if (active_) active_->send(R"({"type":"reload"})");
  });
}

void DevServer::stop() {
  backlog_->onRoom({});
  {
    std::lock_guard lock(outlet_->mutex);
    outlet_->server = nullptr;
  }
  io_.stop();
  // After the join no network handler runs, so active_ can be released from this thread.
  if (thread_.joinable()) thread_.join();
  if (lockstep_) lockstep_->stop();
  active_.reset();
}

// Handing a message over only queues its work, so the network thread does it itself, unless each
// message must first run to quiescence.
void DevServer::pageMessage(std::string text, std::size_t number) {
  if (lockstep_) {
    lockstep_->push([this, text = std::move(text), number] { session_->receive(text, number); });
  } else {
    session_->receive(text, number);
  }
}

void DevServer::pageLeft() {
  if (lockstep_) {
    // Queued behind the old page's messages, so its listeners are not removed before those
    // messages have run.
    lockstep_->push([this] { session_->pageLeft(); });
  } else {
    session_->pageLeft();
  }
}

void DevServer::takeOver(const std::shared_ptr<PageSocket>& page) {
  if (active_ && active_ != page) {
    host::HostLog::info("web server: a new page took over the bridge");
    active_->close(kCloseReplaced, "The application was opened in another page.");
    pageLeft();
  }
  // When the replaced socket reports its end later, pageEnded sees a different pointer and leaves
  // the new page alone.
  active_ = page;
}

void DevServer::pageEnded(const PageSocket* page) {
  if (active_.get() != page) return;
  active_.reset();
  pageLeft();
}

void DevServer::deliver(std::string line, std::string_view stream) {
  if (active_) {
    active_->send(std::move(line), stream);
  } else {
    host::HostLog::debug("web server: no page is connected; dropped a message");
  }
}

}  // namespace tideway::runtime::transport
