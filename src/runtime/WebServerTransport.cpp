/*
 * Serves a web application on the loopback addresses and carries messages between its page and the
 * runtime over a WebSocket. One network thread runs the accepts, the HTTP sessions and the socket
 * sessions, so these share state without locks. A connection starts as HTTP and may be upgraded;
 * once its first message proves the token, that page replaces the active one. Its messages go to
 * the runtime directly or, in lockstep, through a queue with its own thread, and answers from
 * other threads are posted to the network thread. Listening must come before starting, and
 * stopping ends both threads.
 */
#include "runtime/WebServerTransport.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

// Beast speaks std::string_view here, like the rest of Tideway.
#define BOOST_BEAST_USE_STD_STRING_VIEW

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "platform/dispatch/Activity.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/WebAppFiles.hpp"

namespace tideway::runtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json::JsonObject;
using json::JsonValue;

namespace {

// Written as hexadecimal digits, the token is 64 characters long.
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kHeaderMaxBytes = 8 * 1024;
// Holds until the token is proven, so an unknown page cannot make the server buffer a large
// message; kMessageMaxBytes replaces it afterwards.
constexpr std::size_t kHelloMaxBytes = 4 * 1024;
constexpr std::size_t kMessageMaxBytes = 64u << 20;
// Counts the line being written as well as those waiting. With 500 MiB queued, a further 20 MiB
// line makes 520 and closes the socket.
constexpr std::size_t kOutboxMaxBytes = 512u << 20;
// Set anew for each request, it spans the idle wait on a kept connection, the reading of the
// request and the writing of its answer.
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr auto kHelloTimeout = std::chrono::seconds(10);
constexpr std::string_view kSocketPath = "/_tideway/socket";
constexpr std::string_view kClientPrefix = "/_tideway/";

// Close codes of the bridge's socket beyond the standard ones; the JS client does not reconnect after them.
constexpr std::uint16_t kCloseTokenRefused = 4401;
constexpr std::uint16_t kCloseReplaced = 4409;

std::string launchToken() {
  unsigned char bytes[kTokenBytes];
  // Throwing here makes the server's construction fail, so it never runs with a guessable token.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the launch token");
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // The high half of the byte comes first: 0xaf becomes "af".
    token.push_back(digits[byte >> 4]);
    token.push_back(digits[byte & 15]);
  }
  return token;
}

// The sizes are compared first because the comparison reads expected.size() bytes from both. That
// comparison takes the same time wherever the texts differ, so timing does not tell how much of a
// guess was right.
bool sameToken(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// The one value of a header; nothing when it is missing or given more than once.
std::optional<std::string> singleField(const http::request<http::empty_body>& request, http::field field) {
  if (request.count(field) != 1) return std::nullopt;
  return std::string(request[field]);
}

// Cuts the query but does not decode, so routing compares the raw text: "/%5Ftideway/socket" is
// not the socket's path and is looked up among the application's files.
std::string targetPath(std::string_view target) { return std::string(target.substr(0, target.find_first_of("?#"))); }

}  // namespace

// In lockstep, hands the page's messages to the runtime one at a time, in the order they came, each
// running to quiescence before the next; off the network thread, which goes on reading and writing.
class Inbound {
 public:
  struct Item {
    std::string text;
    std::size_t number = 0;
    // Travels in the same queue as the messages, so listeners are removed after the leaving page's
    // earlier messages and before the next page's first one.
    bool pageLeft = false;  // the page went away: its listeners go with it
  };

  void start(Runtime& runtime) {
    thread_ = std::thread([this, &runtime] { run(runtime); });
  }
  void push(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    ready_.notify_one();
  }
  // Waits for the item in progress and drops those still queued. It does no harm when the thread
  // never started or has already been joined, but must not be called from that thread, which
  // cannot join itself.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(Runtime& runtime) {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        // Tested before the queue, so a stop does not first work off what is waiting.
        if (stopping_) return;
        // Taken out under the lock and handled outside it, so the network thread can go on pushing
        // while the runtime works.
        item = std::move(items_.front());
        items_.pop_front();
      }
      if (item.pageLeft) {
        runtime.removeAllListeners();
        continue;
      }
      runtime.receive(item.text, item.number);
      // Must come before the next item is taken: this wait is what keeps two messages from
      // overlapping in lockstep.
      platform::dispatch::Activity::settle();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  bool stopping_ = false;
  std::thread thread_;
};

