// Notifications from BlueZ (python3-dbusmock's, on a private system bus) through the BlueZ backend, the
// plugin and the stdio bridge, beside a bare GDBus subscriber of the same signals in the same run: the
// CPU each process spends per value. Target: every value arrives, and Tideway costs at most 1.5x the bare
// subscriber's CPU per value. Exits non-zero when a target is missed.
//
//   build/bench_bluez_notifications [values]
#include <gio/gio.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "support/MockBluez.hpp"
#include "platform/bluetooth/bluez/DeviceIdentifier.hpp"
#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "support/ChildProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace dbus = tideway::platform::dbus;
using tideway::testing::MockBluez;
using tideway::testing::TidewayProcess;

namespace {

// The program has two roles: started with --bare-subscriber it is the baseline, otherwise it
// drives the run. The driver builds a mock device with one notifying characteristic, has Tideway
// connect and subscribe, starts the baseline copy and waits for its ready line, and then asks the
// mock to stream. Both subscribers must be in place before the stream, or early signals are lost.
// Tideway's CPU is the difference of two /proc readings around the stream, while the baseline's
// comes from wait4 at its exit.
constexpr const char* kAddress = "C0:FF:EE:00:00:01";
constexpr const char* kAppId = "org.tideway.bench";

// The baseline: subscribes to BlueZ's PropertiesChanged, takes each Value out and counts it.
int bareSubscriber(long expected) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // This lives on the stack and is handed to the callback by pointer. That holds because the
  // callback runs inside g_main_loop_run, before this function returns.
  struct State { long seen; long expected; GMainLoop* loop; } state{0, expected, loop};
  // The null object path and null first argument match PropertiesChanged from any object of
  // org.bluez, so the callback must pick out the changes it counts.
  g_dbus_connection_signal_subscribe(
      bus, "org.bluez", "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
        auto* state = static_cast<State*>(data);
        // The signal carries the interface name, the changed properties and the invalidated ones,
        // so child 1 is the changed map. It comes back as a new reference, which is released
        // below.
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        // The lookup gives null when there is no Value or it is not a byte array, so changes of
        // other properties are not counted.
        if (GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING)) {
          gsize size = 0;
          g_variant_get_fixed_array(value, &size, 1);
          // An empty value is not counted either. The loop ends on the value that brings the count
          // to the expected number.
          if (size > 0 && ++state->seen == state->expected) g_main_loop_quit(state->loop);
          g_variant_unref(value);
        }
        g_variant_unref(changed);
      },
      &state, nullptr);
  std::printf("ready\n");
  // Standard output is a pipe here and so block buffered. Without the flush the parent would time
  // out waiting for the ready line.
  std::fflush(stdout);
  g_main_loop_run(loop);
  return state.seen == expected ? 0 : 1;
}

// User plus system CPU seconds of a process, from /proc. With 100 clock ticks a second, utime 250
// and stime 50 give 3.0. The process must not have been reaped yet: with no text to read, substr
// throws.
double processSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The second field is the program name in parentheses and may itself hold spaces or parentheses,
  // so counting starts after the last one. Skipping two characters leaves the third field first,
  // hence i starts at 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Makes the asynchronous call blocking: the reply handler gets a queue of its own and fills the
// promise while this thread waits on the future. The handler's reference to the local promise
// holds because the function does not return before the answer.
dbus::Reply callMock(dbus::Connection& bus, const std::string& method, GVariant* arguments,
                     const std::string& interface = "org.bluez.Mock", std::chrono::seconds timeout = std::chrono::seconds(5)) {
  auto queue = tideway::platform::dispatch::DispatchQueue::makeSerial("bench-mock");
  std::promise<dbus::Reply> answer;
  bus.call({"org.bluez", "/", interface, method, arguments}, timeout, queue,
           [&answer](dbus::Reply reply) { answer.set_value(std::move(reply)); });
  return answer.get_future().get();
}

std::string pathOf(const dbus::Reply& reply) { return reply.body.child(0).string().value_or(""); }
// The text must carry its own types where they cannot be inferred, as in "@ay []" for an empty
// array. Text that does not parse gives null.
GVariant* parsed(const char* text) { return g_variant_parse(nullptr, text, nullptr, nullptr, nullptr); }

