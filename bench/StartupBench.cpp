// Start-up of a session that does nothing: `tideway run --stdio < /dev/null`, started and ended 20 times,
// beside `/bin/true` in the same run (each started the same way, in turn). Prints the median wall time
// from fork to exit and the highest peak resident memory of each. Target: Tideway's median under 20 ms
// and its peak under 20 MB; the program exits non-zero when a target is missed.
//
//   build/bench_startup [runs]     (default 20)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  double milliseconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Starts `argv` with standard input from /dev/null and its output discarded, and waits for it.
Run startAndExit(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Run run;
  rusage usage{};
  ::wait4(child, &run.status, 0, &usage);
  run.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  return run;
}

struct Summary {
  double medianMilliseconds = 0;
  long peakKiB = 0;
  bool allExitedNormally = true;
};

Summary summarise(std::vector<Run> runs) {
  Summary summary;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.milliseconds < b.milliseconds; });
  const std::size_t n = runs.size();
  summary.medianMilliseconds = n % 2 ? runs[n / 2].milliseconds : (runs[n / 2 - 1].milliseconds + runs[n / 2].milliseconds) / 2;
  for (const auto& run : runs) {
    summary.peakKiB = std::max(summary.peakKiB, run.peakKiB);
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) summary.allExitedNormally = false;
  }
  return summary;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  // The default container lands in a folder of the benchmark's own, not in the person's data.
  const fs::path data = fs::temp_directory_path() / ("tideway-bench-startup-" + std::to_string(::getpid()));
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  const std::vector<std::string> tideway{TIDEWAY_BINARY, "run", "--stdio"};
  const std::vector<std::string> baseline{"/bin/true"};
  startAndExit(tideway);  // the first run creates the container
  std::vector<Run> tidewayRuns, baselineRuns;
  for (int i = 0; i < runs; ++i) {
    baselineRuns.push_back(startAndExit(baseline));
    tidewayRuns.push_back(startAndExit(tideway));
  }
  fs::remove_all(data);

  const Summary ours = summarise(tidewayRuns);
  const Summary theirs = summarise(baselineRuns);
  std::printf("start and exit, median of %d runs, highest peak resident memory\n", runs);
  std::printf("  /bin/true                        %7.2f ms  %6.1f MiB\n", theirs.medianMilliseconds, theirs.peakKiB / 1024.0);
  std::printf("  tideway run --stdio < /dev/null  %7.2f ms  %6.1f MiB\n", ours.medianMilliseconds, ours.peakKiB / 1024.0);
  std::printf("target: under 20 ms and under 20 MB (19.07 MiB)\n");
  bool met = true;
  if (!ours.allExitedNormally) {
    std::printf("MISSED: tideway did not exit with status 0 every time\n");
    met = false;
  }
  if (ours.medianMilliseconds >= 20.0) {
    std::printf("MISSED: the median start-up takes %.2f ms\n", ours.medianMilliseconds);
    met = false;
  }
  if (ours.peakKiB * 1024.0 >= 20e6) {
    std::printf("MISSED: the peak resident memory is %.1f MiB\n", ours.peakKiB / 1024.0);
    met = false;
  }
  return met ? 0 : 1;
}