class SocketSession;

// Owns the network thread and what it works on: acceptors, the active page, the token and the
// accepted host names. Sessions hold a plain reference to it, so it must outlive them; their
// pending handlers live in its io_context.
class WebServer {
 public:
  // Members are initialised in the order they are declared, so options_ must stay ahead of files_,
  // which reads the folder from it. A folder that does not exist makes this throw.
  explicit WebServer(WebServerTransport::Options options)
      : options_(std::move(options)), files_(options_.appDirectory), token_(launchToken()), signals_(io_) {}

  asio::io_context& io() { return io_; }
  const WebAppFiles& files() const { return files_; }
  const std::string& token() const { return token_; }
  int port() const { return port_; }

  bool listen(std::string& error);
  // The token sits in the fragment, which a browser does not send with the request; the page has
  // to present it itself in its first message. The port is right only after a successful listen.
  std::string pageURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/#tideway-token=" + token_; }
  void start(Runtime& runtime, json::JsonArray plugins, std::function<void()> interrupted);
  void stop();

  // An exact comparison, port included: on port 8080 "localhost:8080" is accepted and "localhost"
  // is not.
  bool isOwnHost(const std::string& host) const { return hosts_.count(host) > 0; }
  // The page's message, once the page proved it holds the token. Handing a message over only queues its
  // work, so the network thread does it itself, unless each message must first run to quiescence.
  void receive(std::string text, std::size_t number) {
    if (options_.lockstep) {
      inbound_.push({std::move(text), number, false});
    } else {
      runtime_->receive(text, number);
    }
  }
  // Takes the same route as the messages in either mode, so it cannot overtake one sent before it.
  void pageLeft() {
    if (options_.lockstep) {
      inbound_.push({{}, 0, true});
    } else {
      runtime_->removeAllListeners();
    }
  }
  // A page proved it holds the token: it becomes the one the runtime talks to.
  void takeOver(const std::shared_ptr<SocketSession>& session);
  void sessionEnded(const SocketSession* session);
  // Network thread: one outgoing message for the page.
  void deliver(std::string line);
  JsonObject welcome() const;

  // Guards the way in from the runtime's threads, which stops when the server does.
  struct Outlet {
    std::mutex mutex;
    WebServer* server = nullptr;
  };
  // Shared with the sinks, so one that outlives the server still has a mutex to lock and finds a
  // null server behind it.
  std::shared_ptr<Outlet> outlet = std::make_shared<Outlet>();

 private:
  void accept(tcp::acceptor& acceptor);
  bool bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, boost::system::error_code& error);

  // The hint of 1 matches the single thread that runs it; running it from a second one would break
  // the sessions, which do not lock. Declared ahead of the acceptors, signals and active session,
  // it is destroyed after them.
  asio::io_context io_{1};
  WebServerTransport::Options options_;
  WebAppFiles files_;
  std::string token_;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
  std::set<std::string> hosts_;
  int port_ = 0;
  json::JsonArray plugins_;
  Runtime* runtime_ = nullptr;
  asio::signal_set signals_;
  std::shared_ptr<SocketSession> active_;  // network thread only
  Inbound inbound_;
  std::thread thread_;
};

namespace {

// Holds the outlet and not the server, so the runtime may keep it for as long as it likes.
class WebSink : public MessageSink {
 public:
  explicit WebSink(std::shared_ptr<WebServer::Outlet> outlet) : outlet_(std::move(outlet)) {}
  void send(std::string line) override;

 private:
  std::shared_ptr<WebServer::Outlet> outlet_;
};

}  // namespace

// One page's WebSocket. Until the page's first message carries the launch token, the session reads only
// that message (small) and hands nothing on; afterwards every text message goes to the runtime.
class SocketSession : public std::enable_shared_from_this<SocketSession> {
 public:
  // The timer takes its executor from socket_, which therefore has to be declared first.
  SocketSession(tcp::socket socket, WebServer& server)
      : socket_(std::move(socket)), server_(server), helloTimer_(socket_.get_executor()) {}

