/*
 * Serves one connection as a loop of callbacks: read() parses a request, handle() picks the
 * answer, and write() either calls read() again or shuts down the sending side. Each pending
 * operation holds a shared_ptr to the session and so keeps it alive until its handler has run. An
 * upgrade leaves the loop by moving the socket into a PageSocket, after which the session must not
 * use the stream. Application files are normally streamed from an open descriptor, while the other
 * answers are built in memory.
 */
#include "runtime/transport/HttpSession.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "host/HostLog.hpp"
#include "runtime/WebAppFiles.hpp"
#include "runtime/transport/DevServer.hpp"
#include "runtime/transport/PageSocket.hpp"

namespace tideway::runtime::transport {

namespace {

constexpr std::size_t kHeaderMaxBytes = 8 * 1024;
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr std::string_view kSocketPath = "/_tideway/socket";
constexpr std::string_view kClientPrefix = "/_tideway/";

using Request = http::request<http::empty_body>;

// The one value of a header; nothing when it is missing or given more than once.
std::optional<std::string> singleField(const Request& request, http::field field) {
  // A repeated Host or Origin is ambiguous, so it counts as missing and the callers refuse the
  // request.
  if (request.count(field) != 1) return std::nullopt;
  return std::string(request[field]);
}

// Turns "/a/b.js?v=1" into "/a/b.js"; without ? or # the search gives npos and the whole target
// stays.
std::string targetPath(std::string_view target) { return std::string(target.substr(0, target.find_first_of("?#"))); }

template <class Response>
void commonHeaders(Response& response, std::string_view contentType) {
  response.set(http::field::server, "Tideway");
  response.set(http::field::content_type, contentType);
  // Keeps the browser from storing a copy, so a reload fetches the files as they are now.
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
}

std::shared_ptr<http::response<http::string_body>> plainResponse(const Request& request, http::status status,
                                                                 std::string text) {
  auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
  commonHeaders(*response, "text/plain; charset=utf-8");
  response->body() = std::move(text);
  response->prepare_payload();
  return response;
}

}  // namespace

void HttpSession::read() {
  // A Beast parser reads one message only, so each request gets a new one; buffer_ stays, as it
  // may already hold bytes of the next request.
  parser_.emplace();
  parser_->header_limit(kHeaderMaxBytes);
  // The deadline is not renewed before the response is written, so waiting for a request, reading
  // it and answering it share these 30 seconds.
  stream_.expires_after(kHttpTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
}

void HttpSession::onRead(beast::error_code error) {
  // The client closed between requests, ran out of time or the operation was cancelled, so there
  // is no request to answer.
  if (error == http::error::end_of_stream || error == beast::error::timeout || error == asio::error::operation_aborted) {
    shutdown();
    return;
  }
  if (error) {  // a request Tideway does not read: too large, with a body, or malformed
    refuse(Request{}, http::status::bad_request, "Bad request.");
    return;
  }
  handle(parser_->release());
}

// Host first, for every request (a rebound name must get nothing); then the socket; then files.
void HttpSession::handle(Request request) {
  const auto host = singleField(request, http::field::host);
  if (!host || !server_.isOwnHost(*host)) {
    host::HostLog::warning("web server: refused a request for another host");
    refuse(request, http::status::forbidden, "This server answers only to its own address.");
    return;
  }
  const std::string path = targetPath(request.target());
  // Tested before the client prefix, which this path also starts with.
  if (path == kSocketPath) {
    upgrade(std::move(request), *host);
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    auto response = plainResponse(request, http::status::method_not_allowed, "Only GET and HEAD are served.\n");
    response->set(http::field::allow, "GET, HEAD");
    write(std::move(response), request.keep_alive());
    return;
  }
  if (path.rfind(kClientPrefix, 0) == 0) {
    serveClientFile(request, path.substr(kClientPrefix.size()));
    return;
  }
  serveAppFile(request);
}

void HttpSession::upgrade(Request request, const std::string& host) {
  if (!websocket::is_upgrade(request)) {
    refuse(request, http::status::bad_request, "The bridge needs a WebSocket upgrade.");
    return;
  }
  const auto origin = singleField(request, http::field::origin);
  if (!origin || *origin != "http://" + host) {
    host::HostLog::warning("web server: refused a socket for a page of another origin");
    refuse(request, http::status::forbidden, "The bridge is open only to this server's own pages.");
    return;
  }
  // The HTTP deadline is lifted before the socket moves out, since a bridge stays open far longer
  // than one request.
  stream_.expires_never();
  std::make_shared<PageSocket>(stream_.release_socket(), server_)->accept(std::move(request));
}

void HttpSession::serveClientFile(const Request& request, const std::string& name) {
  const auto contents = WebAppFiles::clientFile(name);
  if (!contents) {
    write(plainResponse(request, http::status::not_found, "Not found.\n"), request.keep_alive());
    return;
  }
  if (request.method() == http::verb::head) {
    writeHead(request, WebAppFiles::contentType(name), contents->size());
    return;
  }
  auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
  commonHeaders(*response, WebAppFiles::contentType(name));
  response->body() = std::string(*contents);
  response->prepare_payload();
  write(std::move(response), request.keep_alive());
}

// Answers HEAD with the headers a GET would get: the length names the body's size though no body
// is sent.
void HttpSession::writeHead(const Request& request, std::string_view contentType, std::uint64_t size) {
  auto response = std::make_shared<http::response<http::empty_body>>(http::status::ok, request.version());
  commonHeaders(*response, contentType);
  response->content_length(size);
  write(std::move(response), request.keep_alive());
}

void HttpSession::serveAppFile(const Request& request) {
  auto lookup = server_.files().find(request.target());
  if (lookup.outcome == WebAppFiles::Outcome::refused) {
    host::HostLog::warning("web server: refused a path outside the application's folder");
    refuse(request, http::status::forbidden, "Forbidden.");
    return;
  }
  struct stat status {};
  // fstat asks the descriptor, not the path, so the size belongs to the opened file even if the
  // path now names another.
  if (lookup.outcome != WebAppFiles::Outcome::found || ::fstat(lookup.descriptor.get(), &status) != 0) {
    write(plainResponse(request, http::status::not_found, "Not found.\n"), request.keep_alive());
    return;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (server_.dev() && WebAppFiles::contentType(lookup.file).rfind("text/html", 0) == 0) {
    servePageForDev(request, lookup.descriptor.release(), size);
    return;
  }
  if (request.method() == http::verb::head) {
    writeHead(request, WebAppFiles::contentType(lookup.file), size);
    return;
  }
  beast::file file;
  // beast::file takes over the descriptor and closes it when the response that holds the body is
  // destroyed.
  file.native_handle(lookup.descriptor.release());
  http::file_body::value_type body;
  beast::error_code error;
  body.reset(std::move(file), error);
  auto response = std::make_shared<http::response<http::file_body>>(
      std::piecewise_construct, std::make_tuple(std::move(body)), std::make_tuple(http::status::ok, request.version()));
  commonHeaders(*response, WebAppFiles::contentType(lookup.file));
  response->content_length(size);
  write(std::move(response), request.keep_alive());
}

// Takes ownership of fd and closes it once the page is in memory.
void HttpSession::servePageForDev(const Request& request, int fd, std::uint64_t size) {
  std::string html(size, '\0');
  std::size_t got = 0;
  // read() may return less than asked: 1000 bytes can come as 600 and then 400. If the file has
  // shrunk to 700, the next read returns 0 and the text is cut to 700.
  while (got < html.size()) {
    const ssize_t n = ::read(fd, html.data() + got, html.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  html.resize(got);
  auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
  commonHeaders(*response, "text/html; charset=utf-8");
  response->body() = WebAppFiles::withClientFirst(std::move(html));
  response->prepare_payload();
  // HEAD needs the page built too, because the length is that of the text after withClientFirst,
  // not the file's size.
  if (request.method() == http::verb::head) {
    writeHead(request, "text/html; charset=utf-8", response->body().size());
    return;
  }
  write(std::move(response), request.keep_alive());
}

// Refusals end the connection.
void HttpSession::refuse(const Request& request, http::status status, const std::string& text) {
  write(plainResponse(request, status, text + "\n"), false);
}

// async_write only refers to the response, so the handler's copy of the pointer keeps it alive
// until the last byte is written. The next read starts from that handler, which keeps responses in
// request order.
template <class Response>
void HttpSession::write(std::shared_ptr<Response> response, bool keepAlive) {
  response->keep_alive(keepAlive);
  http::async_write(stream_, *response, [self = shared_from_this(), response, keepAlive](beast::error_code error, std::size_t) {
    if (error || !keepAlive) {
      self->shutdown();
    } else {
      self->read();
    }
  });
}

// Closes only the sending side, so bytes already queued still go out; the socket itself closes
// once the last handler lets go of the session. The error is ignored because the connection may
// already be gone.
void HttpSession::shutdown() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace tideway::runtime::transport
