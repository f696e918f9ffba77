#include "support/MockNotificationService.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"
#include "support/ChildProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {

namespace dbus = platform::dbus;

namespace {

constexpr auto kPatience = std::chrono::seconds(15);
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A session bus that starts no service by itself (the machine's own services are not part of the test).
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

// Debian's own Python, where python3-dbusmock is installed (another python3 may come first in PATH).
std::string debianPython() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Waits until `name`'s owner is there (or gone), as `wanted` says.
bool waitForOwner(dbus::Connection& bus, bool wanted) {
  std::mutex mutex;
  std::condition_variable changed;
  bool owned = !wanted;
  auto queue = platform::dispatch::DispatchQueue::makeSerial("mock-notifications-watch");
  auto watch = bus.watchName(kService, queue, [&](bool hasOwner) {
    std::lock_guard lock(mutex);
    owned = hasOwner;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  const bool reached = changed.wait_for(lock, kPatience, [&] { return owned == wanted; });
  lock.unlock();
  watch.reset();
  queue->sync([] {});
  return reached;
}

}  // namespace

dbus::Reply callAndWait(dbus::Connection& bus, dbus::MethodCall call) {
  auto queue = platform::dispatch::DispatchQueue::makeSerial("test-call");
  std::promise<dbus::Reply> answer;
  bus.call(std::move(call), std::chrono::seconds(10), queue,
           [&answer](dbus::Reply reply) { answer.set_value(std::move(reply)); });
  return answer.get_future().get();
}

MockNotificationService::MockNotificationService(const std::string& capabilities) {
  startBus();
  if (failure_.empty()) startService(capabilities);
}

MockNotificationService::MockNotificationService(BusOnly) { startBus(); }

std::unique_ptr<MockNotificationService> MockNotificationService::busOnly() {
  return std::unique_ptr<MockNotificationService>(new MockNotificationService(BusOnly{}));
}

MockNotificationService::~MockNotificationService() {
  bus_.reset();
  stopChild(service_);
  stopChild(bus_pid_);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::error_code ignored;
  if (!configFile_.empty()) std::filesystem::remove_all(std::filesystem::path(configFile_).parent_path(), ignored);
}

void MockNotificationService::startBus() {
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
  configFile_ = makeTemporaryDirectory("tideway-session-bus") + "/session.conf";
  std::ofstream(configFile_) << kBusConfiguration;
  bus_pid_ = spawnChild({*daemon, "--config-file=" + configFile_, "--nofork",
                         "--print-address=" + std::to_string(addressPipe[1])},
                        addressPipe[1]);
  ::close(addressPipe[1]);
  auto address = readFirstLine(addressPipe[0], std::chrono::steady_clock::now() + kPatience);
  ::close(addressPipe[0]);
  if (!address) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  address_ = *address;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  std::string error;
  bus_ = dbus::Connection::open(dbus::Bus::session, error);
  if (!bus_) failure_ = "cannot reach the private bus: " + error;
}

void MockNotificationService::startService(const std::string& capabilities) {
  const std::string parameters = "{\"capabilities\": \"" + capabilities + "\"}";
  service_ = spawnChild({debianPython(), "-m", "dbusmock", "--session", "--template", "notification_daemon", "-p",
                         parameters});
  if (!waitForOwner(*bus_, true)) {
    failure_ = "python3-dbusmock's notification_daemon did not start (scripts/bootstrap installs python3-dbusmock)";
  }
}

void MockNotificationService::stopService() {
  stopChild(service_);
  service_ = -1;
  waitForOwner(*bus_, false);
}

void MockNotificationService::restart(const std::string& capabilities) {
  stopService();
  startService(capabilities);
}

dbus::Reply MockNotificationService::callMock(const std::string& method, GVariant* arguments) {
  return callAndWait(*bus_, {kService, kPath, "org.freedesktop.DBus.Mock", method, arguments});
}

std::vector<dbus::Variant> MockNotificationService::calls(const std::string& method) {
  std::vector<dbus::Variant> found;
  const auto reply = callMock("GetMethodCalls", g_variant_new("(s)", method.c_str()));
  const dbus::Variant list = reply.body.child(0);  // a(tav)
  for (std::size_t i = 0; i < list.childCount(); ++i) {
    const dbus::Variant arguments = list.child(i).child(1);
    GVariantBuilder tuple;
    g_variant_builder_init(&tuple, G_VARIANT_TYPE_TUPLE);
    for (std::size_t j = 0; j < arguments.childCount(); ++j) {
      g_variant_builder_add_value(&tuple, arguments.child(j).unboxed().get());
    }
    found.push_back(dbus::Variant::take(g_variant_builder_end(&tuple)));
  }
  return found;
}

std::uint32_t MockNotificationService::serverIdOf(std::size_t notifyIndex) {
  const auto notified = calls("Notify");
  std::uint32_t fresh = 0;
  for (std::size_t i = 0; i < notified.size() && i <= notifyIndex; ++i) {
    const auto replaces = static_cast<std::uint32_t>(notified[i].child(1).integer().value_or(0));
    if (replaces == 0) ++fresh;
    if (i == notifyIndex) return replaces != 0 ? replaces : fresh;
  }
  return 0;
}

void MockNotificationService::emit(const std::string& member, const std::string& signature, GVariant* arguments) {
  GVariantBuilder boxed;
  g_variant_builder_init(&boxed, G_VARIANT_TYPE("av"));
  const dbus::Variant tuple = dbus::Variant::take(arguments);
  for (std::size_t i = 0; i < tuple.childCount(); ++i) {
    g_variant_builder_add(&boxed, "v", tuple.child(i).get());
  }
  callMock("EmitSignal", g_variant_new("(sss@av)", "org.freedesktop.Notifications", member.c_str(), signature.c_str(),
                                       g_variant_builder_end(&boxed)));
}

}  // namespace tideway::testing
