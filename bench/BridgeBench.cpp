// Round trips and pipelined throughput of a no-op call through the stdio bridge. Round trips stand beside
// the same client talking to `cat` (a bare pipe round trip); a million pipelined calls from a file to
// /dev/null (the whole process: throughput and peak memory) stand beside a single-threaded JSON echo
// doing the same (this program, started with --echo). Exits non-zero when a target is missed.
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

#include <simdjson.h>

#include "WholeProcess.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Measures latency first, then throughput. For latency, Child runs a program with pipes on its
// standard input and output, and medianMicros sends it one call line at a time and waits for one
// line back, alternating between cat and Tideway. Both are stopped before the throughput part,
// which writes the calls to a file and runs this program's --echo role and Tideway on it as whole
// processes. The exit code needs both targets and clean exits from the throughput runs.
struct Child {
  pid_t pid;
  int in;   // we write
  int out;  // we read
  std::string buffer;

  static Child start(std::vector<std::string> argv) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps a later child from inheriting these ends. If Tideway held the write end
    // of cat's input, cat would never see end of file and stop() would hang.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
      // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0, 1 and 2
      // survive the exec.
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execvp(raw[0], raw.data());
      // Reached when the program could not be started. _exit skips the exit handlers and buffered
      // output copied from the parent.
      _exit(127);
    }
    close(toChild[0]);
    // While the parent held this write end, reading would not reach end of file after the child
    // exits.
    close(fromChild[1]);
    return Child{pid, toChild[1], fromChild[0], {}};
  }

  // A pipe may take less than was offered, so the rest is sent in further writes. A child that has
  // gone makes the write fail and ends the benchmark.
  void write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(in, text.data() + done, text.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }

  // Consumes one line without returning it and keeps what follows: "a\nb" leaves "b". False means
  // end of file or an error before a newline came.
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

  // The order matters: closing the input lets the child finish, draining its output keeps it from
  // blocking on a full pipe, and then it can be waited for.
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

// Lines are not matched to calls, so the child must answer with exactly one line per call. At
// least one round is needed for there to be a middle sample.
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
  // With an even count this is the upper of the two middle samples: of 1666 it takes index 833.
  return samples[samples.size() / 2];
}

// The baseline of the pipelined calls: reads call lines, parses each and answers it with a result line,
// all on one thread, writing in large blocks.
int echo() {
  simdjson::dom::parser parser;
  std::string input, output;
  std::vector<char> block(1 << 20);
  std::size_t begin = 0;
  for (;;) {
    const ssize_t got = ::read(0, block.data(), block.size());
    if (got <= 0) break;
    // Handled lines are removed once per block instead of one by one, which would move the rest of
    // the text each time. An unfinished last line stays for the next block to complete.
    input.erase(0, begin);
    begin = 0;
    input.append(block.data(), static_cast<std::size_t>(got));
    for (std::size_t end; (end = input.find('\n', begin)) != std::string::npos; begin = end + 1) {
      simdjson::dom::element call;
      std::string_view id;
      // A non-zero error code from either step ends the echo. The id points into the parser's
      // document, which the next parse replaces, so it is copied out at once.
      if (parser.parse(input.data() + begin, end - begin).get(call) || call["id"].get(id)) return 1;
      output.append(R"({"type":"result","id":")").append(id).append(R"(","ok":true})" "\n");
    }
    // Checked once per input block, so the output may grow well past 64 KiB before it is written.
    // A partial write counts as failure.
    if (output.size() > (1 << 16)) {
      if (::write(1, output.data(), output.size()) != static_cast<ssize_t>(output.size())) return 1;
      output.clear();
    }
  }
  return ::write(1, output.data(), output.size()) == static_cast<ssize_t>(output.size()) ? 0 : 1;
}

std::string pipelinedCalls(const std::string& dir, int calls) {
  std::string batch;
  for (int i = 0; i < calls; ++i) {
    batch += R"({"type":"call","id":")" + std::to_string(i) + R"(","plugin":"Probe","method":"noop","options":{}})"
             "\n";
  }
  const std::string path = dir + "/calls.jsonl";
  tideway::bench::writeText(path, batch);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  using tideway::bench::ProcessRun;
  // Writing to a child that has exited then returns an error instead of killing this program.
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::string(argv[1]) == "--echo") return echo();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 1000000;
  char dir[] = "/tmp/tideway-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::vector<std::string> tideway{TIDEWAY_TESTHOST, "run", "--stdio", "--container", dir, "--log-level", "off"};

  Child cat = Child::start({"cat"});
  Child host = Child::start(tideway);
  // Interleave the two so that both see the same machine.
  double catMedian = 0, hostMedian = 0;
  // Averages three medians: 6, 9 and 12 µs add 2, 3 and 4 to make 9. The division is whole, so
  // 5000 rounds become three passes of 1666, each with its own warm-up.
  for (int pass = 0; pass < 3; ++pass) {
    catMedian += medianMicros(cat, rounds / 3) / 3;
    hostMedian += medianMicros(host, rounds / 3) / 3;
  }
  cat.stop();
  host.stop();

  const std::string input = pipelinedCalls(dir, calls);
  const ProcessRun echoRun = tideway::bench::bestOf(3, [&] {
    return tideway::bench::runProcess({"/proc/self/exe", "--echo"}, input, {}, "/dev/null");
  });
  const ProcessRun hostRun =
      tideway::bench::bestOf(3, [&] { return tideway::bench::runProcess(tideway, input, {}, "/dev/null"); });
  // The time is that of the whole process, start and exit included: 1000000 calls in 0.8 s are
  // 1250000 a second.
  const double throughput = calls / hostRun.seconds;

  std::printf("round trip, median: cat %.1f us, tideway %.1f us, ratio %.2f (target <= 1.5)\n", catMedian, hostMedian,
              hostMedian / catMedian);
  std::printf("pipelined, %d calls from a file to /dev/null, best of 3:\n", calls);
  std::printf("  JSON echo (one thread)  %.3f s  %9.0f calls/s  peak %6.1f MiB\n", echoRun.seconds,
              calls / echoRun.seconds, tideway::bench::mebibytes(echoRun.peakKiB));
  std::printf("  tideway                 %.3f s  %9.0f calls/s  peak %6.1f MiB  (target >= 1000000 calls/s)\n",
              hostRun.seconds, throughput, tideway::bench::mebibytes(hostRun.peakKiB));
  // The exit statuses are checked too, so a run that fails early cannot pass by being quick.
  const bool met = hostMedian / catMedian <= 1.5 && throughput >= 1e6 && hostRun.status == 0 && echoRun.status == 0;
  if (!met) std::printf("a target was missed\n");
  std::string cleanup = std::string("rm -rf ") + dir;
  if (std::system(cleanup.c_str()) != 0) return 1;
  return met ? 0 : 1;
}
