#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/transport/Beast.hpp"

namespace tideway::runtime::transport {

class DevServer;

// One HTTP connection to the dev server: the web application's files, the JS client under /_tideway/,
// and the upgrade to the bridge's socket at /_tideway/socket. A request for another Host gets nothing (a
// rebound name must not reach the files); only GET and HEAD are served; a socket is opened only to the
// server's own Origin. Network thread.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, DevServer& server) : stream_(std::move(socket)), server_(server) {}
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Reads the next request (and answers it, and so on while the connection is kept alive).
  void read();

 private:
  using Request = http::request<http::empty_body>;

  void onRead(beast::error_code error);
  void handle(Request request);
  void upgrade(Request request, const std::string& host);
  void serveClientFile(const Request& request, const std::string& name);
  void serveAppFile(const Request& request);
  void servePageForDev(const Request& request, int fd, std::uint64_t size);
  void writeHead(const Request& request, std::string_view contentType, std::uint64_t size);
  void refuse(const Request& request, http::status status, const std::string& text);
  template <class Response>
  void write(std::shared_ptr<Response> response, bool keepAlive);
  void shutdown();

  beast::tcp_stream stream_;
  DevServer& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace tideway::runtime::transport
