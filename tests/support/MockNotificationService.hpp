#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/Connection.hpp"
#include "support/PrivateBus.hpp"

namespace tideway::testing {

// A private session bus (PrivateBus; DBUS_SESSION_BUS_ADDRESS points at it while it lives) and on it,
// when asked, python3-dbusmock's notification_daemon with the given capabilities. The test plays the
// person through the mock: it emits the service's signals and reads what was sent.
class MockNotificationService {
 public:
  // `capabilities` as GetCapabilities answers them ("body actions inline-reply").
  explicit MockNotificationService(const std::string& capabilities = "actions body body-markup sound");
  // Only the bus: a desktop without a notification service.
  static std::unique_ptr<MockNotificationService> busOnly();
  ~MockNotificationService();
  MockNotificationService(const MockNotificationService&) = delete;
  MockNotificationService& operator=(const MockNotificationService&) = delete;

  // Why it could not start; empty when it did.
  const std::string& failure() const { return failure_.empty() ? privateBus_.failure() : failure_; }
  const std::string& busAddress() const { return privateBus_.address(); }
  // A connection to the private bus, shared with the code under test so that what the mock sends
  // arrives there in order.
  const std::shared_ptr<platform::dbus::Connection>& bus() const { return bus_; }

  // Ends the service (the name loses its owner) and starts another with these capabilities.
  void restart(const std::string& capabilities);
  void stopService();

  // The arguments of every call of `method` the service took, in order (each a tuple).
  std::vector<platform::dbus::Variant> calls(const std::string& method);
  // Waits until the service has taken a call of `method` (hearing the mock's MethodCalled signal); the
  // arguments of the first one, or nothing when none came within `patience`.
  std::optional<platform::dbus::Variant> waitForCall(const std::string& method, std::chrono::milliseconds patience);
  // The id the service gave the n-th Notify call: the mock counts from 1, and a replacement keeps its id.
  std::uint32_t serverIdOf(std::size_t notifyIndex);
  // Sends one of the service's signals: ("ActionInvoked", "us", g_variant_new("(us)", id, "default")).
  void emit(const std::string& member, const std::string& signature, GVariant* arguments);

 private:
  struct BusOnly {};
  explicit MockNotificationService(BusOnly);
  void connect();
  void startService(const std::string& capabilities);
  platform::dbus::Reply callMock(const std::string& method, GVariant* arguments);

  PrivateBus privateBus_{platform::dbus::Bus::session};
  std::string failure_;
  std::shared_ptr<platform::dbus::Connection> bus_;
};

// Waits for the reply of a call on `bus` (a test's own calls).
platform::dbus::Reply callAndWait(platform::dbus::Connection& bus, platform::dbus::MethodCall call);

}  // namespace tideway::testing