  void accept(http::request<http::empty_body> request) {
    // The WebSocket stream keeps timeouts of its own, set on the next line; one left on the TCP
    // stream below would cut a healthy socket.
    beast::get_lowest_layer(socket_).expires_never();
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "Tideway"); }));
    socket_.read_message_max(kHelloMaxBytes);
    socket_.auto_fragment(false);  // a large answer goes out as one frame, not thousands of small ones
    // Each pending operation holds a shared pointer to the session, and that is what keeps it
    // alive until it becomes the active one.
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->armHelloTimer();
      self->read();
    });
  }

  void send(std::string line) {
    // Nothing goes to a page before it has proven the token, nor once closing has begun; such
    // lines are dropped.
    if (!authenticated_ || closing_) return;
    outboxBytes_ += line.size();
    if (outboxBytes_ > kOutboxMaxBytes) {
      close(websocket::close_code::policy_error, "The page does not keep up with the bridge.");
      return;
    }
    outbox_.push_back(std::move(line));
    // A WebSocket stream allows one write at a time. While one is in flight the line just waits,
    // and the write's completion picks it up.
    if (!writing_) writeNext();
  }

  // Only the first call counts, so the page sees the code of the first reason.
  void close(std::uint16_t code, const char* reason) {
    if (closing_) return;
    closing_ = true;
    helloTimer_.cancel();
    outbox_.clear();
    outboxBytes_ = 0;
    socket_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                        [self = shared_from_this()](beast::error_code) { self->server_.sessionEnded(self.get()); });
  }

 private:
  void armHelloTimer() {
    helloTimer_.expires_after(kHelloTimeout);
    // The weak pointer keeps the timer from prolonging the life of a page that has already gone.
    helloTimer_.async_wait([weak = weak_from_this()](beast::error_code error) {
      auto self = weak.lock();
      // Cancelling may come too late, when the handler is already queued without an error, so the
      // flag is looked at as well.
      if (error || !self || self->authenticated_) return;
      host::HostLog::warning("web server: refused a page that sent no launch token in time");
      self->close(kCloseTokenRefused, "The launch token was refused.");
    });
  }

  // One read is pending at a time, and the next starts only after onRead has handled the message,
  // which keeps messages in order.
  void read() {
    socket_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(beast::error_code error) {
    // The socket's end, an oversized message and a lost connection all arrive here. Reading stops,
    // and the server is told in case this was the active page.
    if (error) {
      if (error == websocket::error::message_too_big) {
        host::HostLog::warning("web server: closed a page's socket after an oversized message");
      }
      server_.sessionEnded(this);
      return;
    }
    if (closing_) return;
    if (!socket_.got_text()) {
      close(websocket::close_code::unknown_data, "The bridge carries text messages.");
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    // A read appends to the buffer; left in place, this message would be the beginning of the next
    // one.
    buffer_.consume(buffer_.size());
    // Counts from 1 for each socket and includes the hello, so the first message the runtime gets
    // is number 2.
    ++messageNumber_;
    if (!authenticated_) {
      if (!isHello(text)) {
        host::HostLog::warning("web server: refused a page whose first message did not carry the launch token");
        close(kCloseTokenRefused, "The launch token was refused.");
        return;
      }
      // The order matters. The flag comes first because send drops lines without it, and the
      // takeover clears the old page's listeners before this page can add its own. Runtime
      // messages are posted to this same thread and run later, so the welcome is the first line
      // the page receives.
      authenticated_ = true;
      helloTimer_.cancel();
      socket_.read_message_max(kMessageMaxBytes);
      server_.takeOver(shared_from_this());
      send(json::toJsonText(JsonValue(server_.welcome())));
    } else {
      server_.receive(std::move(text), messageNumber_);
    }
    read();
  }

  bool isHello(const std::string& text) const {
    const auto message = json::parseJson(text);
    // Text that is not JSON and JSON that is not an object, such as "[1]", both give null and are
    // refused.
    const JsonObject* object = message ? message->asObject() : nullptr;
    if (!object || object->getString("type") != "hello") return false;
    const auto token = object->getString("token");
    return token && sameToken(*token, server_.token());
  }

  // Needs a line in the outbox and no write in flight. Each completion starts the next write until
  // the outbox is empty.
  void writeNext() {
    writing_ = true;
    socket_.text(true);
    socket_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (self->closing_) return;
      if (error) {
        self->writing_ = false;
        return;  // the read side sees the end too
      }
      // Subtracted only once the line is written, so a page that reads slowly keeps counting
      // against the limit.
      self->outboxBytes_ -= self->outbox_.front().size();
      self->outbox_.pop_front();
      if (self->outbox_.empty()) {
        self->writing_ = false;
      } else {
        self->writeNext();
      }
    });
  }

  websocket::stream<beast::tcp_stream> socket_;
  WebServer& server_;
  beast::flat_buffer buffer_;
  asio::steady_timer helloTimer_;
  bool authenticated_ = false;
  bool closing_ = false;
  bool writing_ = false;
  std::deque<std::string> outbox_;
  std::size_t outboxBytes_ = 0;
  std::size_t messageNumber_ = 0;
};

