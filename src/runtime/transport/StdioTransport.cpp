#include "runtime/transport/StdioTransport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "json/JsonText.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/transport/StdoutWriter.hpp"

namespace tideway::runtime::transport {

namespace {

constexpr std::size_t kMaxLineBytes = BridgeSession::kMessageLimitBytes;

// After a line the reader watches its input for a moment before it blocks: the next message of a
// conversation then needs no thread wake-up.
void waitBrieflyForInput(int fd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 0) == 0 && std::chrono::steady_clock::now() < until) {
  }
}

// Reads lines into one growing buffer and hands them out in place, without another copy; every line is
// followed by at least kJsonPadding readable bytes, which lets the JSON reader skip its own copy too.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), data_(static_cast<char*>(std::malloc(kInitialCapacity))), capacity_(kInitialCapacity) {
    if (!data_) throw std::bad_alloc();
  }

  // Whether a whole line waits in the buffer: next() then returns without reading.
  bool hasLine() {
    const void* found = std::memchr(data_.get() + scanned_, '\n', end_ - scanned_);
    if (!found) return false;
    scanned_ = static_cast<const char*>(found) - data_.get();  // next() finds it at once
    return true;
  }

  // The next line without its line feed (and carriage return); nothing at the end of input. A line over
  // the limit is skipped and reported as an empty line with `overlong` set.
  std::optional<std::string_view> next(bool& overlong) {
    overlong = false;
    for (;;) {
      if (const void* found = std::memchr(data_.get() + scanned_, '\n', end_ - scanned_)) {
        const std::size_t at = static_cast<const char*>(found) - data_.get();
        std::string_view line(data_.get() + begin_, at - begin_);
        begin_ = scanned_ = at + 1;
        if (skipping_) {
          skipping_ = false;
          overlong = true;
          return std::string_view();
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
      }
      scanned_ = end_;
      if (end_ - begin_ > kMaxLineBytes) {
        skipping_ = true;
        begin_ = scanned_ = end_ = 0;
      }
      if (atEnd_) {
        if (begin_ == end_ && !skipping_) return std::nullopt;
        std::string_view last(data_.get() + begin_, end_ - begin_);
        begin_ = scanned_ = end_;
        if (skipping_) {
          skipping_ = false;
          overlong = true;
          return std::string_view();
        }
        return last;
      }
      fill();
    }
  }

 private:
  static constexpr std::size_t kInitialCapacity = 1 << 17;
  static constexpr std::size_t kReadSize = 1 << 16;

  void fill() {
    if (begin_ > 0) {  // keep the unfinished line at the front
      std::memmove(data_.get(), data_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      scanned_ -= begin_;
      begin_ = 0;
    }
    if (capacity_ - end_ < kReadSize + json::kJsonPadding) {
      // realloc moves a large buffer's pages rather than copying them into fresh ones.
      const std::size_t grown = std::max(capacity_ * 2, end_ + kReadSize + json::kJsonPadding);
      char* bigger = static_cast<char*>(std::realloc(data_.get(), grown));
      if (!bigger) throw std::bad_alloc();
      data_.release();
      data_.reset(bigger);
      capacity_ = grown;
    }
    waitBrieflyForInput(fd_);
    for (;;) {
      const ssize_t got = ::read(fd_, data_.get() + end_, capacity_ - end_ - json::kJsonPadding);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        atEnd_ = true;
      } else {
        end_ += static_cast<std::size_t>(got);
      }
      return;
    }
  }

  struct Free {
    void operator()(char* data) const { std::free(data); }
  };
  int fd_;
  std::unique_ptr<char, Free> data_;
  std::size_t capacity_;
  std::size_t begin_ = 0, scanned_ = 0, end_ = 0;
  bool atEnd_ = false;
  bool skipping_ = false;
};

// Bigger pipe buffers mean fewer wake-ups for a line of many megabytes; best effort.
void widenPipe(int fd) { ::fcntl(fd, F_SETPIPE_SZ, 1 << 20); }

int takeProtocolFd() {
  std::fflush(stdout);
  const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return protocol;
}

}  // namespace

StdioTransport::StdioTransport(bool lockstep, const RuntimeConfig::Bridge& limits, int inputFd)
    : lockstep_(lockstep),
      inputFd_(inputFd),
      backlog_(std::make_shared<Backlog>(Backlog::Limits{limits.waitingCalls, limits.unwrittenBytes})) {
  ::signal(SIGPIPE, SIG_IGN);
  const int protocolFd = takeProtocolFd();
  widenPipe(inputFd_);
  widenPipe(protocolFd);
  sink_ = std::make_shared<StdoutWriter>(protocolFd, backlog_, limits.valuesPerStream,
                                         lockstep ? StdoutWriter::Mode::bySender : StdoutWriter::Mode::ownThread);
}

StdioTransport::~StdioTransport() { stop(); }

void StdioTransport::stop() {
  stopping_ = true;
  backlog_->wake();
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

void StdioTransport::start(Runtime& runtime, json::JsonArray plugins) {
  runtime.setBacklog(backlog_);
  session_.emplace(runtime, std::move(plugins), lockstep_);
  reader_ = std::thread([this] { read(); });
}

void StdioTransport::read() {
  LineReader reader(inputFd_);
  std::size_t lineNumber = 0;
  bool overlong = false;
  for (;;) {
    // The calls taken so far go to their plugins before the reader waits for input or for room.
    if (!reader.hasLine() || backlog_->full()) session_->startCalls();
    backlog_->waitForRoom([this] { return stopping_.load(); });
    auto line = reader.next(overlong);
    if (!line) break;
    ++lineNumber;
    if (overlong) {
      session_->refuse("Line too long", lineNumber);
    } else if (line->find_first_not_of(" \t") != std::string_view::npos) {
      session_->receive(*line, lineNumber, json::kJsonPadding, true);
    }
  }
  session_->inputEnded();
}

}  // namespace tideway::runtime::transport
