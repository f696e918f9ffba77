// Whole processes timed side by side: a program runs with its standard input from a file and its
// standard output into a pipe that this program reads (as a client would) and discards; the figures are
// the wall time from start to exit, the child's peak resident memory and the bytes it wrote.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tideway::bench {

struct ProcessRun {
  double seconds = 0;
  long peakKiB = 0;  // the child's peak resident set
  std::uint64_t outputBytes = 0;
  int status = -1;
};

// Runs `argv` with standard input from `inputPath` (or /dev/null) and standard error to /dev/null.
// `onOutput` sees the output as it comes, in pieces; with an `outputPath` the output goes there instead.
inline ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& inputPath = "/dev/null",
                             const std::function<void(const char*, std::size_t)>& onOutput = {},
                             const std::string& outputPath = {}) {
  int out[2];
  if (outputPath.empty()) {
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    ::fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  } else {
    out[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    out[1] = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(inputPath.c_str(), O_RDONLY);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (in < 0 || devnull < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(devnull, 2);
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ProcessRun run;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(out[0], buffer.data(), buffer.size());
    if (got <= 0) break;
    run.outputBytes += static_cast<std::uint64_t>(got);
    if (onOutput) onOutput(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  rusage usage{};
  ::wait4(pid, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// The fastest of `rounds` runs (its peak memory is the highest seen).
inline ProcessRun bestOf(int rounds, const std::function<ProcessRun()>& run) {
  ProcessRun best;
  best.seconds = 1e9;
  long peak = 0;
  for (int i = 0; i < rounds; ++i) {
    ProcessRun next = run();
    peak = std::max(peak, next.peakKiB);
    if (next.seconds < best.seconds) best = next;
  }
  best.peakKiB = peak;
  return best;
}

// Counts whole lines in output pieces, and lines that hold `marker` near their start or end with it.
class LineCounter {
 public:
  explicit LineCounter(std::string marker = {}) : marker_(std::move(marker)) {}
  void operator()(const char* data, std::size_t size) {
    // A line at a time, not a byte: the counter must not slow the pipe it reads.
    for (std::size_t at = 0; at < size;) {
      const void* found = std::memchr(data + at, '\n', size - at);
      const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
      take(data + at, end - at);
      if (!found) break;
      ++lines;
      if (!marker_.empty() && (head_.find(marker_) != std::string::npos || tail_ == marker_)) ++marked;
      head_.clear();
      tail_.clear();
      at = end + 1;
    }
  }
  std::uint64_t lines = 0, marked = 0;

 private:
  void take(const char* part, std::size_t size) {
    if (marker_.empty()) return;
    if (head_.size() < 128) head_.append(part, std::min(size, 128 - head_.size()));
    tail_.append(part + size - std::min(size, marker_.size()), std::min(size, marker_.size()));
    if (tail_.size() > marker_.size()) tail_.erase(0, tail_.size() - marker_.size());
  }
  std::string marker_;
  std::string head_, tail_;  // the start of the current line, and its end as long as the marker
};

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline double mebibytes(long kib) { return kib / 1024.0; }

}  // namespace tideway::bench

namespace tideway::bench {

// A file of `size` bytes that look random enough for a coder (no runs, every byte value).
inline void writeDataFile(const std::string& path, std::uint64_t size) {
  std::vector<unsigned char> block(1 << 20);
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (std::uint64_t written = 0; written < size;) {
    for (auto& byte : block) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      byte = static_cast<unsigned char>(state >> 24);
    }
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
    if (::write(fd, block.data(), step) != static_cast<ssize_t>(step)) std::abort();
    written += step;
  }
  ::close(fd);
}

// The command line of a Tideway process on the stdio bridge in `container`, with no logs.
inline std::vector<std::string> stdioHost(const std::string& binary, const std::string& container) {
  return {binary, "run", "--stdio", "--container", container, "--log-level", "off"};
}

}  // namespace tideway::bench