// One HTTP connection: the web application's files, the JS client, and the upgrade to the bridge's socket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, WebServer& server) : stream_(std::move(socket)), server_(server) {}

  void read() {
    // A parser serves a single request, so each one gets a fresh parser and its limit again. The
    // buffer stays, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderMaxBytes);
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
  }

 private:
  using Request = http::request<http::empty_body>;

  void onRead(beast::error_code error) {
    // The client closed between requests, stayed silent too long, or the operation was cancelled:
    // nobody waits for an answer.
    if (error == http::error::end_of_stream || error == beast::error::timeout || error == asio::error::operation_aborted) {
      shutdown();
      return;
    }
    if (error) {  // a request Tideway does not read: too large, with a body, or malformed
      // The parser holds no complete request here, so the answer is built from an empty one and
      // goes out as HTTP/1.1.
      refuse(Request{}, http::status::bad_request, "Bad request.");
      return;
    }
    handle(parser_->release());
  }

  // Host first, for every request (a rebound name must get nothing); then the socket; then files.
  void handle(Request request) {
    const auto host = singleField(request, http::field::host);
    if (!host || !server_.isOwnHost(*host)) {
      host::HostLog::warning("web server: refused a request for another host");
      refuse(request, http::status::forbidden, "This server answers only to its own address.");
      return;
    }
    const std::string path = targetPath(request.target());
    // Has to be tested before the client prefix, which this path also begins with.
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
    // Tests for the prefix at position 0: "/_tideway/tideway.js" leaves "tideway.js". Names under
    // this prefix are not looked up in the application's folder.
    if (path.rfind(kClientPrefix, 0) == 0) {
      serveClientFile(request, path.substr(kClientPrefix.size()));
      return;
    }
    serveAppFile(request);
  }

  void upgrade(Request request, const std::string& host) {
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
    // Ends the HTTP deadline before the socket changes hands. This session starts no further
    // operation, so it goes away once its handler returns.
    stream_.expires_never();
    std::make_shared<SocketSession>(stream_.release_socket(), server_)->accept(std::move(request));
  }

  void serveClientFile(const Request& request, const std::string& name) {
    const auto contents = WebAppFiles::clientFile(name);
    if (!contents) {
      write(plainResponse(request, http::status::not_found, "Not found.\n"), request.keep_alive());
      return;
    }
    if (request.method() == http::verb::head) {
      // HEAD reports the size that GET would send.
      writeHead(request, WebAppFiles::contentType(name), contents->size());
      return;
    }
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
    commonHeaders(*response, WebAppFiles::contentType(name));
    response->body() = std::string(*contents);
    response->prepare_payload();
    write(std::move(response), request.keep_alive());
  }

  void writeHead(const Request& request, std::string_view contentType, std::uint64_t size) {
    auto response = std::make_shared<http::response<http::empty_body>>(http::status::ok, request.version());
    commonHeaders(*response, contentType);
    // Set by hand, because the body is empty and a length derived from it would be 0.
    response->content_length(size);
    write(std::move(response), request.keep_alive());
  }

  void serveAppFile(const Request& request) {
    // Gets the raw target, since find cuts the query and decodes by itself; decoding here as well
    // would decode twice.
    const auto lookup = server_.files().find(request.target());
    if (lookup.outcome == WebAppFiles::Outcome::refused) {
      host::HostLog::warning("web server: refused a path outside the application's folder");
      refuse(request, http::status::forbidden, "Forbidden.");
      return;
    }
    const int fd = lookup.outcome == WebAppFiles::Outcome::found
                       ? ::open(lookup.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)
                       : -1;
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (fd >= 0) ::close(fd);
      write(plainResponse(request, http::status::not_found, "Not found.\n"), request.keep_alive());
      return;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (request.method() == http::verb::head) {
      ::close(fd);
      writeHead(request, WebAppFiles::contentType(lookup.file), size);
      return;
    }
    beast::file file;
    // From here the file object owns the descriptor and closes it.
    file.native_handle(fd);
    http::file_body::value_type body;
    beast::error_code error;
    body.reset(std::move(file), error);
    auto response = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(body)), std::make_tuple(http::status::ok, request.version()));
    commonHeaders(*response, WebAppFiles::contentType(lookup.file));
    response->content_length(size);
    write(std::move(response), request.keep_alive());
  }

  // With no-store the browser asks again on each load and does not reuse an old copy. With nosniff
  // it keeps to the declared type, so a file of unknown extension is not run as a script.
  template <class Response>
  static void commonHeaders(Response& response, std::string_view contentType) {
    response.set(http::field::server, "Tideway");
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
  }

  static std::shared_ptr<http::response<http::string_body>> plainResponse(const Request& request, http::status status,
                                                                          std::string text) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    commonHeaders(*response, "text/plain; charset=utf-8");
    response->body() = std::move(text);
    // Derives Content-Length from the body, so it has to follow the line that sets it.
    response->prepare_payload();
    return response;
  }

  // Refusals end the connection.
  void refuse(const Request& request, http::status status, const std::string& text) {
    write(plainResponse(request, status, text + "\n"), false);
  }

  // The handler holds the response because the write only refers to it. A kept connection reads
  // its next request only after this answer is out, so answers cannot cross.
  template <class Response>
  void write(std::shared_ptr<Response> response, bool keepAlive) {
    response->keep_alive(keepAlive);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](beast::error_code error, std::size_t) {
                        if (error || !keepAlive) {
                          self->shutdown();
                        } else {
                          self->read();
                        }
                      });
  }

  // Ends only the sending side, which tells the client that the answer is complete. The socket
  // itself closes when the session's last handler lets go of it.
  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  WebServer& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

