#pragma once

#include "runtime/transport/WaitingLines.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "runtime/transport/Beast.hpp"

namespace tideway::runtime::transport {

class DevServer;

// Close codes of the bridge's socket beyond the standard ones; the JS client does not reconnect after them.
inline constexpr std::uint16_t kCloseTokenRefused = 4401;
inline constexpr std::uint16_t kCloseReplaced = 4409;

// One page's WebSocket to the bridge. Until the page's first message, a small "hello", carries the
// launch token, the socket reads only that and hands nothing on; then the page takes over the bridge
// and every text message goes to the server. Answers and events wait in an outbox, counted in the
// backlog; while it is full the socket is not read (a page that stops reading stops being read, and is
// never closed for it). Network thread.
class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(tcp::socket socket, DevServer& server);
  PageSocket(const PageSocket&) = delete;
  PageSocket& operator=(const PageSocket&) = delete;

  // Completes the upgrade the page asked for with `request`.
  void accept(http::request<http::empty_body> request);
  // One message for the page; dropped before the page proved the token and after a close. With a
  // `stream`, one value of a device's stream (see WaitingLines).
  void send(std::string line, std::string_view stream = {});
  // Reads the page's messages again if they were paused while the backlog was full.
  void resumeReading();
  void close(std::uint16_t code, const char* reason);

 private:
  void armHelloTimer();
  void read();
  void onRead(beast::error_code error);
  bool isHelloWithToken(const std::string& text) const;
  void writeNext();

  websocket::stream<beast::tcp_stream> socket_;
  DevServer& server_;
  beast::flat_buffer buffer_;
  asio::steady_timer helloTimer_;
  bool authenticated_ = false;
  bool closing_ = false;
  bool writing_ = false;
  bool readPaused_ = false;
  WaitingLines outbox_;
  WaitingLines::Line inFlight_;
  std::size_t messageNumber_ = 0;
};

}  // namespace tideway::runtime::transport
