#pragma once

#include <sys/types.h>

#include <string>

namespace tideway::testing {

// A private system bus: a dbus-daemon of its own, with python3-dbusmock's bluez5 template on it (unless
// only the bus is wanted). DBUS_SYSTEM_BUS_ADDRESS points at it while it lives.
class MockBluez {
 public:
  enum class Start { withBlueZ, busOnly };
  explicit MockBluez(Start start = Start::withBlueZ);
  ~MockBluez();
  MockBluez(const MockBluez&) = delete;
  MockBluez& operator=(const MockBluez&) = delete;

  // Why it could not start; empty when it did.
  const std::string& failure() const { return failure_; }
  const std::string& busAddress() const { return address_; }
  // The GATT template beside this file, for AddTemplate.
  static std::string gattTemplate();

 private:
  void startBus();
  void startMock();
  pid_t bus_ = -1;
  pid_t mock_ = -1;
  std::string address_;
  std::string failure_;
};

}  // namespace tideway::testing