// On failure the acceptor is closed and the reason stays in error, which listen needs to tell a
// port in use from a machine without IPv6.
bool WebServer::bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint,
                                      boost::system::error_code& error) {
  acceptor.open(endpoint.protocol(), error);
  if (error) return false;
  acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(true), error);
  acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) acceptor.close();
  return !error;
}

bool WebServer::listen(std::string& error) {
  // With any free port, the IPv6 one must match the IPv4 one the system chose; a few tries settle that.
  const int attempts = options_.port == 0 ? 8 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Releases the IPv4 port of the previous try. If the system chose 40001 and that port is taken
    // on IPv6, both are given up and a new one is chosen, up to 8 times; a configured port gets a
    // single try.
    acceptors_.clear();
    boost::system::error_code failure;
    auto v4 = std::make_unique<tcp::acceptor>(io_);
    if (!bind(*v4, {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(options_.port)}, failure)) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + failure.message();
      return false;
    }
    const auto chosen = v4->local_endpoint().port();
    acceptors_.push_back(std::move(v4));
    auto v6 = std::make_unique<tcp::acceptor>(io_);
    bool haveV6 = bind(*v6, {asio::ip::address_v6::loopback(), chosen}, failure);
    // A port in use on IPv6 is not ignored: a browser may resolve localhost to ::1 and would reach
    // the other program there. Any other failure counts as having no IPv6, and serving goes on
    // without it.
    if (!haveV6 && failure == asio::error::address_in_use) {
      if (attempt + 1 < attempts) continue;
      error = "cannot listen on [::1]:" + std::to_string(chosen) + ": " + failure.message();
      return false;
    }
    if (!haveV6) host::HostLog::info("web server: no IPv6 loopback here (" + failure.message() + "); serving 127.0.0.1 only");
    port_ = chosen;
    const std::string suffix = ":" + std::to_string(port_);
    hosts_ = {"127.0.0.1" + suffix, "localhost" + suffix};
    if (haveV6) {
      hosts_.insert("[::1]" + suffix);
      acceptors_.push_back(std::move(v6));
    }
    // Browsers leave the default HTTP port out of the Host header, so the bare names have to be
    // accepted as well.
    if (port_ == 80) {
      hosts_.insert("127.0.0.1");
      hosts_.insert("localhost");
      if (haveV6) hosts_.insert("[::1]");
    }
    return true;
  }
  return false;
}

