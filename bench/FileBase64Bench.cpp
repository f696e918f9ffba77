// readFile and writeFile of a 64 MiB file as Base64 over the stdio bridge, whole processes side by side
// with coreutils on the same file: a Tideway process that answers one readFile call (its standard output
// read by this program, as a client would) beside `base64 -w0` of the file, and one that answers a
// writeFile call of the same text beside `base64 -d` into a file. Best of three; peak resident memory
// of each process. Targets: readFile at least as fast as base64 -w0, with a peak under twice the file's
// size; writeFile at least as fast as base64 -d. Exits non-zero when one is missed.
//
//   build/bench_file_base64 [MiB]     (default 64)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "WholeProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace {

using namespace tideway::bench;
namespace fs = std::filesystem;

std::string callLine(const std::string& method, const std::string& options) {
  return R"({"type":"call","id":"1","plugin":"Filesystem","method":")" + method +
         R"(","options":{"directory":"DOCUMENTS",)" + options + "}}\n";
}

void report(const char* name, const ProcessRun& run, double fileBytes, const ProcessRun* baseline) {
  std::printf("  %-26s %.3f s  %6.0f MB/s  peak %7.1f MiB", name, run.seconds, fileBytes / run.seconds / 1e6,
              mebibytes(run.peakKiB));
  if (baseline) std::printf("  %.2fx the baseline's time", run.seconds / baseline->seconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) << 20;
  const std::string container = fs::canonical(tideway::testing::makeTemporaryDirectory("tideway-bench-b64")).string();
  const std::string documents = container + "/Documents";
  fs::create_directories(documents);
  writeDataFile(documents + "/in.bin", size);
  const auto host = stdioHost(TIDEWAY_BINARY, container);

  // The Base64 text, as coreutils writes it, is the writeFile call's payload.
  const ProcessRun encoding = runProcess({"base64", "-w0", documents + "/in.bin"}, "/dev/null", {}, container + "/in.b64");
  std::string text;
  {
    std::ifstream in(container + "/in.b64", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  writeText(container + "/read.jsonl", callLine("readFile", R"("path":"in.bin")"));
  writeText(container + "/write.jsonl", callLine("writeFile", R"("path":"out.bin","data":")" + text + "\""));
  text.clear();
  text.shrink_to_fit();
  if (encoding.status != 0) return 2;

  const ProcessRun base64 = bestOf(3, [&] { return runProcess({"base64", "-w0", documents + "/in.bin"}); });
  LineCounter readAnswers(R"("ok":true})");
  const ProcessRun readFile = bestOf(3, [&] {
    readAnswers = LineCounter(R"("ok":true})");
    return runProcess(host, container + "/read.jsonl", std::ref(readAnswers));
  });
  const ProcessRun base64Decode = bestOf(3, [&] {
    return runProcess({"base64", "-d", container + "/in.b64"}, "/dev/null", {}, container + "/core.bin");
  });
  LineCounter writeAnswers(R"("ok":true)");
  const ProcessRun writeFile = bestOf(3, [&] {
    writeAnswers = LineCounter(R"("ok":true)");
    return runProcess(host, container + "/write.jsonl", std::ref(writeAnswers));
  });
  const ProcessRun idle = runProcess(host);

  const double bytes = static_cast<double>(size);
  std::printf("%zu MiB file, whole processes, best of 3 (MB of file per second)\n", size >> 20);
  report("base64 -w0", base64, bytes, nullptr);
  report("readFile over stdio", readFile, bytes, &base64);
  report("base64 -d into a file", base64Decode, bytes, nullptr);
  report("writeFile over stdio", writeFile, bytes, &base64Decode);
  std::printf("  an idle Tideway process (start, no call, exit): %.3f s, peak %.1f MiB\n", idle.seconds,
              mebibytes(idle.peakKiB));

  const bool answered = readAnswers.marked == 1 && writeAnswers.marked == 1 && fs::file_size(documents + "/out.bin") == size;
  const bool readFast = readFile.seconds <= base64.seconds;
  const bool readSmall = readFile.peakKiB * 1024.0 < 2 * bytes;
  const bool writeFast = writeFile.seconds <= base64Decode.seconds;
  std::printf("targets: readFile as fast as base64 -w0: %s; its peak under %zu MiB: %s; writeFile as fast as "
              "base64 -d: %s%s\n",
              readFast ? "met" : "NOT met", 2 * (size >> 20), readSmall ? "met" : "NOT met",
              writeFast ? "met" : "NOT met", answered ? "" : "; the calls were NOT all answered");
  fs::remove_all(container);
  return answered && readFast && readSmall && writeFast ? 0 : 1;
}
