// The dev server (`tideway serve`) as a separate process, under loads a careless client or a busy machine
// brings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// `tideway serve` on any free port, with at most `openFiles` descriptors; its output and logs on pipes.
class ServeProcess {
 public:
  ServeProcess(const std::string& appDirectory, const std::string& container, rlim_t openFiles) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::vector<std::string> argv{TIDEWAY_BINARY, "serve", appDirectory, "--port", "0", "--container", container};
    std::vector<char*> raw;
    for (const auto& argument : argv) raw.push_back(const_cast<char*>(argument.c_str()));
    raw.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const rlimit limit{openFiles, openFiles};
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    output_ = out[0];
    errors_ = err[0];
    ::fcntl(errors_, F_SETFL, O_NONBLOCK);
    // "Tideway serves APP at http://127.0.0.1:PORT/#tideway-token=..."
    const auto line = testing::readFirstLine(output_, Clock::now() + std::chrono::seconds(20));
    if (line) {
      const auto at = line->find("127.0.0.1:");
      if (at != std::string::npos) port_ = std::atoi(line->c_str() + at + 10);
    }
  }
  ~ServeProcess() {
    testing::stopChild(pid_);
    ::close(output_);
    ::close(errors_);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  int port() const { return port_; }
  // Processor time the server has used, user and system.
  milliseconds cpuTime() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
      if (index >= 14) ticks += std::stol(field);  // utime, stime
    }
    return milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
  }
  // What the server logged so far.
  const std::string& logs() {
    char chunk[4096];
    for (ssize_t got; (got = ::read(errors_, chunk, sizeof chunk)) > 0;) logs_.append(chunk, static_cast<std::size_t>(got));
    return logs_;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int port_ = 0;
  std::string logs_;
};

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The answer to a GET of `/`, or nothing when the connection ends without one before the deadline.
std::optional<std::string> get(int port, Clock::time_point deadline) {
  const int fd = connectTo(port);
  if (fd < 0) return std::nullopt;
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char chunk[4096];
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      answer.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (answer.empty()) return std::nullopt;
  return answer;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::makeTemporaryDirectory("tideway-serve");
    fs::create_directories(root_ + "/app");
    std::ofstream(root_ + "/app/index.html") << "<p>here</p>";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Out of descriptors, the server stops accepting for a while instead of trying again at once; it turns
// away the connection that waited longest, says so once, and serves again when descriptors are free.
TEST_F(DevServerTest, OutOfDescriptorsTheServerBacksOffAndServesAgainAfterwards) {
  if (kSanitized) {
    // The sanitizers' runtime opens a pipe to check memory it reads (the vptr checks); in a process out
    // of descriptors that fails, and it reports sound objects as broken.
    GTEST_SKIP() << "needs a build without sanitizers: their runtime needs descriptors of its own";
  }
  ServeProcess server(root_ + "/app", root_ + "/container", 48);
  ASSERT_GT(server.port(), 0) << server.logs();
  ASSERT_TRUE(get(server.port(), Clock::now() + std::chrono::seconds(10))) << server.logs();

  std::vector<int> flood;
  for (int i = 0; i < 120; ++i) {
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    flood.push_back(fd);
  }
  // The server has run out: the connections it cannot take are turned away one by one.
  const auto start = Clock::now();
  const auto cpuBefore = server.cpuTime();
  std::vector<bool> ended(flood.size(), false);
  std::size_t turnedAway = 0;
  while (turnedAway < 4 && Clock::now() < start + std::chrono::seconds(5)) {
    std::vector<pollfd> watched;
    for (const int fd : flood) watched.push_back({fd, POLLIN, 0});
    ::poll(watched.data(), watched.size(), 100);
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (!ended[i] && (watched[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ended[i] = true;
        ++turnedAway;
      }
    }
  }
  const auto window = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  const auto cpu = server.cpuTime() - cpuBefore;
  EXPECT_GE(turnedAway, 4u) << server.logs();
  EXPECT_LT(cpu.count() * 4, window.count()) << "the server used " << cpu.count() << " ms of " << window.count();
  EXPECT_EQ(count(server.logs(), "out of file descriptors"), 1u) << server.logs();

  for (const int fd : flood) ::close(fd);
  std::optional<std::string> answer;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!answer && Clock::now() < deadline) answer = get(server.port(), deadline);
  ASSERT_TRUE(answer) << server.logs();
  EXPECT_EQ(answer->rfind("HTTP/1.1 200", 0), 0u) << *answer;
  EXPECT_NE(answer->find("<p>here</p>"), std::string::npos) << *answer;
}

}  // namespace
}  // namespace tideway
