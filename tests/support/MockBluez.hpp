#pragma once

#include <string>

#include "support/PrivateBus.hpp"

namespace tideway::testing {

// A private system bus (PrivateBus) with python3-dbusmock's bluez5 template on it, unless only the bus
// is wanted. DBUS_SYSTEM_BUS_ADDRESS points at it while it lives.
class MockBluez {
 public:
  enum class Start { withBlueZ, busOnly };
  explicit MockBluez(Start start = Start::withBlueZ);
  MockBluez(const MockBluez&) = delete;
  MockBluez& operator=(const MockBluez&) = delete;

  // Why it could not start; empty when it did.
  const std::string& failure() const { return bus_.failure(); }
  const std::string& busAddress() const { return bus_.address(); }
  // The GATT template beside this file, for AddTemplate.
  static std::string gattTemplate();

 private:
  PrivateBus bus_{platform::dbus::Bus::system};
};

}  // namespace tideway::testing
