// A notification stream from one simulated characteristic to the stdio bridge, end to end: the radio's
// stream, the plugin's receiver, the runtime's event delivery and the transport, read back by this
// program as JSON lines.
//
//   build/bench_notification_stream [seconds]
//
// On the real clock: a 10,000 values-per-second stream must arrive in full, keeping up; then a stream
// faster than anything can carry shows the sustained events per second. On the virtual clock (lockstep)
// each value runs to quiescence before the next timer fires; its figure stands beside the real clock's.
// Exits non-zero when a target is missed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/BridgeLines.hpp"
#include "support/TidewayProcess.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tideway::testing::CallLines;
using tideway::testing::TidewayProcess;

const char* const kDevice = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// One characteristic notifying every `intervalMs`.
std::string world(double intervalMs) {
  return R"({"peripherals": [{"id": "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "name": "Stream",
  "connect": {"delayMs": 1}, "services": [{"uuid": "180D", "characteristics": [{"uuid": "2A37",
  "properties": ["notify"], "notifications": {"intervalMs": )" +
         std::to_string(intervalMs) + R"(, "values": ["0048", "0049", "004a"]}}]}]}]})";
}

const CallLines call{"BluetoothLe"};

// Reads lines until the result of call `id`; false when it failed or the output ended first.
bool awaitResult(TidewayProcess& process, const std::string& id) {
  const std::string marker = R"("id":")" + id + "\"";
  while (auto line = process.readLine()) {
    if (line->find(marker) != std::string::npos) return line->find(R"("ok":true)") != std::string::npos;
  }
  return false;
}

// Starts the runtime, connects and subscribes; the stream starts one interval later.
void subscribe(TidewayProcess& process, bool virtualClock) {
  const std::string device = R"({"deviceId":")" + std::string(kDevice) + "\"";
  process.send(R"({"type":"listen","plugin":"BluetoothLe","event":"notification|)" + std::string(kDevice) +
               R"(|180d|2a37"})");
  process.send(call("1", "initialize", "{}"));
  bool ready = awaitResult(process, "1");
  process.send(call("2", "getDevices", R"({"deviceIds":[")" + std::string(kDevice) + "\"]}"));
  ready = ready && awaitResult(process, "2");
  process.send(call("3", "connect", device + "}"));
  if (virtualClock) process.send(R"({"type":"sim","op":"clock.advance","seconds":0.01})");
  ready = ready && awaitResult(process, "3");
  process.send(call("4", "startNotifications", device + R"(,"service":"180D","characteristic":"2A37"})"));
  ready = ready && awaitResult(process, "4");
  if (!ready) {
    std::fprintf(stderr, "the runtime did not connect and subscribe:\n%s\n", process.errorText().c_str());
    std::exit(1);
  }
}

struct Run {
  long events;
  double seconds;
};

// Streams at `perSecond` values for `seconds` of stream time and counts what arrives, with the clock
// advanced by one command (virtual) or running by itself (real).
Run stream(const std::string& dir, double perSecond, double seconds, bool virtualClock) {
  const std::string worldPath = dir + "/stream.json";
  std::ofstream(worldPath) << world(1000.0 / perSecond);
  std::vector<std::string> arguments{"run", "--stdio", "--container", dir + "/container", "--world", worldPath,
                                     "--log-level", "off"};
  if (virtualClock) arguments.push_back("--virtual-clock");
  TidewayProcess process(TIDEWAY_BINARY, arguments);
  subscribe(process, virtualClock);
  const long wanted = static_cast<long>(perSecond * seconds);
  const auto start = Clock::now();
  if (virtualClock) process.send(R"({"type":"sim","op":"clock.advance","seconds":)" + std::to_string(seconds) + "}");
  // On the real clock a stream that cannot keep up simply delivers fewer values by the deadline (the
  // stream's end, plus a moment for the last value's way out).
  long events = 0;
  const auto deadline = start + std::chrono::duration<double>(virtualClock ? 60.0 : seconds + 0.05);
  while (events < wanted && Clock::now() < deadline) {
    auto line = process.readLine(std::chrono::milliseconds(500));
    if (!line) break;
    if (line->find(R"("type":"event")") != std::string::npos) ++events;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  process.finish();
  return {events, elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  const std::string dir = tideway::testing::makeTemporaryDirectory("tideway-bench");

  const Run paced = stream(dir, 10000, seconds, false);
  std::printf("real clock, a 10000/s stream: %ld of %ld values in %.2f s (target: all, keeping up)\n", paced.events,
              static_cast<long>(10000 * seconds), paced.seconds);
  const Run flood = stream(dir, 1000000, seconds, false);
  std::printf("real clock, as fast as it goes: %.0f events/s sustained (target >= 50000)\n",
              flood.events / flood.seconds);
  const Run lockstep = stream(dir, 10000, seconds, true);
  const double lockstepRate = lockstep.events / lockstep.seconds;
  std::printf("virtual clock (lockstep, each value to quiescence): %.0f events/s, %ld of %ld values, beside the real "
              "clock's %.0f (target >= 150000)\n",
              lockstepRate, lockstep.events, static_cast<long>(10000 * seconds), flood.events / flood.seconds);
  const bool met = paced.events == static_cast<long>(10000 * seconds) && flood.events / flood.seconds >= 50000 &&
                   lockstep.events == static_cast<long>(10000 * seconds) && lockstepRate >= 150000;
  if (std::system(("rm -rf " + dir).c_str()) != 0) return 1;
  if (!met) std::printf("a target was missed\n");
  return met ? 0 : 1;
}
