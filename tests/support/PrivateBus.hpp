#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/dbus/Connection.hpp"

namespace tideway::testing {

// A message bus of the test's own, standing in for the system or the session bus: a dbus-daemon that
// starts no service by itself (the machine's services are no part of a test). While it lives,
// DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS points at it; what the variable held before comes
// back when it goes. On it, a python3-dbusmock template plays the service under test.
class PrivateBus {
 public:
  explicit PrivateBus(platform::dbus::Bus standsFor);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Why it could not start; empty when it did.
  const std::string& failure() const { return failure_; }
  const std::string& address() const { return address_; }

  // Starts python3-dbusmock's `templateName` (with its parameters as JSON text, when given) and waits
  // until it owns `name`, as `watcher` hears it: the connection of the code under test, which must have
  // heard it too, or one of its own. False, with the reason in failure(), when it did not come in time.
  bool startMock(const std::string& templateName, const std::string& name, const std::string& parameters = {},
                 platform::dbus::Connection* watcher = nullptr);
  // Ends the mock and waits until its name has no owner.
  void stopMock(platform::dbus::Connection* watcher = nullptr);

 private:
  platform::dbus::Bus bus_;
  pid_t daemon_ = -1;
  pid_t mock_ = -1;
  std::string mockName_;
  std::string address_;
  std::string configFolder_;
  std::string failure_;
  bool hadAddress_ = false;
  std::string previousAddress_;

  bool waitForMock(bool owned, platform::dbus::Connection* watcher);
};

// Waits until `name` has an owner on the bus of `bus` (or none, as `owned` says); false when that did
// not come within `patience`.
bool waitForOwner(platform::dbus::Connection& bus, const std::string& name, bool owned,
                  std::chrono::milliseconds patience = std::chrono::seconds(15));

}  // namespace tideway::testing
