#include "runtime/transport/LoopbackListener.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/HostLog.hpp"

namespace tideway::runtime::transport {

namespace {

// How long accepting stops when the process is out of descriptors; the pages' requests wait that long.
constexpr auto kOutOfDescriptorsPause = std::chrono::milliseconds(100);

bool isOutOfDescriptors(const beast::error_code& error) {
  return error == asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system;
}

int openSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

LoopbackListener::~LoopbackListener() {
  if (spare_ >= 0) ::close(spare_);
}

bool LoopbackListener::bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, boost::system::error_code& error) {
  acceptor.open(endpoint.protocol(), error);
  if (error) return false;
  acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(true), error);
  acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) acceptor.close();
  return !error;
}

bool LoopbackListener::listen(int port, std::string& error) {
  // With any free port, the IPv6 one must match the IPv4 one the system chose; a few tries settle that.
  const int attempts = port == 0 ? 8 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    acceptors_.clear();
    boost::system::error_code failure;
    auto v4 = std::make_unique<tcp::acceptor>(io_);
    if (!bind(*v4, {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)}, failure)) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + failure.message();
      if (failure == asio::error::address_in_use) error += " (another program has it; try --port 0 for any free port)";
      return false;
    }
    const auto chosen = v4->local_endpoint().port();
    acceptors_.push_back(std::move(v4));
    auto v6 = std::make_unique<tcp::acceptor>(io_);
    bool haveV6 = bind(*v6, {asio::ip::address_v6::loopback(), chosen}, failure);
    if (!haveV6 && failure == asio::error::address_in_use) {
      if (attempt + 1 < attempts) continue;
      error = "cannot listen on [::1]:" + std::to_string(chosen) + ": " + failure.message() +
              " (another program has it; try --port 0 for any free port)";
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
    if (port_ == 80) {
      hosts_.insert("127.0.0.1");
      hosts_.insert("localhost");
      if (haveV6) hosts_.insert("[::1]");
    }
    return true;
  }
  return false;
}

void LoopbackListener::accept(std::function<void(tcp::socket)> connected) {
  connected_ = std::move(connected);
  if (spare_ < 0) spare_ = openSpare();
  for (auto& acceptor : acceptors_) acceptNext(*acceptor);
}

void LoopbackListener::acceptNext(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
    if (isOutOfDescriptors(error) && acceptor.is_open()) {
      outOfDescriptors(acceptor, error);
      return;
    }
    if (!error) accepted(std::move(socket));
    if (acceptor.is_open()) acceptNext(acceptor);
  });
}

void LoopbackListener::accepted(tcp::socket socket) {
  if (exhausted_) {
    exhausted_ = false;
    host::HostLog::info("web server: accepting connections again");
  }
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // answers are small and must not wait for more
  connected_(std::move(socket));
}

// Accepting again at once would fail again at once, for as long as the connections that hold the
// descriptors stay: the listener turns one waiting connection away, says so once, and pauses.
void LoopbackListener::outOfDescriptors(tcp::acceptor& acceptor, const beast::error_code& error) {
  if (!exhausted_) {
    exhausted_ = true;
    host::HostLog::warning("web server: out of file descriptors (" + error.message() +
                           "); turning connections away and pausing accepts until some are free");
  }
  turnAwayOne(acceptor);
  auto pause = std::make_shared<asio::steady_timer>(io_, kOutOfDescriptorsPause);
  pause->async_wait([this, &acceptor, pause](beast::error_code error) {
    if (!error && acceptor.is_open()) acceptNext(acceptor);
  });
}

// The spare descriptor makes room to take the connection that waited longest and close it, so that its
// page hears at once rather than after its own time-out.
void LoopbackListener::turnAwayOne(tcp::acceptor& acceptor) {
  if (spare_ < 0) {
    spare_ = openSpare();
    return;
  }
  ::close(spare_);
  beast::error_code ignored;
  acceptor.non_blocking(true, ignored);  // only what is already waiting
  tcp::socket turnedAway = acceptor.accept(ignored);
  turnedAway.close(ignored);
  spare_ = openSpare();
}

}  // namespace tideway::runtime::transport
