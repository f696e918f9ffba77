// The stdio bridge's writer against a pipe: while its reader does not read, senders never wait, every
// line waits in order and counts in the backlog, and a device's stream keeps its newest values (one
// warning counts the dropped ones); a line written in pieces takes its turn among the others.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/HostLog.hpp"
#include "runtime/transport/StdoutWriter.hpp"

namespace tideway::runtime::transport {
namespace {

using Mode = StdoutWriter::Mode;

// A small pipe, full before the writer starts: its reader "stopped reading" until lines() is called.
class StalledPipe {
 public:
  StalledPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    read_ = fds[0];
    write_ = fds[1];
    ::fcntl(write_, F_SETPIPE_SZ, 4096);
    const std::string filler(4096, '#');
    while (::write(write_, filler.data(), filler.size()) > 0) {
    }
    ::fcntl(write_, F_SETFL, 0);  // the writer's writes block
    ::fcntl(read_, F_SETFL, 0);
  }
  ~StalledPipe() { ::close(read_); }
  int writeEnd() const { return write_; }
  // The reader reads again: every line (the filler aside) until the write end closes.
  std::future<std::vector<std::string>> lines() {
    return std::async(std::launch::async, [fd = read_] {
      std::string text;
      char buffer[65536];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
      text.erase(0, text.find_first_not_of('#'));
      std::vector<std::string> out;
      for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        out.push_back(text.substr(at, end - at));
      }
      return out;
    });
  }

 private:
  int read_ = -1, write_ = -1;
};

class StdoutWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::HostLog::setSink([this](host::HostLog::Level, std::string_view text) {
      std::lock_guard lock(mutex_);
      warnings_.emplace_back(text);
    });
  }
  void TearDown() override { host::HostLog::setSink(nullptr); }
  std::vector<std::string> warnings() {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

  StalledPipe pipe_;
  std::shared_ptr<Backlog> backlog_ = std::make_shared<Backlog>(Backlog::Limits{1024, 8192});

 private:
  std::mutex mutex_;
  std::vector<std::string> warnings_;
};

// The number after `prefix` in `line`, or -1.
long numberAfter(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? std::stol(line.substr(prefix.size())) : -1;
}

TEST_F(StdoutWriterTest, AStalledReaderGetsEveryLineInOrderAndTheNewestValuesOfAStream) {
  const std::string padding(100, '.');
  std::future<std::vector<std::string>> read;
  {
    StdoutWriter writer(pipe_.writeEnd(), backlog_, 10, Mode::ownThread);
    for (int i = 0; i < 100; ++i) writer.send("line " + std::to_string(i) + padding);
    for (int i = 0; i < 500; ++i) writer.sendValue("value " + std::to_string(i) + padding, "Probe values");
    writer.send("line 100");
    EXPECT_TRUE(backlog_->full()) << "what waits counts in the backlog";
    read = pipe_.lines();
  }  // the writer writes what waits before it goes
  EXPECT_FALSE(backlog_->full()) << backlog_->waitingBytes();

  std::vector<long> lines, values;
  for (const auto& line : read.get()) {
    if (auto n = numberAfter(line, "line "); n >= 0) lines.push_back(n);
    if (auto n = numberAfter(line, "value "); n >= 0) values.push_back(n);
  }
  ASSERT_EQ(lines.size(), 101u);
  for (long i = 0; i <= 100; ++i) EXPECT_EQ(lines[i], i);
  ASSERT_GE(values.size(), 10u);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(values.back(), 499);
  EXPECT_EQ(values[values.size() - 10], 490);
  // A warning counts the values that did not wait (one for each time the writer found drops: one, unless
  // the writer thread was late to take its first lines).
  const auto logged = warnings();
  ASSERT_GE(logged.size(), 1u);
  std::size_t dropped = 0;
  for (const auto& warning : logged) {
    const std::string prefix = "stdio: dropped the ";
    const auto at = warning.find(prefix);
    ASSERT_NE(at, std::string::npos) << warning;
    EXPECT_NE(warning.find(" oldest values of Probe values while standard output was not read"), std::string::npos);
    dropped += std::stoul(warning.substr(at + prefix.size()));
  }
  EXPECT_EQ(dropped, 500 - values.size());
}

TEST_F(StdoutWriterTest, ALineInPiecesTakesItsTurnAndLockstepDropsNothing) {
  for (const Mode mode : {Mode::ownThread, Mode::bySender}) {
    StalledPipe pipe;
    std::future<std::vector<std::string>> read = pipe.lines();
    {
      StdoutWriter writer(pipe.writeEnd(), backlog_, 2, mode);
      writer.send("first");
      for (int i = 0; i < 5; ++i) writer.sendValue("value " + std::to_string(i), "Probe values");
      writer.sendInPieces([](const MessageSink::Piece& piece) {
        piece("in ");
        piece("pieces");
      });
      writer.send("last");
    }
    const auto lines = read.get();
    if (mode == Mode::bySender) {
      EXPECT_EQ(lines, (std::vector<std::string>{"first", "value 0", "value 1", "value 2", "value 3", "value 4",
                                                 "in pieces", "last"}));
    } else {
      ASSERT_GE(lines.size(), 5u);
      EXPECT_EQ(lines.front(), "first");
      EXPECT_EQ(lines[lines.size() - 2], "in pieces");
      EXPECT_EQ(lines.back(), "last");
    }
  }
}

TEST_F(StdoutWriterTest, ManySendersLinesArriveOnceEachInTheirOrderToAPipeAndToAFile) {
  // Senders write their lines themselves while nobody else writes (a pipe as far as it takes them, a
  // file whole), or leave them to the writer thread; several lines may come as one block.
  constexpr int kSenders = 4, kLines = 3000;
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "file" : "pipe");
    char path[] = "/tmp/tideway-writer-XXXXXX";
    int fds[2] = {-1, -1};
    std::future<std::string> read;
    if (toFile) {
      fds[1] = ::mkstemp(path);
      ASSERT_GE(fds[1], 0);
    } else {
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      read = std::async(std::launch::async, [fd = fds[0]] {
        std::string text;
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        return text;
      });
    }
    {
      StdoutWriter writer(fds[1], backlog_, 10, Mode::ownThread);
      std::vector<std::thread> senders;
      for (int sender = 0; sender < kSenders; ++sender) {
        senders.emplace_back([&writer, sender] {
          const std::string name = std::to_string(sender) + " ";
          for (int i = 0; i < kLines; i += 3) {
            if (i % 2 == 0) {
              writer.sendLines(name + std::to_string(i) + "\n" + name + std::to_string(i + 1) + "\n" + name +
                               std::to_string(i + 2) + "\n");
            } else {
              for (int k = i; k < i + 3; ++k) writer.send(name + std::to_string(k));
            }
          }
        });
      }
      for (auto& sender : senders) sender.join();
    }
    std::string text;
    if (toFile) {
      std::ifstream file(path);
      text.assign(std::istreambuf_iterator<char>(file), {});
      ::unlink(path);
    } else {
      text = read.get();
    }
    std::vector<int> next(kSenders, 0);
    std::istringstream lines(text);
    for (int sender, n; lines >> sender >> n;) {
      ASSERT_TRUE(sender >= 0 && sender < kSenders);
      ASSERT_EQ(n, next[sender]) << "sender " << sender;
      ++next[sender];
    }
    EXPECT_EQ(next, std::vector<int>(kSenders, kLines));
  }
}

}  // namespace
}  // namespace tideway::runtime::transport
