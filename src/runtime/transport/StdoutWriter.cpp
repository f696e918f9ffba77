#include "runtime/transport/StdoutWriter.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "host/HostLog.hpp"

namespace tideway::runtime::transport {

namespace {

constexpr int kMostPartsPerWrite = std::min(IOV_MAX, 1024);
// Large lines (file content, chunks of it) may wait only a few MiB in all: a sender of many of them
// (a chunked read) then goes at the reader's pace, a few chunks ahead of the writer.
constexpr std::size_t kLargeLine = 64 << 10;
constexpr std::size_t kLargeLinesWaiting = 4 << 20;

constexpr auto kLinger = std::chrono::microseconds(20);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A regular file, or a device that is not a terminal (/dev/null): writing to it never waits for a reader.
bool hasNoReader(int fd) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return false;
  return S_ISREG(facts.st_mode) || (S_ISCHR(facts.st_mode) && !::isatty(fd));
}

constexpr ssize_t kReaderGone = -1;
constexpr ssize_t kCannotWriteHere = -2;

}  // namespace

StdoutWriter::StdoutWriter(int fd, std::shared_ptr<Backlog> backlog, std::size_t valuesPerStream, Mode mode)
    : fd_(fd), noReaderToWaitFor_(hasNoReader(fd)), mode_(mode), waiting_(std::move(backlog), valuesPerStream) {
  if (mode_ == Mode::ownThread) thread_ = std::thread([this] { run(); });
}

StdoutWriter::~StdoutWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::vector<std::pair<std::string, std::uint64_t>> drops;
  {
    std::lock_guard lock(mutex_);
    drops = waiting_.takeDrops();
  }
  warnOfDrops(std::move(drops));
  ::close(fd_);
}

void StdoutWriter::send(std::string line) {
  line.push_back('\n');
  sendLines(std::move(line));
}

void StdoutWriter::sendLines(std::string lines) {
  if (mode_ == Mode::bySender) {
    std::lock_guard fd(fdMutex_);
    if (!readerGone_ && !writeOut(lines.data(), lines.size())) readerGone_ = true;
    return;
  }
  queue(std::move(lines), WaitingLines::kNoStream);
}

void StdoutWriter::sendValue(std::string line, std::string_view stream) {
  if (mode_ == Mode::bySender) return send(std::move(line));
  line.push_back('\n');
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = waiting_.stream(stream);
  }
  queue(std::move(line), index);
}

void StdoutWriter::queue(std::string line, std::size_t stream) {
  std::unique_lock lock(mutex_);
  if (readerGone_) return;
  const bool large = line.size() >= kLargeLine;
  if (!large && stream == WaitingLines::kNoStream) {
    if (!writing_ && waiting_.empty() && writesHere_) {
      writeHere(lock, line);
      return;
    }
    waiting_.pushShort(line);
  } else {
    if (large) largeWaiting_ += line.size();
    waiting_.push(std::move(line), stream);
  }
  linesWaiting_.store(true, std::memory_order_relaxed);
  const bool wake = sleeping_ && !writing_;
  if (large) {
    if (wake) wake_.notify_one();
    ++drainWaiters_;
    drained_.wait(lock, [&] { return largeWaiting_ <= kLargeLinesWaiting || readerGone_; });
    --drainWaiters_;
    return;
  }
  lock.unlock();
  if (wake) wake_.notify_one();
}

// Writes a line on its sender's thread, as far as the reader takes it without waiting; the rest waits,
// before anything handed over meanwhile, for the writer thread.
void StdoutWriter::writeHere(std::unique_lock<std::mutex>& lock, std::string& line) {
  writing_ = true;
  lock.unlock();
  const ssize_t written = writeWithoutWaiting(line);
  lock.lock();
  if (written == kReaderGone) {
    readerGone_ = true;
  } else if (static_cast<std::size_t>(std::max<ssize_t>(written, 0)) < line.size()) {
    if (written == kCannotWriteHere) writesHere_ = false;
    waiting_.pushFront(written > 0 ? line.substr(static_cast<std::size_t>(written)) : std::move(line));
    linesWaiting_.store(true, std::memory_order_relaxed);
  }
  finishWriting(written != kReaderGone);
}

