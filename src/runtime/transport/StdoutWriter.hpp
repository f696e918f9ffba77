#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/MessageSink.hpp"
#include "runtime/transport/Backlog.hpp"
#include "runtime/transport/WaitingLines.hpp"

namespace tideway::runtime::transport {

// Writes the protocol lines to a file descriptor (the stdio bridge's standard output), one writer at a
// time and in the order they were handed over, so that no sender waits for the reader. A sender that
// finds nothing waiting and nobody writing writes its line itself, as far as the reader's pipe takes it
// without waiting (an answer then needs no thread hand-off); otherwise its line waits for the writer
// thread, and lines handed over close together leave in one writev. While the reader does not read the
// lines wait, counted in the backlog. Large lines may wait only a few MiB in all, so a sender of many
// of them goes at the reader's pace; a line too large to hold whole is written straight out by its
// sender, in its turn. The values of a device's stream wait in a bounded queue of their own: when it is
// full the oldest is dropped, and one warning counts the drops once the reader reads again. Any thread
// may send.
//
// In lockstep every line is written by its sender before send returns, so that a quiescent system has
// written everything and no value is ever dropped: lockstep output is the same on every run.
class StdoutWriter : public MessageSink {
 public:
  enum class Mode { ownThread, bySender };
  StdoutWriter(int fd, std::shared_ptr<Backlog> backlog, std::size_t valuesPerStream, Mode mode);
  // Writes what waits, then closes the descriptor.
  ~StdoutWriter() override;
  StdoutWriter(const StdoutWriter&) = delete;
  StdoutWriter& operator=(const StdoutWriter&) = delete;

  void send(std::string line) override;
  void sendLines(std::string lines) override;
  void sendValue(std::string line, std::string_view stream) override;
  void sendInPieces(const std::function<void(const Piece& piece)>& writeLine) override;

 private:
  void queue(std::string lines, std::size_t stream);  // whole lines, each with its line feed
  void writeHere(std::unique_lock<std::mutex>& lock, std::string& line);
  void run();
  std::deque<WaitingLines::Line> takeBatch();
  void lingerForLines();
  void finishWriting(bool open);
  void warnOfDrops(std::vector<std::pair<std::string, std::uint64_t>> drops);
  bool writeAll(const std::deque<WaitingLines::Line>& batch);
  bool writeOut(const char* data, std::size_t size);
  ssize_t writeWithoutWaiting(const std::string& line);

  const int fd_;
  const bool noReaderToWaitFor_;
  const Mode mode_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;     // the writer thread: lines are waiting, or the end
  std::condition_variable drained_;  // a writer finished: for senders in pieces and of large lines
  WaitingLines waiting_;
  std::size_t largeWaiting_ = 0;  // bytes of large lines queued or in the writer's hand
  bool writing_ = false;    // someone writes to fd_ (the writer thread or a sender): nobody else may
  bool sleeping_ = false;   // the writer thread waits for lines
  int drainWaiters_ = 0;    // senders waiting on drained_
  bool writesHere_ = true;  // senders may write: the descriptor takes writes that do not wait
  bool stopping_ = false;
  std::atomic<bool> readerGone_{false};
  std::atomic<bool> linesWaiting_{false};  // a hint for the lingering writer thread

  std::mutex fdMutex_;  // lockstep: held while a sender writes to fd_
  std::thread thread_;
};

}  // namespace tideway::runtime::transport
