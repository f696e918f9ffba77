// readFile and writeFile of a 64 MiB file as Base64, side by side with coreutils base64 / base64 -d on
// the same file. The plugin is measured in-process (its own work: read, encode, answer; decode, write)
// and end to end over the stdio bridge of the real binary (adding the JSON line and the pipe).
// Target: the plugin's throughput at least that of coreutils, both ways.
//
//   build/bench_file_base64 [MiB]     (default 64)
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "filesystem/FilesystemPlugin.hpp"
#include "json/Json.hpp"
#include "json/JsonText.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "support/TidewayProcess.hpp"

namespace {

using namespace tideway;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Best of three runs, in seconds.
double bestOf(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
}

class Capture final : public host::CallChannel {
 public:
  void answer(host::CallAnswer answer) override { last = std::move(answer); }
  host::CallAnswer last;
};

host::CallAnswer callPlugin(host::PluginBase& plugin, const std::string& method, json::JsonObject options) {
  auto channel = std::make_shared<Capture>();
  plugin.method(method)->method(host::PluginCall("1", method, std::move(options), channel));
  if (!channel->last.ok) {
    std::fprintf(stderr, "%s failed: %s\n", method.c_str(), channel->last.message.c_str());
    std::exit(2);
  }
  return std::move(channel->last);
}

std::string callLine(const std::string& id, const std::string& method, json::JsonObject options) {
  json::JsonObject line{{"type", "call"}, {"id", id}, {"plugin", "Filesystem"}, {"method", method}};
  line.set("options", std::move(options));
  return json::toJsonText(json::JsonValue(std::move(line)));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::size_t size = mebibytes << 20;
  const std::string container = fs::canonical(testing::makeTemporaryDirectory("tideway-bench-b64")).string();
  platform::foundation::prepareContainer(container);
  platform::foundation::setContainerPath(container);
  const std::string input = container + "/Documents/in.bin";
  {
    std::vector<char> bytes(size);
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const auto word = random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  }

  const double coreEncode = bestOf([&] { shell("base64 '" + input + "' > '" + container + "/core.b64'"); });
  const double coreDecode =
      bestOf([&] { shell("base64 -d '" + container + "/core.b64' > '" + container + "/core.bin'"); });

  filesystem::FilesystemPlugin plugin;
  plugin.load();
  host::CallAnswer answer;
  const double pluginRead = bestOf([&] {
    answer = callPlugin(plugin, "readFile", json::JsonObject{{"path", "in.bin"}, {"directory", "DOCUMENTS"}});
  });
  const std::string text = *answer.data->getString("data");
  answer = {};
  std::vector<json::JsonObject> writes(3, json::JsonObject{{"path", "out.bin"}, {"directory", "DOCUMENTS"}});
  for (auto& options : writes) options.set("data", text);
  const double pluginWrite = bestOf([&] {
    callPlugin(plugin, "writeFile", std::move(writes.back()));
    writes.pop_back();
  });
  if (fs::file_size(container + "/Documents/out.bin") != size) {
    std::fprintf(stderr, "writeFile wrote the wrong size\n");
    return 2;
  }

  testing::TidewayProcess process(TIDEWAY_BINARY, {"run", "--stdio", "--container", container});
  int id = 0;
  const double stdioRead = bestOf([&] {
    process.send(callLine(std::to_string(++id), "readFile", json::JsonObject{{"path", "in.bin"}, {"directory", "DOCUMENTS"}}));
    if (!process.readLine(std::chrono::seconds(60))) std::exit(2);
  });
  json::JsonObject writeOptions{{"path", "out2.bin"}, {"directory", "DOCUMENTS"}};
  writeOptions.set("data", text);
  const std::string writeLine = callLine("w", "writeFile", writeOptions);
  const double stdioWrite = bestOf([&] {
    process.send(writeLine);
    if (!process.readLine(std::chrono::seconds(60))) std::exit(2);
  });
  process.finish();

  const auto rate = [&](double seconds) { return size / seconds / 1e6; };
  std::printf("%zu MiB file, best of 3 (MB of file per second)\n", mebibytes);
  std::printf("  encode: coreutils base64     %7.0f MB/s  (%.3f s)\n", rate(coreEncode), coreEncode);
  std::printf("          readFile in-process  %7.0f MB/s  (%.3f s)  %.2fx\n", rate(pluginRead), pluginRead, coreEncode / pluginRead);
  std::printf("          readFile over stdio  %7.0f MB/s  (%.3f s)  %.2fx\n", rate(stdioRead), stdioRead, coreEncode / stdioRead);
  std::printf("  decode: coreutils base64 -d  %7.0f MB/s  (%.3f s)\n", rate(coreDecode), coreDecode);
  std::printf("          writeFile in-process %7.0f MB/s  (%.3f s)  %.2fx\n", rate(pluginWrite), pluginWrite, coreDecode / pluginWrite);
  std::printf("          writeFile over stdio %7.0f MB/s  (%.3f s)  %.2fx\n", rate(stdioWrite), stdioWrite, coreDecode / stdioWrite);
  const bool met = pluginRead <= coreEncode && pluginWrite <= coreDecode;
  std::printf("target: readFile and writeFile at least as fast as coreutils: %s\n", met ? "met" : "NOT met");
  platform::foundation::setContainerPath("");
  fs::remove_all(container);
  return met ? 0 : 1;
}
