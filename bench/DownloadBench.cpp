// downloadFile of a large body from a loopback server, beside `curl -s -o` fetching the same URL in the
// same run, and the growth of this process's peak resident memory while Tideway downloads.
//
//   build/bench_download [MiB (default 256)] [rounds (default 3)]
// Exits non-zero when a download fails or a target is missed.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "filesystem/download/HttpTestServer.hpp"
#include "filesystem/LegacyFilesystemImplementation.hpp"
#include "host/HostLog.hpp"
#include "platform/foundation/SandboxDirectories.hpp"

// Writes a body file, serves it from a loopback server and times its download by curl, a child
// process, and by Tideway inside this process, which is why this process's own memory shows
// Tideway's cost. A small warm-up download comes first; then resident memory is noted and the peak
// reset, so that growth covers the measured rounds. Tideway's answer arrives through a channel on
// which the main thread waits. Exit code 1 means a failed download, 2 a missed target.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tideway;
using Clock = std::chrono::steady_clock;

// Lets the caller block until the call is answered. The done flag is not reset, so each call needs
// a new channel.
class WaitingChannel : public host::CallChannel {
 public:
  void answer(host::CallAnswer answer) override {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    done_ = true;
    changed_.notify_all();
  }
  host::CallAnswer wait() {
    std::unique_lock lock(mutex_);
    // The condition covers an answer that came before the wait began, as well as wake-ups without
    // one.
    changed_.wait(lock, [&] { return done_; });
    return answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  host::CallAnswer answer_;
};

// Kilobytes of this process's resident memory: "VmRSS" now, "VmHWM" the peak so far.
long statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon makes the field name match in full. stol skips the blanks and stops at the unit,
    // so "VmHWM:  20480 kB" gives 20480; a field that is not found gives -1.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Lets the peak start from now (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Wall time including the start of the process, or -1 when curl cannot be started or does not exit
// with 0. The caller looks for that -1.
double timeCurl(const std::string& url, const std::string& output) {
  std::vector<std::string> arguments{"curl", "-s", "-o", output, url};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto elapsed = Clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(elapsed) : -1;
}

// The time is returned for a failed download as well, so the caller must look at ok first.
double timeTideway(const std::string& url, bool* ok) {
  filesystem::LegacyFilesystemImplementation implementation;
  auto channel = std::make_shared<WaitingChannel>();
  const host::PluginCall call("bench", "downloadFile", json::JsonObject{{"url", url}, {"path", "bench.bin"}}, channel);
  const auto start = Clock::now();
  implementation.downloadFile(call, nullptr, std::nullopt);
  // The clock stops when the answer arrives, not when downloadFile returns.
  const auto answer = channel->wait();
  const auto elapsed = Clock::now() - start;
  *ok = answer.ok;
  if (!answer.ok) std::fprintf(stderr, "downloadFile failed: %s\n", answer.message.c_str());
  return seconds(elapsed);
}

// Takes a copy because it sorts. The list must not be empty; of an even count it takes the upper
// middle, so 1, 2, 3, 4 give 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::stol(argv[1]) : 256;
  // At least one round, so that the medians have a value to take.
  const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 3;
  char pattern[] = "/tmp/tideway-bench-download-XXXXXX";
  const std::string work = ::mkdtemp(pattern);
  const std::string body = work + "/body.bin";
  {
    // The enclosing block closes the stream, so the body is completely written before the server
    // offers it.
    std::ofstream out(body, std::ios::binary);
    std::vector<char> block(1 << 20);
    // Keeps bits 24 to 31 of the product: index 1 gives byte 158, and index 2 gives 316, cut to
    // 60. The same block is repeated for each MiB.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 24);
    for (long i = 0; i < mebibytes; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  const std::string container = work + "/container";
  platform::foundation::prepareContainer(container);
  // Set before the first download, because the result is looked for in this container's Documents
  // folder.
  platform::foundation::setContainerPath(container);
  host::HostLog::setLevel(host::HostLog::Level::warning);

  testing::HttpTestServer server({"--file", body});
  const std::string url = server.url("/file");
  const std::string curlOutput = work + "/curl.bin";
  const std::string tidewayOutput = container + "/Documents/bench.bin";

  bool ok = true;
  timeTideway(server.url("/bytes/1000"), &ok);  // libcurl, the session and its threads are set up
  const long residentBefore = statusKilobytes("VmRSS");
  resetPeak();
  std::vector<double> curlTimes;
  std::vector<double> tidewayTimes;
  // Stops at the first failure, so a later success cannot overwrite ok. A failed warm-up skips the
  // rounds altogether.
  for (int round = 0; round < rounds && ok; ++round) {
    fs::remove(curlOutput);
    curlTimes.push_back(timeCurl(url, curlOutput));
    // Without this, a file left by the round before could pass the size check below.
    fs::remove(tidewayOutput);
    tidewayTimes.push_back(timeTideway(url, &ok));
  }
  const long peak = statusKilobytes("VmHWM");
  // ok is tested first because file_size throws when the file does not exist. The check has to
  // precede the removal of the work folder.
  const bool sameSize = ok && fs::file_size(tidewayOutput) == fs::file_size(body);
  fs::remove_all(work);
  // The exact comparison works because -1 is a returned marker, not a computed time.
  if (!ok || !sameSize || std::find(curlTimes.begin(), curlTimes.end(), -1.0) != curlTimes.end()) {
    std::fprintf(stderr, "bench_download: a download failed\n");
    return 1;
  }

  const double curlTime = median(curlTimes);
  const double tidewayTime = median(tidewayTimes);
  const double ratio = tidewayTime / curlTime;
  // Kilobytes to MiB: a peak of 50000 from a start of 29520 is a growth of 20.
  const double growth = static_cast<double>(peak - residentBefore) / 1024.0;
  const double mib = static_cast<double>(mebibytes);
  std::printf("downloadFile of %ld MiB over loopback, median of %d rounds\n", mebibytes, rounds);
  std::printf("  curl -s -o      %7.3f s  (%6.0f MiB/s)\n", curlTime, mib / curlTime);
  std::printf("  Tideway         %7.3f s  (%6.0f MiB/s)   %.2fx curl  (target: within 1.2x) %s\n", tidewayTime,
              mib / tidewayTime, ratio, ratio <= 1.2 ? "met" : "MISSED");
  std::printf("  peak resident memory growth %.1f MiB  (target: under 32 MiB) %s\n", growth,
              growth < 32 ? "met" : "MISSED");
  return ratio <= 1.2 && growth < 32 ? 0 : 2;
}
