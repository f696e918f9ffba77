// Round trips and pipelined throughput of a no-op call through the stdio bridge, measured side by side
// with the same client talking to `cat` (a bare pipe round trip).
//
//   build/bench_bridge [round-trips] [pipelined-calls]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid;
  int in;   // we write
  int out;  // we read
  std::string buffer;

  static Child start(std::vector<std::string> argv) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execvp(raw[0], raw.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    return Child{pid, toChild[1], fromChild[0], {}};
  }

  void write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(in, text.data() + done, text.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }

  bool readLine() {
    for (;;) {
      const auto newline = buffer.find('\n');
      if (newline != std::string::npos) {
        buffer.erase(0, newline + 1);
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::read(out, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void stop() {
    close(in);
    while (readLine()) {
    }
    close(out);
    int status;
    waitpid(pid, &status, 0);
  }
};

const std::string kCall = R"({"type":"call","id":"1","plugin":"Probe","method":"noop","options":{}})"
                          "\n";

double medianMicros(Child& child, int rounds) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds + 200; ++i) {
    const auto start = Clock::now();
    child.write(kCall);
    if (!child.readLine()) std::abort();
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (i >= 200) samples.push_back(micros);  // the first 200 warm up
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double callsPerSecond(Child& child, int calls) {
  std::string batch;
  for (int i = 0; i < calls; ++i) {
    batch += R"({"type":"call","id":")" + std::to_string(i) + R"(","plugin":"Probe","method":"noop","options":{}})"
             "\n";
  }
  const auto start = Clock::now();
  std::thread writer([&] { child.write(batch); });
  for (int i = 0; i < calls; ++i) {
    if (!child.readLine()) std::abort();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  return calls / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 100000;
  char dir[] = "/tmp/tideway-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::vector<std::string> tideway{TIDEWAY_TESTHOST, "run", "--stdio", "--container", dir, "--log-level", "off"};

  Child cat = Child::start({"cat"});
  Child host = Child::start(tideway);
  // Interleave the two so that both see the same machine.
  double catMedian = 0, hostMedian = 0;
  for (int pass = 0; pass < 3; ++pass) {
    catMedian += medianMicros(cat, rounds / 3) / 3;
    hostMedian += medianMicros(host, rounds / 3) / 3;
  }
  cat.stop();
  host.stop();

  Child pipelined = Child::start(tideway);
  const double throughput = callsPerSecond(pipelined, calls);
  pipelined.stop();

  std::printf("round trip, median: cat %.1f us, tideway %.1f us, ratio %.2f (target <= 1.5)\n", catMedian, hostMedian,
              hostMedian / catMedian);
  std::printf("pipelined: %d calls, %.0f calls/s (target >= 100000)\n", calls, throughput);
  std::string cleanup = std::string("rm -rf ") + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
