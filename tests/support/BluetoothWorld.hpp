#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/CentralManager.hpp"
#include "platform/bluetooth/Peripheral.hpp"
#include "platform/bluetooth/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::testing {

// A value a central wrote to a peripheral of the world: to a characteristic, or to one of its
// descriptors.
struct WrittenValue {
  platform::bluetooth::UUID peripheral;
  platform::bluetooth::UUID service;
  platform::bluetooth::UUID characteristic;
  std::optional<platform::bluetooth::UUID> descriptor;
  platform::foundation::Data value;
  platform::bluetooth::WriteType type = platform::bluetooth::WriteType::withResponse;

  friend bool operator==(const WrittenValue&, const WrittenValue&) = default;
};

// The Bluetooth world around the plugin as a test controls it, whichever backend the platform runs on
// (the simulated radio in this process, or the system's stack over a mocked D-Bus service). The world
// is made from a world file's text and installs its backend as the platform's central factory while it
// lives. Peripherals are named by the world file's ids, in commands and in what was written. Commands come from the test's thread and take effect later, as the world's own events do:
// settle() waits until they, and everything they set off, have reached the plugin. A command for a
// peripheral or characteristic the world does not have fails the test.
class BluetoothWorld {
 public:
  virtual ~BluetoothWorld() = default;

  // The adapter changes state; leaving poweredOn ends scans and links.
  virtual void setAdapterState(platform::bluetooth::ManagerState state) = 0;
  // The peripheral drops its link (nothing happens when it has none).
  virtual void dropLink(const platform::bluetooth::UUID& peripheral) = 0;
  // The peripheral sets a characteristic's value; a subscribed central hears it.
  virtual void sendValue(const platform::bluetooth::UUID& peripheral, const platform::bluetooth::UUID& service,
                         const platform::bluetooth::UUID& characteristic, platform::foundation::Data value) = 0;
  // Every value centrals wrote so far, in order.
  virtual std::vector<WrittenValue> writes() const = 0;
  // The platform's object for a peripheral of the world, as a central finds it; nothing when there is no
  // such peripheral.
  virtual std::shared_ptr<platform::bluetooth::Peripheral> peripheral(const platform::bluetooth::UUID& id) = 0;
  // The identifier the platform gives a peripheral of the world: the device id the application sees.
  // The world file's own on the simulated radio; BlueZ derives its own from the device's address.
  virtual platform::bluetooth::UUID identifier(const platform::bluetooth::UUID& peripheral) const = 0;

  // Returns once the world and the platform are quiet: the commands' effects delivered, nothing left
  // but work scheduled for later on the clock.
  virtual void settle() = 0;
};

}  // namespace tideway::testing
