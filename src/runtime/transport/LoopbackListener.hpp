#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/transport/Beast.hpp"

namespace tideway::runtime::transport {

// The dev server's listening sockets: the port on 127.0.0.1 and, when this machine has it, on ::1, and
// the names a request's Host may give for them. Nothing else on the machine's network hears it. When
// the process runs out of file descriptors it turns away the connection that waited longest and stops
// accepting for a moment, instead of failing to accept as fast as it can.
// Network thread, once accepting.
class LoopbackListener {
 public:
  explicit LoopbackListener(asio::io_context& io) : io_(io) {}
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Binds `port` (0: any free one, the same on both addresses); on failure says why.
  bool listen(int port, std::string& error);
  int port() const { return port_; }
  // "127.0.0.1:PORT", "localhost:PORT", "[::1]:PORT" (and the bare names on port 80).
  bool isOwnHost(const std::string& host) const { return hosts_.count(host) > 0; }

  // Hands every connection that comes to `connected`, on the network thread.
  void accept(std::function<void(tcp::socket)> connected);

 private:
  bool bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, boost::system::error_code& error);
  void acceptNext(tcp::acceptor& acceptor);
  void accepted(tcp::socket socket);
  void outOfDescriptors(tcp::acceptor& acceptor, const beast::error_code& error);
  void turnAwayOne(tcp::acceptor& acceptor);

  asio::io_context& io_;
  int spare_ = -1;           // a descriptor kept free to take a connection just to close it
  bool exhausted_ = false;   // out of descriptors since the last connection accepted
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
  std::set<std::string> hosts_;
  int port_ = 0;
  std::function<void(tcp::socket)> connected_;
};

}  // namespace tideway::runtime::transport