// The fields are set before any thread runs, as the threads read them without a lock. The runtime
// must stay alive until stop has returned.
void WebServer::start(Runtime& runtime, json::JsonArray plugins, std::function<void()> interrupted) {
  plugins_ = std::move(plugins);
  runtime_ = &runtime;
  {
    std::lock_guard lock(outlet->mutex);
    outlet->server = this;
  }
  if (options_.lockstep) inbound_.start(runtime);
  // The accepts have to be pending before the thread starts, as running an io_context without work
  // returns at once.
  for (auto& acceptor : acceptors_) accept(*acceptor);
  signals_.add(SIGINT);
  signals_.add(SIGTERM);
  // Waits once, so only the first signal is reported. The callback runs on the network thread and
  // must not call stop itself, which joins that thread.
  signals_.async_wait([interrupted = std::move(interrupted)](beast::error_code error, int) {
    if (!error && interrupted) interrupted();
  });
  thread_ = std::thread([this] { io_.run(); });
}

// Ends things from the outside in: first the sinks find no server, then the network thread ends,
// and only then the inbound queue, which that thread feeds. The active session is touched last,
// when no other thread can use it. Unsent lines are dropped, and calling this again is harmless.
void WebServer::stop() {
  {
    std::lock_guard lock(outlet->mutex);
    outlet->server = nullptr;
  }
  io_.stop();
  if (thread_.joinable()) thread_.join();
  inbound_.stop();
  active_.reset();
}

// Keeps one accept pending for each acceptor and starts the next even after an error. The captured
// reference holds because acceptors_ owns each acceptor through a pointer, so its address does not
// change.
void WebServer::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
    if (!error) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // answers are small and must not wait for more
      std::make_shared<HttpSession>(std::move(socket), *this)->read();
    }
    if (acceptor.is_open()) accept(acceptor);
  });
}

// The old page's listeners go before the new session becomes active. When the old socket later
// finishes closing, sessionEnded finds another session active and leaves the new page's listeners
// alone.
void WebServer::takeOver(const std::shared_ptr<SocketSession>& session) {
  if (active_ && active_ != session) {
    host::HostLog::info("web server: a new page took over the bridge");
    active_->close(kCloseReplaced, "The application was opened in another page.");
    pageLeft();
  }
  active_ = session;
}

// May come twice for one session, from its failed read and from its finished close, and also for
// pages that never became active. Only the first call for the active one has an effect; the
// pointer is merely compared.
void WebServer::sessionEnded(const SocketSession* session) {
  if (active_.get() != session) return;
  active_.reset();
  pageLeft();
}

// Messages are not kept for a page that connects later.
void WebServer::deliver(std::string line) {
  if (active_) {
    active_->send(std::move(line));
  } else {
    host::HostLog::debug("web server: no page is connected; dropped a message");
  }
}

// Tells the page through virtualClock whether it runs in lockstep. The plugins are those given to
// start.
JsonObject WebServer::welcome() const {
  return JsonObject{{"type", "hello"},
                    {"runtime", "Tideway"},
                    {"version", "0.1.0"},
                    {"virtualClock", options_.lockstep},
                    {"plugins", plugins_}};
}

void WebSink::send(std::string line) {
  // Held until the line is posted, so stop cannot clear the server between the check and the post.
  // The posted work may use the plain pointer because it runs only on the network thread, which
  // stop joins.
  std::lock_guard lock(outlet_->mutex);
  auto* server = outlet_->server;
  if (!server) return;
  asio::post(server->io(), [server, line = std::move(line)]() mutable { server->deliver(std::move(line)); });
}

// Resolves the folder and draws the token, so a missing folder or a lack of random bytes throws
// here.
WebServerTransport::WebServerTransport(Options options) : server_(std::make_unique<WebServer>(std::move(options))) {}

WebServerTransport::~WebServerTransport() { stop(); }

// Each call gives a new sink on the same outlet. Lines sent before start or after stop are
// dropped.
std::shared_ptr<MessageSink> WebServerTransport::sink() const { return std::make_shared<WebSink>(server_->outlet); }

bool WebServerTransport::listen(std::string& error) { return server_->listen(error); }

int WebServerTransport::port() const { return server_->port(); }

std::string WebServerTransport::pageURL() const { return server_->pageURL(); }

void WebServerTransport::start(Runtime& runtime, json::JsonArray plugins, std::function<void()> interrupted) {
  server_->start(runtime, std::move(plugins), std::move(interrupted));
}

void WebServerTransport::stop() { server_->stop(); }

}  // namespace tideway::runtime
