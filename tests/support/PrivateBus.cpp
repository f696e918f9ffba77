/*
 * Runs a dbus-daemon of the test's own and, on request, one dbusmock service on it. The
 * constructor starts the daemon, learns its address through a pipe and points the environment
 * variable for the chosen bus at it; the destructor kills both children and puts the variable
 * back. Starting and stopping the mock both end by watching its name on the bus, so the caller
 * goes on only once the change is seen or the patience has run out.
 */
#include "support/PrivateBus.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"
#include "support/ChildProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {

namespace dbus = platform::dbus;

namespace {

constexpr auto kPatience = std::chrono::seconds(15);

// The bus's configuration: no service directories, so nothing is started that the test did not start.
constexpr const char* kBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

const char* addressVariable(dbus::Bus bus) {
  return bus == dbus::Bus::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

// Debian's own Python, where python3-dbusmock is installed (another python3 may come first in PATH).
std::string debianPython() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

bool waitForOwner(dbus::Connection& bus, const std::string& name, bool owned, std::chrono::milliseconds patience) {
  std::mutex mutex;
  std::condition_variable changed;
  // Starts as the opposite of what is wanted, so only a report from the watch can end the wait
  // early.
  bool hasOwner = !owned;
  auto queue = platform::dispatch::DispatchQueue::makeSerial("test-name-watch");
  auto watch = bus.watchName(name, queue, [&](bool now) {
    std::lock_guard lock(mutex);
    hasOwner = now;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  const bool reached = changed.wait_for(lock, patience, [&] { return hasOwner == owned; });
  // The handler takes this mutex too; holding it through the sync below would block both for good.
  lock.unlock();
  watch.reset();
  queue->sync([] {});  // no handler runs after this
  return reached;
}

PrivateBus::PrivateBus(dbus::Bus standsFor) : bus_(standsFor) {
  auto daemon = programInPath("dbus-daemon");
  if (!daemon) {
    failure_ = "dbus-daemon is needed (scripts/bootstrap installs it)";
    return;
  }
  int addressPipe[2];
  // Close-on-exec keeps both ends out of other children; spawnChild lifts it for the daemon's
  // write end only.
  if (::pipe2(addressPipe, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  configFolder_ = makeTemporaryDirectory("tideway-bus");
  const std::string configFile = configFolder_ + "/bus.conf";
  std::ofstream(configFile) << kBusConfiguration;
  // With --nofork the daemon stays the process whose pid is kept here, so stopChild reaches it. It
  // writes its address to the descriptor named by number, such as --print-address=7.
  daemon_ = spawnChild({*daemon, "--config-file=" + configFile, "--nofork",
                        "--print-address=" + std::to_string(addressPipe[1])},
                       addressPipe[1]);
  ::close(addressPipe[1]);
  // The test's own write end is closed by now, so a daemon that exits early shows as end of file
  // at once instead of costing the whole patience.
  auto address = readFirstLine(addressPipe[0], std::chrono::steady_clock::now() + kPatience);
  ::close(addressPipe[0]);
  if (!address) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  // Set only when the daemon has answered; the destructor takes a filled address as the sign that
  // the variable was changed.
  address_ = *address;
  // A variable that was unset must be unset again later, which an empty saved text alone could not
  // tell.
  if (const char* previous = std::getenv(addressVariable(bus_))) {
    hadAddress_ = true;
    previousAddress_ = previous;
  }
  ::setenv(addressVariable(bus_), address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
  stopChild(mock_);
  stopChild(daemon_);
  if (!address_.empty()) {
    if (hadAddress_) {
      ::setenv(addressVariable(bus_), previousAddress_.c_str(), 1);
    } else {
      ::unsetenv(addressVariable(bus_));
    }
  }
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  if (!configFolder_.empty()) std::filesystem::remove_all(configFolder_, ignored);
}

bool PrivateBus::startMock(const std::string& templateName, const std::string& name, const std::string& parameters,
                           dbus::Connection* watcher) {
  std::vector<std::string> command{debianPython(), "-m", "dbusmock",
                                   bus_ == dbus::Bus::system ? "--system" : "--session", "--template", templateName};
  if (!parameters.empty()) command.insert(command.end(), {"-p", parameters});
  // waitForMock watches this name, both now and when the mock is stopped.
  mockName_ = name;
  mock_ = spawnChild(command);
  if (waitForMock(true, watcher)) return true;
  // A failed connection has already left its own reason, which is kept.
  if (failure_.empty()) {
    failure_ = "python3-dbusmock's " + templateName + " did not start (scripts/bootstrap installs python3-dbusmock)";
  }
  return false;
}

void PrivateBus::stopMock(dbus::Connection* watcher) {
  stopChild(mock_);
  // Forgotten once reaped, since the system may give the pid to another process that the
  // destructor would then kill.
  mock_ = -1;
  waitForMock(false, watcher);
}

bool PrivateBus::waitForMock(bool owned, dbus::Connection* watcher) {
  // Holds a connection opened here until the wait is over, as watcher is only a plain pointer.
  // When the caller passes one, it is that connection which has heard the change.
  std::shared_ptr<dbus::Connection> own;
  if (!watcher) {
    std::string error;
    own = dbus::Connection::open(bus_, error);
    if (!own) {
      failure_ = "cannot reach the private bus: " + error;
      return false;
    }
    watcher = own.get();
  }
  return waitForOwner(*watcher, mockName_, owned, kPatience);
}

}  // namespace tideway::testing