// Reads and drops lines until the result of this id comes. The quotes around the id keep "1" from
// matching "11". The ten seconds apply to one line, not to the whole wait.
bool awaitResult(TidewayProcess& tideway, const std::string& id) {
  while (auto line = tideway.readLine(std::chrono::seconds(10))) {
    if (line->find("\"id\":\"" + id + "\"") != std::string::npos) return line->find("\"ok\":true") != std::string::npos;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--bare-subscriber") return bareSubscriber(std::stol(argv[2]));
  const long values = argc > 1 ? std::stol(argv[1]) : 100000;

  MockBluez world;
  if (!world.failure().empty()) {
    std::fprintf(stderr, "%s\n", world.failure().c_str());
    // Exit code 2 marks a setup that failed; 1 is for a missed target.
    return 2;
  }
  std::string error;
  auto bus = dbus::Connection::open(dbus::Bus::system, error);
  // AddTemplate belongs to dbusmock's own interface and has to come first, as it loads the
  // org.bluez.Mock methods called next.
  callMock(*bus, "AddTemplate", g_variant_new("(s@a{sv})", MockBluez::gattTemplate().c_str(), parsed("@a{sv} {}")),
           "org.freedesktop.DBus.Mock");
  callMock(*bus, "AddAdapter", g_variant_new("(ss)", "hci0", "bench"));
  // The path in each reply is the parent of the next object: device, then service, then
  // characteristic. The int16 is needed because a bare -50 would parse as a 32-bit integer.
  const auto device = pathOf(callMock(*bus, "AddLEDevice", g_variant_new("(ss@a{sv})", "hci0", kAddress,
                                                                         parsed("{'Name': <'HRM'>, 'RSSI': <int16 -50>}"))));
  const auto service = pathOf(callMock(*bus, "AddGattService",
                                       g_variant_new("(oqs)", device.c_str(), guint16{0x0a}, "0000180d-0000-1000-8000-00805f9b34fb")));
  const auto measurement = pathOf(callMock(*bus, "AddGattCharacteristic",
                                           g_variant_new("(oqs@as@ay@a{sv})", service.c_str(), guint16{0x0b},
                                                         "00002a37-0000-1000-8000-00805f9b34fb", parsed("['notify']"),
                                                         parsed("@ay []"), parsed("@a{sv} {}"))));

  char folder[] = "/tmp/tideway-bluez-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 2;
  const std::string config = std::string(folder) + "/tideway.json";
  // The temporary stream closes at the end of this statement, so the configuration is on disk
  // before Tideway starts.
  std::ofstream(config) << R"({"appId": ")" << kAppId << R"(", "bluetooth": {"backend": "bluez"}})";
  // The device id is computed instead of discovered. It depends on the app id, which therefore has
  // to be the one written to the configuration.
  const std::string id = tideway::platform::bluetooth::bluez::deviceIdentifier(kAppId, "00:01:02:03:04:05", kAddress).uuidString();
  TidewayProcess tideway(TIDEWAY_BINARY, {"run", "--stdio", "--config", config, "--container", std::string(folder) + "/c",
                                          "--log-level", "warning"});
  const std::string gatt = R"("deviceId":")" + id + R"(","service":"180D","characteristic":"2A37")";
  // Listening is asked for before notifications start, so that the first one has a listener. The
  // event name uses lower-case short UUIDs, the calls upper-case ones.
  tideway.send(R"({"type":"listen","plugin":"BluetoothLe","event":"notification|)" + id + R"(|180d|2a37"})");
  // Each entry starts with the method's name and leaves the outer brace open for the loop to
  // close. The order matters: the device is made known and connected before it can notify.
  const std::vector<std::string> calls = {
      R"("initialize","options":{})",
      R"("getDevices","options":{"deviceIds":[")" + id + R"("]})",
      R"("connect","options":{"deviceId":")" + id + R"("})",
      R"("startNotifications","options":{)" + gatt + "}",
  };
  // One at a time: on the real clock each call is taken at once.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string callId = std::to_string(i + 1);
    tideway.send(R"({"type":"call","id":")" + callId + R"(","plugin":"BluetoothLe","method":)" + calls[i] + "}");
    if (!awaitResult(tideway, callId)) {
      std::fprintf(stderr, "Tideway could not subscribe (call %s): %s\n", callId.c_str(), tideway.errorText().c_str());
      return 2;
    }
  }

  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return 2;
  // The copy gets the same count, so it exits by itself after the last value.
  const pid_t bare = tideway::testing::spawnChild({"/proc/self/exe", "--bare-subscriber", std::to_string(values)}, -1, ready[1]);
  ::close(ready[1]);
  if (!tideway::testing::readFirstLine(ready[0], std::chrono::steady_clock::now() + std::chrono::seconds(10))) return 2;

  // Read after the subscription is complete, so Tideway's start and connection are left out of its
  // figure.
  const double tidewayBefore = processSeconds(tideway.pid());
  const auto start = std::chrono::steady_clock::now();
  callMock(*bus, "Stream", g_variant_new("(ou)", measurement.c_str(), static_cast<guint32>(values)), "org.bluez.Mock",
           std::chrono::seconds(600));
  long arrived = 0;
  // Lines other than events are skipped. Ten seconds without a line end the loop, and the
  // shortfall then fails the final check.
  while (arrived < values) {
    auto line = tideway.readLine(std::chrono::seconds(10));
    if (!line) break;
    if (line->find("\"type\":\"event\"") != std::string::npos) ++arrived;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Has to be read before finish(), while the process still has its /proc entry.
  const double tidewayCpu = processSeconds(tideway.pid()) - tidewayBefore;
  int status = 0;
  rusage usage{};
  ::wait4(bare, &status, 0, &usage);
  // This covers the child's whole life. For example, 1 s and 250000 µs of user time with no system
  // time make 1.25 s.
  const double bareCpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  tideway.finish();
  std::filesystem::remove_all(folder);

  // A child killed by a signal has no exit status, so it counts as having missed values.
  const bool bareKeptUp = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Both sides are charged for the same number of values, so the ratio of the totals is the ratio
  // per value: 2.4 s against 2.0 s is 1.2.
  const double ratio = tidewayCpu / bareCpu;
  std::printf("%ld values in %.2f s (%.0f values/s from the mock)\n", values, seconds, values / seconds);
  std::printf("bare GDBus subscriber: %s, %.2f µs CPU per value\n", bareKeptUp ? "all arrived" : "MISSED values",
              bareCpu / values * 1e6);
  std::printf("Tideway (backend, plugin, stdio bridge): %ld of %ld arrived, %.2f µs CPU per value (%.2fx; target: at most 1.5x)\n",
              arrived, values, tidewayCpu / values * 1e6, ratio);
  return arrived == values && bareKeptUp && ratio <= 1.5 ? 0 : 1;
}
