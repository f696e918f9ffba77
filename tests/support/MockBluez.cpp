#include "support/MockBluez.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "support/ChildProcess.hpp"

namespace tideway::testing {

namespace {

constexpr auto kPatience = std::chrono::seconds(15);

// Debian's own Python, where python3-dbusmock is installed (another python3 may come first in PATH).
std::string debianPython() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

std::string MockBluez::gattTemplate() { return std::string(TIDEWAY_SOURCE_DIR) + "/tests/support/bluez_gatt.py"; }

MockBluez::MockBluez(Start start) {
  startBus();
  if (failure_.empty() && start == Start::withBlueZ) startMock();
}

MockBluez::~MockBluez() {
  stopChild(mock_);
  stopChild(bus_);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void MockBluez::startBus() {
  auto daemon = programInPath("dbus-daemon");
  if (!daemon) {
    failure_ = "dbus-daemon is needed (scripts/bootstrap installs it)";
    return;
  }
  int addressPipe[2];
  if (::pipe2(addressPipe, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  bus_ = spawnChild({*daemon, "--session", "--nofork", "--print-address=" + std::to_string(addressPipe[1])},
                    addressPipe[1]);
  ::close(addressPipe[1]);
  auto address = readFirstLine(addressPipe[0], std::chrono::steady_clock::now() + kPatience);
  ::close(addressPipe[0]);
  if (!address) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  address_ = *address;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

// The mock is up once it owns org.bluez.
void MockBluez::startMock() {
  std::string error;
  auto bus = platform::dbus::Connection::open(platform::dbus::Bus::system, error);
  if (!bus) {
    failure_ = "cannot reach the private bus: " + error;
    return;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool owned = false;
  auto queue = platform::dispatch::DispatchQueue::makeSerial("mock-bluez-watch");
  auto watch = bus->watchName("org.bluez", queue, [&](bool hasOwner) {
    std::lock_guard lock(mutex);
    owned = hasOwner;
    changed.notify_all();
  });
  mock_ = spawnChild({debianPython(), "-m", "dbusmock", "--system", "--template", "bluez5"});
  std::unique_lock lock(mutex);
  if (!changed.wait_for(lock, kPatience, [&] { return owned; })) {
    failure_ = "python3-dbusmock's bluez5 mock did not start (scripts/bootstrap installs python3-dbusmock)";
  }
  lock.unlock();
  watch.reset();
  queue->sync([] {});
}

}  // namespace tideway::testing
