#include "HttpTestServer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace tideway::testing {

namespace {

// From the source tree, not __FILE__: a compiler cache may have compiled this file under a relative path.
std::string scriptPath() { return TIDEWAY_SOURCE_DIR "/tests/filesystem/download/http_test_server.py"; }

}  // namespace

HttpTestServer::HttpTestServer(const std::vector<std::string>& extraArguments) {
  int toServer[2];
  int fromServer[2];
  if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
  std::vector<std::string> arguments{"python3", scriptPath()};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toServer[0]);
  ::close(fromServer[1]);
  input_ = toServer[1];
  if (spawned != 0) {
    ::close(fromServer[0]);
    throw std::runtime_error("could not start python3");
  }
  std::string line;
  char c = 0;
  while (::read(fromServer[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(fromServer[0]);
  port_ = line.empty() ? 0 : std::stoi(line);
  if (port_ <= 0) throw std::runtime_error("the test HTTP server did not start");
}

HttpTestServer::~HttpTestServer() {
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tideway::testing
