// Peak resident memory of a chunked read: a 64 MiB and a 1 GiB file are read with the same chunk size,
// each chunk turned into Base64 text as the web application receives it. The peak must not grow with
// the file: target, growth within a few chunk sizes for both files.
//
//   build/bench_chunked_read [chunk-bytes]     (default 262144)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/filelib/KELFILEChunkPublisher.hpp"
#include "host/Base64.hpp"

namespace {

using namespace tideway;
namespace filelib = tideway::filesystem::filelib;
namespace fs = std::filesystem;

// Peak resident set since the last reset, in KiB.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void writeFile(const std::string& path, std::uint64_t size) {
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (std::uint64_t written = 0; written < size; written += block.size()) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
  }
  ::close(fd);
}

struct Result {
  long baseKiB, peakKiB;
  std::uint64_t chunks, textBytes;
  double seconds;
};

Result readInChunks(const std::string& path, std::int64_t chunkSize, long baseKiB) {
  Result result{};
  resetPeak();
  result.baseKiB = baseKiB;
  const auto start = std::chrono::steady_clock::now();
  filelib::KELFILEChunkPublisher publisher(platform::foundation::URL::fileURLWithPath(path), chunkSize,
                                           filelib::KELFILEEncoding::byteBuffer(), 0, -1);
  auto token = platform::combine::sink<filelib::KELFILEEncodingValueMapper>(
      publisher, [](platform::combine::Completion completion) { if (!completion.isFinished()) std::abort(); },
      [&](filelib::KELFILEEncodingValueMapper value) {
        const std::string text = host::base64Encode(value.bytes());
        ++result.chunks;
        result.textBytes += text.size();
      });
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakKiB = peakResidentKiB();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t chunkSize = argc > 1 ? std::atoll(argv[1]) : 256 * 1024;
  const fs::path folder = fs::temp_directory_path() / ("tideway-bench-chunks-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::printf("chunked read, chunk size %lld bytes (delivered as Base64)\n", static_cast<long long>(chunkSize));
  bool flat = true;
  const std::vector<std::uint64_t> sizes{std::uint64_t{64} << 20, std::uint64_t{1} << 30};
  for (const auto size : sizes) writeFile((folder / ("file-" + std::to_string(size))).string(), size);
  resetPeak();
  const long baseKiB = peakResidentKiB();
  std::printf("  resident before reading: %ld KiB\n", baseKiB);
  for (const auto size : sizes) {
    const std::string path = (folder / ("file-" + std::to_string(size))).string();
    const Result r = readInChunks(path, chunkSize, baseKiB);
    const long growth = r.peakKiB - r.baseKiB;
    std::printf("  %5llu MiB: %llu chunks in %.2f s (%.0f MB/s), peak RSS %ld KiB, growth %ld KiB (%.1f chunks)\n",
                static_cast<unsigned long long>(size >> 20), static_cast<unsigned long long>(r.chunks), r.seconds,
                size / r.seconds / 1e6, r.peakKiB, growth, growth * 1024.0 / chunkSize);
    if (growth * 1024 > 8 * chunkSize + (4 << 20)) flat = false;
    fs::remove(path);
  }
  fs::remove_all(folder);
  std::printf("target: growth within a few chunk sizes, the same for both files: %s\n", flat ? "met" : "NOT met");
  return flat ? 0 : 1;
}
