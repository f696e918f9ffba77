#include "runtime/transport/StdoutWriter.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "host/HostLog.hpp"

namespace tideway::runtime::transport {

namespace {

// After a batch the writer looks for the next lines for a moment before it sleeps: an answer that
// follows closely then needs no thread wake-up.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(200);
constexpr int kMostPartsPerWrite = std::min(IOV_MAX, 1024);
// Large lines (file content, chunks of it) may wait only a few MiB in all: a sender of many of them
// (a chunked read) then goes at the reader's pace, a few chunks ahead of the writer.
constexpr std::size_t kLargeLine = 64 << 10;
constexpr std::size_t kLargeLinesWaiting = 4 << 20;

}  // namespace

StdoutWriter::StdoutWriter(int fd, std::shared_ptr<Backlog> backlog, std::size_t valuesPerStream, Mode mode)
    : fd_(fd), mode_(mode), waiting_(std::move(backlog), valuesPerStream) {
  if (mode_ == Mode::ownThread) thread_ = std::thread([this] { run(); });
}

StdoutWriter::~StdoutWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  warnOfDrops();
  ::close(fd_);
}

void StdoutWriter::send(std::string line) {
  if (mode_ == Mode::bySender) {
    line.push_back('\n');
    std::lock_guard fd(fdMutex_);
    if (!readerGone_ && !writeOut(line.data(), line.size())) readerGone_ = true;
    return;
  }
  queue(std::move(line), WaitingLines::kNoStream);
}

void StdoutWriter::sendValue(std::string line, std::string_view stream) {
  if (mode_ == Mode::bySender) return send(std::move(line));
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = waiting_.stream(stream);
  }
  queue(std::move(line), index);
}

void StdoutWriter::queue(std::string line, std::size_t stream) {
  line.push_back('\n');
  bool wake;
  {
    std::unique_lock lock(mutex_);
    if (readerGone_) return;
    const bool large = line.size() >= kLargeLine;
    if (large) largeWaiting_ += line.size();
    waiting_.push(std::move(line), stream);
    waitingLines_.store(waiting_.size(), std::memory_order_release);
    wake = sleeping_;
    if (large) {
      if (wake) wake_.notify_one();
      wake = false;
      drained_.wait(lock, [&] { return largeWaiting_ <= kLargeLinesWaiting || readerGone_; });
    }
  }
  if (wake) wake_.notify_one();
}

void StdoutWriter::run() {
  for (;;) {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
    while (waitingLines_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    std::deque<WaitingLines::Line> batch = takeBatch();
    if (batch.empty()) return;  // stopping, and everything is written
    bool open;
    {
      std::lock_guard fd(fdMutex_);
      open = writeAll(batch);
    }
    std::lock_guard lock(mutex_);
    writing_ = false;
    if (!open) readerGone_ = true;
    for (const auto& line : batch) {
      if (line.text.size() >= kLargeLine) largeWaiting_ -= line.text.size();
    }
    drained_.notify_all();
  }
}

std::deque<WaitingLines::Line> StdoutWriter::takeBatch() {
  std::unique_lock lock(mutex_);
  sleeping_ = true;
  wake_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
  sleeping_ = false;
  std::deque<WaitingLines::Line> batch = waiting_.takeAll();
  waitingLines_.store(0, std::memory_order_release);
  writing_ = !batch.empty();
  lock.unlock();
  warnOfDrops();
  return batch;
}

void StdoutWriter::warnOfDrops() {
  std::vector<std::pair<std::string, std::uint64_t>> drops;
  {
    std::lock_guard lock(mutex_);
    drops = waiting_.takeDrops();
  }
  for (const auto& [name, count] : drops) {
    host::HostLog::warning("stdio: dropped the " + std::to_string(count) + " oldest values of " + name +
                           " while standard output was not read");
  }
}

// Writes the batch in as few writev calls as it takes; false once the reader is gone.
bool StdoutWriter::writeAll(const std::deque<WaitingLines::Line>& batch) {
  const std::size_t cost = WaitingLines::costOf(batch);
  bool open = true;
  std::vector<iovec> parts;
  parts.reserve(std::min<std::size_t>(batch.size(), kMostPartsPerWrite));
  for (std::size_t next = 0; open && next < batch.size();) {
    parts.clear();
    for (; next < batch.size() && parts.size() < static_cast<std::size_t>(kMostPartsPerWrite); ++next) {
      parts.push_back({const_cast<char*>(batch[next].text.data()), batch[next].text.size()});
    }
    std::size_t first = 0;
    while (open && first < parts.size()) {
      const ssize_t written = ::writev(fd_, parts.data() + first, static_cast<int>(parts.size() - first));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        open = false;
        break;
      }
      for (auto done = static_cast<std::size_t>(written); done > 0;) {
        const std::size_t step = std::min(done, parts[first].iov_len);
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + step;
        parts[first].iov_len -= step;
        done -= step;
        if (parts[first].iov_len == 0) ++first;
      }
    }
  }
  waiting_.written(cost);  // only the backlog's atomic counts: no lock
  return open;
}

bool StdoutWriter::writeOut(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void StdoutWriter::sendInPieces(const std::function<void(const Piece& piece)>& writeLine) {
  std::unique_lock lock(mutex_);
  // Lines handed over before this one leave first; those handed over meanwhile wait for it.
  drained_.wait(lock, [&] { return (waiting_.empty() && !writing_) || readerGone_; });
  std::lock_guard fd(fdMutex_);
  bool open = !readerGone_;
  lock.unlock();
  writeLine([&](std::string_view piece) {
    open = open && writeOut(piece.data(), piece.size());
    return open;
  });
  open = open && writeOut("\n", 1);
  if (!open) {
    std::lock_guard gone(mutex_);
    readerGone_ = true;
    drained_.notify_all();
  }
}

}  // namespace tideway::runtime::transport
