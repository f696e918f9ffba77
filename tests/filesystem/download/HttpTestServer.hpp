#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tideway::testing {

// The test HTTP server (http_test_server.py beside this file) on 127.0.0.1, for as long as this lives.
// It stops when its standard input closes, so it never outlives the test process.
class HttpTestServer {
 public:
  explicit HttpTestServer(const std::vector<std::string>& extraArguments = {});
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

}  // namespace tideway::testing
