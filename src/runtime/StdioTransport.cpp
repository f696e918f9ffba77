/*
 * Reads lines from a descriptor on one thread and gives them to the runtime, while answers go out
 * through a sink that writes to the saved standard output. Blank lines are counted but not
 * delivered, and overlong ones become an error. When input ends, the last line is handled, work
 * settles and the finish callback runs.
 */
#include "runtime/StdioTransport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "host/HostLog.hpp"
#include "platform/dispatch/Activity.hpp"
#include "runtime/Runtime.hpp"

namespace tideway::runtime {

namespace {

constexpr std::size_t kMaxLineBytes = 512u << 20;

class FdWriter : public MessageSink {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  ~FdWriter() override { ::close(fd_); }

  void send(std::string line) override {
    line.push_back('\n');
    // Held for the whole line, since one line may take several writes and those of two threads
    // must not mix.
    std::lock_guard lock(mutex_);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // the reader went away; nothing more to do
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
};

// After a line the reader watches its input for a moment before it blocks: the next message of a
// conversation then needs no thread wake-up.
void waitBrieflyForInput(int fd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 0) == 0 && std::chrono::steady_clock::now() < until) {
  }
}

int takeProtocolFd() {
  // Text already buffered goes to the original output before fd 1 is redirected. The duplicate is
  // numbered 3 or higher and closes on exec, so child programs don't inherit it.
  std::fflush(stdout);
  const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return protocol;
}

}  // namespace

// With SIGPIPE ignored, writing to a closed pipe returns an error that send handles, instead of
// ending the process.
StdioTransport::StdioTransport(int inputFd) : inputFd_(inputFd) {
  ::signal(SIGPIPE, SIG_IGN);
  sink_ = std::make_shared<FdWriter>(takeProtocolFd());
}

StdioTransport::~StdioTransport() { join(); }

void StdioTransport::join() {
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

// The thread keeps a reference to `runtime`, which must therefore outlive it.
void StdioTransport::start(Runtime& runtime, bool lockstep, std::function<void()> finished) {
  reader_ = std::thread([this, &runtime, lockstep, finished = std::move(finished)] {
    std::string line;
    std::size_t lineNumber = 0;
    bool overlong = false;
    char chunk[1 << 16];
    auto handle = [&](std::string& text) {
      ++lineNumber;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (overlong) {
        runtime.sendError("Line too long", lineNumber);
        overlong = false;
      } else if (text.find_first_not_of(" \t") != std::string::npos) {
        runtime.receive(text, lineNumber);
        if (lockstep) platform::dispatch::Activity::settle();
      }
      text.clear();
    };
    for (;;) {
      waitBrieflyForInput(inputFd_);
      const ssize_t got = ::read(inputFd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      std::size_t start = 0;
      for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        if (chunk[i] != '\n') continue;
        if (!overlong) line.append(chunk + start, i - start);
        handle(line);
        start = i + 1;
      }
      // A line split across reads is kept here until its newline arrives.
      if (!overlong) line.append(chunk + start, static_cast<std::size_t>(got) - start);
      if (line.size() > kMaxLineBytes) {
        // The rest is discarded up to the next newline, where handle reports it once and resets
        // the flag.
        overlong = true;
        line.clear();
        line.shrink_to_fit();
      }
    }
    if (!line.empty() || overlong) handle(line);
    platform::dispatch::Activity::settle();
    if (finished) finished();
  });
}

}  // namespace tideway::runtime
