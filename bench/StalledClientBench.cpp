// A client that stops reading: it writes pipelined no-op calls as fast as it can and never reads a line
// of the answers. Tideway must stop reading its input once the work waiting on the bridge reaches its
// bound, so its memory stays bounded however long the client stalls. The peak resident memory after
// the stall (20 s by default) stands beside `cat` stalled the same way in the same run. Target: under
// 128 MiB. Exits non-zero when it is missed.
//
//   build/bench_stalled_client [seconds]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Peak resident memory of `pid` so far, in KiB.
long peakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Stall {
  long peakKiB;
  std::uint64_t bytesTaken;  // what the program read of the calls
};

// Runs `argv` with a writer thread feeding it calls for `seconds` while nobody reads its output.
Stall stall(const std::vector<std::string>& argv, double seconds) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> taken{0};
  std::thread writer([&] {
    std::string batch;
    for (std::uint64_t id = 0; !stop; ) {
      batch.clear();
      for (int i = 0; i < 1000; ++i, ++id) {
        batch += R"({"type":"call","id":")" + std::to_string(id) + R"(","plugin":"Probe","method":"noop","options":{}})" "\n";
      }
      for (std::size_t done = 0; done < batch.size() && !stop;) {
        const ssize_t n = ::write(in[1], batch.data() + done, batch.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
        taken += static_cast<std::uint64_t>(n);
      }
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Stall result{peakKiB(pid), taken.load()};
  stop = true;
  ::kill(pid, SIGKILL);
  ::close(out[0]);  // unblocks nothing of ours; the writer's pipe breaks with the process
  writer.join();
  ::close(in[1]);
  int status;
  ::waitpid(pid, &status, 0);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  char dir[] = "/tmp/tideway-bench-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const Stall cat = stall({"cat"}, std::min(seconds, 2.0));
  const Stall host = stall({TIDEWAY_TESTHOST, "run", "--stdio", "--container", dir, "--log-level", "off"}, seconds);
  std::printf("a client that writes calls and reads nothing, %.0f s\n", seconds);
  std::printf("  cat       peak %7.1f MiB, took %7.1f MiB of input\n", cat.peakKiB / 1024.0, cat.bytesTaken / 1048576.0);
  std::printf("  tideway   peak %7.1f MiB, took %7.1f MiB of input (target: peak under 128 MiB)\n", host.peakKiB / 1024.0,
              host.bytesTaken / 1048576.0);
  const bool met = host.peakKiB > 0 && host.peakKiB < 128 * 1024;
  if (!met) std::printf("the target was missed\n");
  if (std::system((std::string("rm -rf ") + dir).c_str()) != 0) return 1;
  return met ? 0 : 1;
}
