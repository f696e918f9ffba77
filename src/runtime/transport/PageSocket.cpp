/*
 * Carries one page's WebSocket from the upgrade to its end. Once accepted, it reads in a loop
 * where handling one message starts the next read: the first must be the hello, and later ones go
 * to the server. Sending is a second loop, one write at a time, fed from the outbox. The two meet
 * at the backlog: a full one stops the reading, and a completed write tries to resume it. Pending
 * reads and writes hold a shared pointer, which keeps the object alive.
 */
#include "runtime/transport/PageSocket.hpp"

#include <utility>

#include "host/HostLog.hpp"
#include "runtime/transport/BridgeSession.hpp"
#include "runtime/transport/DevServer.hpp"

namespace tideway::runtime::transport {

namespace {

constexpr std::size_t kHelloMaxBytes = 4 * 1024;
constexpr std::size_t kMessageMaxBytes = 64u << 20;
constexpr auto kHelloTimeout = std::chrono::seconds(10);

}  // namespace

PageSocket::PageSocket(tcp::socket socket, DevServer& server)
    : socket_(std::move(socket)),
      server_(server),
      helloTimer_(socket_.get_executor()),
      outbox_(server.backlog(), server.valuesPerStream()) {}

void PageSocket::accept(http::request<http::empty_body> request) {
  // The WebSocket stream brings its own time-outs, which must not run beside the TCP stream's.
  beast::get_lowest_layer(socket_).expires_never();
  socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  socket_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, "Tideway"); }));
  socket_.read_message_max(kHelloMaxBytes);
  socket_.auto_fragment(false);  // a large answer goes out as one frame, not thousands of small ones
  socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
    if (error) return;
    self->armHelloTimer();
    self->read();
  });
}

void PageSocket::send(std::string line, std::string_view stream) {
  if (!authenticated_ || closing_) return;
  outbox_.push(std::move(line), stream.empty() ? WaitingLines::kNoStream : outbox_.stream(stream));
  // With a write under way the line just waits; that write's completion calls writeNext again.
  if (!writing_) writeNext();
}

void PageSocket::resumeReading() {
  if (!readPaused_ || closing_ || server_.backlog()->full()) return;
  readPaused_ = false;
  read();
}

void PageSocket::close(std::uint16_t code, const char* reason) {
  if (closing_) return;
  closing_ = true;
  helloTimer_.cancel();
  outbox_.clear();
  // The exchange leaves a cost of 0, so the same line is not counted as written twice.
  outbox_.written(std::exchange(inFlight_.cost, 0));  // its text stays until its write completes
  socket_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                      [self = shared_from_this()](beast::error_code) { self->server_.pageEnded(self.get()); });
}

void PageSocket::armHelloTimer() {
  helloTimer_.expires_after(kHelloTimeout);
  // Held weakly, so the timer alone does not keep an ended socket alive for its ten seconds.
  helloTimer_.async_wait([weak = weak_from_this()](beast::error_code error) {
    auto self = weak.lock();
    if (error || !self || self->authenticated_) return;
    host::HostLog::warning("web server: refused a page that sent no launch token in time");
    self->close(kCloseTokenRefused, "The launch token was refused.");
  });
}

void PageSocket::read() {
  socket_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
}

void PageSocket::onRead(beast::error_code error) {
  if (error) {
    if (error == websocket::error::message_too_big) {
      host::HostLog::warning("web server: closed a page's socket after an oversized message");
    }
    // A read that fails during a close also comes here, so the server may hear of one socket's end
    // twice.
    server_.pageEnded(this);
    return;
  }
  if (closing_) return;
  if (!socket_.got_text()) {
    close(websocket::close_code::unknown_data, "The bridge carries text messages.");
    return;
  }
  std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  // The hello counts too, so the first message handed to the server is number 2.
  ++messageNumber_;
  if (!authenticated_) {
    if (!isHelloWithToken(text)) {
      host::HostLog::warning("web server: refused a page whose first message did not carry the launch token");
      close(kCloseTokenRefused, "The launch token was refused.");
      return;
    }
    // Must be set before the welcome is sent, since send drops lines until then.
    authenticated_ = true;
    helloTimer_.cancel();
    socket_.read_message_max(kMessageMaxBytes);
    server_.takeOver(shared_from_this());
    send(server_.welcome());
  } else {
    server_.pageMessage(std::move(text), messageNumber_);
  }
  // Returning here leaves no read pending, so resumeReading can start one without two overlapping.
  if (server_.backlog()->full()) {
    readPaused_ = true;  // resumeReading goes on once answers leave or calls start
    return;
  }
  read();
}

bool PageSocket::isHelloWithToken(const std::string& text) const {
  const auto token = BridgeSession::readHello(text);
  return token && server_.isLaunchToken(*token);
}

void PageSocket::writeNext() {
  for (const auto& [name, count] : outbox_.takeDrops()) {
    host::HostLog::warning("web server: dropped the " + std::to_string(count) + " oldest values of " + name +
                           " while the page did not read");
  }
  inFlight_ = outbox_.takeFirst();
  // Empty text means nothing waits: the loop ends, and the next send starts it again.
  writing_ = !inFlight_.text.empty();
  if (!writing_) return;
  socket_.text(true);
  // The buffer only points into inFlight_, so its text must stay untouched until the write
  // completes.
  socket_.async_write(asio::buffer(inFlight_.text), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (self->closing_) return;
    self->outbox_.written(std::exchange(self->inFlight_.cost, 0));
    if (error) {
      self->writing_ = false;
      return;  // the read side sees the end too
    }
    self->writeNext();
    self->resumeReading();
  });
}

}  // namespace tideway::runtime::transport