// Lock held: hands the right to write back, and wakes whoever waits for it.
void StdoutWriter::finishWriting(bool open) {
  writing_ = false;
  if (!open) readerGone_ = true;
  if (sleeping_ && (!waiting_.empty() || stopping_)) wake_.notify_one();
  if (drainWaiters_ > 0) drained_.notify_all();
}

void StdoutWriter::run() {
  for (;;) {
    std::deque<WaitingLines::Line> batch = takeBatch();
    if (batch.empty()) return;  // stopping, and everything is written
    const bool open = writeAll(batch);
    std::lock_guard lock(mutex_);
    for (const auto& line : batch) {
      if (!line.shared && line.text.size() >= kLargeLine) largeWaiting_ -= line.text.size();
    }
    waiting_.recycle(batch);
    finishWriting(open);
  }
}

std::deque<WaitingLines::Line> StdoutWriter::takeBatch() {
  lingerForLines();
  std::deque<WaitingLines::Line> batch;
  std::vector<std::pair<std::string, std::uint64_t>> drops;
  {
    std::unique_lock lock(mutex_);
    sleeping_ = true;
    wake_.wait(lock, [&] { return !writing_ && (!waiting_.empty() || stopping_); });
    sleeping_ = false;
    batch = waiting_.takeAll();
    linesWaiting_.store(false, std::memory_order_relaxed);
    writing_ = !batch.empty();
    drops = waiting_.takeDrops();
  }
  warnOfDrops(std::move(drops));
  return batch;
}

// While its senders answer a burst of calls the writer finds their next lines within microseconds: it
// looks for them a moment before it sleeps, without giving up its core, which spares a sender the cost
// of waking it (a system call, and on a virtual machine an interrupt to another core) every few lines.
void StdoutWriter::lingerForLines() {
  const auto until = std::chrono::steady_clock::now() + kLinger;
  for (int turn = 0; !linesWaiting_.load(std::memory_order_relaxed); ++turn) {
    pause();
    if (turn % 64 == 63 && std::chrono::steady_clock::now() >= until) return;
  }
}

void StdoutWriter::warnOfDrops(std::vector<std::pair<std::string, std::uint64_t>> drops) {
  for (const auto& [name, count] : drops) {
    host::HostLog::warning("stdio: dropped the " + std::to_string(count) + " oldest values of " + name +
                           " while standard output was not read");
  }
}

// Writes the batch in as few writev calls as it takes; false once the reader is gone.
bool StdoutWriter::writeAll(const std::deque<WaitingLines::Line>& batch) {
  const std::size_t cost = WaitingLines::costOf(batch);
  bool open = !readerGone_;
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

// What the descriptor takes of `line` at once (0 when its reader's pipe is full); kCannotWriteHere when
// it cannot tell without waiting (a terminal, a socket), kReaderGone when the reader is gone. A file or
// a device other than a terminal has no reader to wait for: it takes the whole line.
ssize_t StdoutWriter::writeWithoutWaiting(const std::string& line) {
  if (noReaderToWaitFor_) return writeOut(line.data(), line.size()) ? static_cast<ssize_t>(line.size()) : kReaderGone;
  iovec part{const_cast<char*>(line.data()), line.size()};
  for (;;) {
    const ssize_t written = ::pwritev2(fd_, &part, 1, -1, RWF_NOWAIT);
    if (written >= 0) return written;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == ESPIPE) return kCannotWriteHere;
    return kReaderGone;
  }
}

void StdoutWriter::sendInPieces(const std::function<void(const Piece& piece)>& writeLine) {
  const auto write = [&](bool open) {
    writeLine([&](std::string_view piece) {
      open = open && writeOut(piece.data(), piece.size());
      return open;
    });
    return open && writeOut("\n", 1);
  };
  if (mode_ == Mode::bySender) {
    std::lock_guard fd(fdMutex_);
    if (!write(!readerGone_)) readerGone_ = true;
    return;
  }
  std::unique_lock lock(mutex_);
  // Lines handed over before this one leave first; those handed over meanwhile wait for it.
  ++drainWaiters_;
  drained_.wait(lock, [&] { return (waiting_.empty() && !writing_) || readerGone_; });
  --drainWaiters_;
  const bool open = !readerGone_;
  writing_ = true;
  lock.unlock();
  const bool stillOpen = write(open);
  lock.lock();
  finishWriting(stillOpen);
}

}  // namespace tideway::runtime::transport
