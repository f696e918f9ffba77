// readFileInChunks over the stdio bridge, whole processes: a 1 GiB file read in chunks of 1 MiB (by
// default) by a Tideway process whose standard output this program reads as a client would, beside
// `base64 -w0` of the same file; and the peak resident memory of the reads of a 64 MiB and of the 1 GiB
// file beside that of an idle Tideway process. Targets: the chunked read at least as fast as base64 -w0;
// the peaks within a few (four) chunk sizes of idle, whatever the file's size. Exits non-zero when a
// target is missed.
//
//   build/bench_chunked_read [chunk-bytes]     (default 1048576)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "WholeProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace {

using namespace tideway::bench;
namespace fs = std::filesystem;

struct ChunkedRead {
  ProcessRun run;
  std::uint64_t results = 0;  // chunks plus the final empty one
  std::uint64_t ends = 0;     // the final answer: ok, no keep-alive
};

ChunkedRead readInChunks(const std::vector<std::string>& host, const std::string& container, const std::string& name,
                         long long chunkSize) {
  const std::string input = container + "/chunks-" + name + ".jsonl";
  writeText(input, R"({"type":"call","id":"1","plugin":"Filesystem","method":"readFileInChunks","options":{"path":")" +
                       name + R"(","directory":"DOCUMENTS","chunkSize":)" + std::to_string(chunkSize) + "}}\n");
  ChunkedRead read;
  LineCounter ends(R"("data":{"data":""})");
  read.run = runProcess(host, input, std::ref(ends));
  read.results = ends.lines;
  read.ends = ends.marked;
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  const long long chunkSize = argc > 1 ? std::atoll(argv[1]) : 1 << 20;
  const std::string container = fs::canonical(tideway::testing::makeTemporaryDirectory("tideway-bench-chunks")).string();
  const std::string documents = container + "/Documents";
  fs::create_directories(documents);
  const std::uint64_t small = std::uint64_t{64} << 20, large = std::uint64_t{1} << 30;
  writeDataFile(documents + "/small.bin", small);
  writeDataFile(documents + "/large.bin", large);
  const auto host = stdioHost(TIDEWAY_BINARY, container);

  const ProcessRun base64 = bestOf(3, [&] { return runProcess({"base64", "-w0", documents + "/large.bin"}); });
  ChunkedRead largeRead;
  largeRead.run.seconds = 1e9;
  for (int i = 0; i < 3; ++i) {
    ChunkedRead next = readInChunks(host, container, "large.bin", chunkSize);
    if (next.run.seconds < largeRead.run.seconds) largeRead = next;
  }
  const ChunkedRead smallRead = readInChunks(host, container, "small.bin", chunkSize);
  const ProcessRun idle = runProcess(host);

  const auto growth = [&](const ProcessRun& run) { return (run.peakKiB - idle.peakKiB) * 1024.0 / chunkSize; };
  std::printf("readFileInChunks, chunk size %lld bytes, whole processes (best of 3 for the 1 GiB file)\n", chunkSize);
  std::printf("  base64 -w0, 1 GiB            %.3f s  %6.0f MB/s  peak %7.1f MiB\n", base64.seconds,
              large / base64.seconds / 1e6, mebibytes(base64.peakKiB));
  std::printf("  readFileInChunks, 1 GiB      %.3f s  %6.0f MB/s  peak %7.1f MiB  %.2fx the baseline's time, "
              "%llu answers\n",
              largeRead.run.seconds, large / largeRead.run.seconds / 1e6, mebibytes(largeRead.run.peakKiB),
              largeRead.run.seconds / base64.seconds, static_cast<unsigned long long>(largeRead.results));
  std::printf("  readFileInChunks, 64 MiB     %.3f s  %6.0f MB/s  peak %7.1f MiB\n", smallRead.run.seconds,
              small / smallRead.run.seconds / 1e6, mebibytes(smallRead.run.peakKiB));
  std::printf("  idle Tideway process         %.3f s              peak %7.1f MiB\n", idle.seconds,
              mebibytes(idle.peakKiB));
  std::printf("  growth over idle: 64 MiB file %.1f chunk sizes, 1 GiB file %.1f chunk sizes\n", growth(smallRead.run),
              growth(largeRead.run));

  const bool answered = largeRead.ends == 1 && smallRead.ends == 1;
  const bool fast = largeRead.run.seconds <= base64.seconds;
  const bool flat = growth(smallRead.run) <= 4 && growth(largeRead.run) <= 4;
  std::printf("targets: as fast as base64 -w0: %s; peaks within 4 chunk sizes of idle: %s%s\n", fast ? "met" : "NOT met",
              flat ? "met" : "NOT met", answered ? "" : "; a read did NOT end with its final answer");
  fs::remove_all(container);
  return answered && fast && flat ? 0 : 1;
}
