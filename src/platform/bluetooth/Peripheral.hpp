#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/Attributes.hpp"
#include "platform/bluetooth/BluetoothError.hpp"
#include "platform/bluetooth/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::bluetooth {

class Peripheral;

enum class PeripheralState { disconnected = 0, connecting = 1, connected = 2, disconnecting = 3 };
enum class WriteType { withResponse = 0, withoutResponse = 1 };

const char* peripheralStateName(PeripheralState state);

// The ATT MTU of a link until a larger one is agreed.
inline constexpr int kDefaultMtu = 23;
// The longest value one write of `type` carries on a link of `mtu`: with response, an attribute's whole
// value (512 bytes, sent as a long write when it needs more than one packet); without, what one packet
// holds (the MTU less the 3 bytes of its header).
std::size_t maximumWriteLength(WriteType type, int mtu);

// Hears what a peripheral answers. Every event arrives on the main queue; `error` is set when the
// request failed.
class PeripheralDelegate {
 public:
  virtual ~PeripheralDelegate() = default;
  virtual void didDiscoverServices(Peripheral&, const std::optional<BluetoothError>&) {}
  virtual void didDiscoverCharacteristicsFor(Peripheral&, const std::shared_ptr<Service>&,
                                             const std::optional<BluetoothError>&) {}
  virtual void didDiscoverDescriptorsFor(Peripheral&, const std::shared_ptr<Characteristic>&,
                                         const std::optional<BluetoothError>&) {}
  virtual void didReadRSSI(Peripheral&, int /*rssi*/, const std::optional<BluetoothError>&) {}
  // A read answered or a notification arrived; the characteristic holds the new value.
  virtual void didUpdateValueFor(Peripheral&, const std::shared_ptr<Characteristic>&,
                                 const std::optional<BluetoothError>&) {}
  virtual void didUpdateValueFor(Peripheral&, const std::shared_ptr<Descriptor>&,
                                 const std::optional<BluetoothError>&) {}
  virtual void didWriteValueFor(Peripheral&, const std::shared_ptr<Characteristic>&,
                                const std::optional<BluetoothError>&) {}
  virtual void didWriteValueFor(Peripheral&, const std::shared_ptr<Descriptor>&,
                                const std::optional<BluetoothError>&) {}
  virtual void didUpdateNotificationStateFor(Peripheral&, const std::shared_ptr<Characteristic>&,
                                             const std::optional<BluetoothError>&) {}
};

// A remote peripheral as a central sees it. Requests are made on the main thread and answered later
// through the delegate (held weakly). Requests made while the peripheral is not connected are ignored,
// as a radio ignores them.
class Peripheral {
 public:
  virtual ~Peripheral() = default;

  virtual const UUID& identifier() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual PeripheralState state() const = 0;
  // Absent until service discovery ran.
  virtual std::optional<std::vector<std::shared_ptr<Service>>> services() const = 0;
  virtual void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) = 0;

  // Absent filters mean "all".
  virtual void discoverServices(const std::optional<std::vector<UUID>>& serviceUUIDs) = 0;
  virtual void discoverCharacteristics(const std::optional<std::vector<UUID>>& characteristicUUIDs,
                                       const std::shared_ptr<Service>& service) = 0;
  virtual void discoverDescriptors(const std::shared_ptr<Characteristic>& characteristic) = 0;
  virtual void readRSSI() = 0;
  virtual void readValue(const std::shared_ptr<Characteristic>& characteristic) = 0;
  virtual void readValue(const std::shared_ptr<Descriptor>& descriptor) = 0;
  // Writes without response are not confirmed.
  virtual void writeValue(const foundation::Data& value, const std::shared_ptr<Characteristic>& characteristic,
                          WriteType type) = 0;
  virtual void writeValue(const foundation::Data& value, const std::shared_ptr<Descriptor>& descriptor) = 0;
  virtual void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) = 0;
  virtual std::size_t maximumWriteValueLength(WriteType type) const = 0;

  // How log lines show the peripheral.
  std::string description() const;
};

}  // namespace tideway::platform::bluetooth
