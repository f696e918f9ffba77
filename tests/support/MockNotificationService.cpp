/*
 * Runs a mock notification service on a private session bus and lets a test read and steer it. One
 * connection carries the test's calls to the mock, the mock's signals and the watch on the
 * service's name. The bus has to be up before the connection is opened, and the connection before
 * the service is started. What the service was sent is read back from the mock's own record of
 * calls, and signals are sent by asking the mock to emit them.
 */
#include "support/MockNotificationService.hpp"

#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::testing {

namespace dbus = platform::dbus;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

dbus::Reply callAndWait(dbus::Connection& bus, dbus::MethodCall call) {
  auto queue = platform::dispatch::DispatchQueue::makeSerial("test-call");
  std::promise<dbus::Reply> answer;
  bus.call(std::move(call), std::chrono::seconds(10), queue,
           [&answer](dbus::Reply reply) { answer.set_value(std::move(reply)); });
  // The handler writes to a promise on this stack, so the function must not return before the
  // answer is there. The wait itself has no limit; the 10 seconds are handed to the call.
  return answer.get_future().get();
}

MockNotificationService::MockNotificationService(const std::string& capabilities) {
  connect();
  if (failure().empty()) startService(capabilities);
}

MockNotificationService::MockNotificationService(BusOnly) { connect(); }

std::unique_ptr<MockNotificationService> MockNotificationService::busOnly() {
  return std::unique_ptr<MockNotificationService>(new MockNotificationService(BusOnly{}));
}

MockNotificationService::~MockNotificationService() { bus_.reset(); }

void MockNotificationService::connect() {
  // The bus's own failure is not copied, as failure() falls back on it when failure_ is empty.
  if (!privateBus_.failure().empty()) return;
  std::string error;
  bus_ = dbus::Connection::open(dbus::Bus::session, error);
  if (!bus_) failure_ = "cannot reach the private bus: " + error;
}

// The mock's name is watched on the connection the code under test shares, so that it has heard of the
// service by the time the test goes on.
void MockNotificationService::startService(const std::string& capabilities) {
  privateBus_.startMock("notification_daemon", kService, "{\"capabilities\": \"" + capabilities + "\"}", bus_.get());
}

void MockNotificationService::stopService() { privateBus_.stopMock(bus_.get()); }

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
    // Each entry is a time and an array of boxed arguments; child(1) is that array.
    const dbus::Variant arguments = list.child(i).child(1);
    GVariantBuilder tuple;
    g_variant_builder_init(&tuple, G_VARIANT_TYPE_TUPLE);
    for (std::size_t j = 0; j < arguments.childCount(); ++j) {
      // Unboxing gives the tuple the arguments' own types: [<'app'>, <uint32 0>] becomes ('app',
      // uint32 0), so callers can read child(1) as a plain integer.
      g_variant_builder_add_value(&tuple, arguments.child(j).unboxed().get());
    }
    found.push_back(dbus::Variant::take(g_variant_builder_end(&tuple)));
  }
  return found;
}

std::optional<dbus::Variant> MockNotificationService::waitForCall(const std::string& method,
                                                                 std::chrono::milliseconds patience) {
  std::mutex mutex;
  std::condition_variable called;
  bool heard = false;
  auto queue = platform::dispatch::DispatchQueue::makeSerial("test-mock-calls");
  // Subscribed before the list is read, so that a call arriving between the two steps is not
  // missed.
  auto subscription = bus_->subscribe({kService, "org.freedesktop.DBus.Mock", "MethodCalled", kPath}, queue,
                                      [&](const dbus::Signal& signal) {
                                        if (signal.parameters.child(0).string() != method) return;
                                        std::lock_guard lock(mutex);
                                        // Set under the lock, or the waiter could check the flag,
                                        // miss the wake-up and sleep until its patience runs out.
                                        heard = true;
                                        called.notify_all();
                                      });
  // A call made before the subscription is in the mock's list already.
  bool came = !calls(method).empty();
  if (!came) {
    std::unique_lock lock(mutex);
    came = called.wait_for(lock, patience, [&] { return heard; });
  }
  // The handler uses this function's locals. Dropping the subscription on the handler's own serial
  // queue means no handler is halfway through at that moment.
  queue->sync([&] { subscription.reset(); });
  if (!came) return std::nullopt;
  return calls(method).front();
}

// Works the id out from the recorded calls instead of from the replies. With replaced ids 0, 0, 1,
// 0, index 2 gives 1 (a replacement) and index 3 gives 3, the third fresh one. An index past the
// last call gives 0.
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
  // EmitSignal wants each argument boxed in an array: (uint32 1, 'default') goes as [<uint32 1>,
  // <'default'>], with the signature "us" beside it.
  for (std::size_t i = 0; i < tuple.childCount(); ++i) {
    g_variant_builder_add(&boxed, "v", tuple.child(i).get());
  }
  callMock("EmitSignal", g_variant_new("(sss@av)", "org.freedesktop.Notifications", member.c_str(), signature.c_str(),
                                       g_variant_builder_end(&boxed)));
}

}  // namespace tideway::testing
