#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/ResultCallback.hpp"
#include "platform/bluetooth/Peripheral.hpp"

namespace tideway::bluetooth {

// The plugin's object for one remote peripheral, kept for the life of the process. As the peripheral's
// delegate it runs service discovery after the link comes up and completes the connection, and it
// carries out reads, writes, notification subscriptions, descriptor access and RSSI reads, each answered
// through a ResultCallback under a text key with a time-out. Main thread only.
class Device : public platform::bluetooth::PeripheralDelegate, public std::enable_shared_from_this<Device> {
 public:
  using UUID = platform::bluetooth::UUID;
  using Peripheral = platform::bluetooth::Peripheral;
  using Characteristic = platform::bluetooth::Characteristic;
  using Descriptor = platform::bluetooth::Descriptor;
  using Service = platform::bluetooth::Service;
  using BluetoothError = platform::bluetooth::BluetoothError;
  using ErrorOption = std::optional<BluetoothError>;

  // A new device, set as the peripheral's delegate.
  static std::shared_ptr<Device> make(std::shared_ptr<Peripheral> peripheral);
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  std::optional<std::string> getName() const;
  std::string getId() const;
  bool isConnected() const;
  const std::shared_ptr<Peripheral>& getPeripheral() const { return peripheral_; }
  void updatePeripheral(std::shared_ptr<Peripheral> newPeripheral);

  void setOnConnected(double connectionTimeout, bool skipDescriptorDiscovery, ResultCallback callback);
  void didDiscoverServices(Peripheral& peripheral, const ErrorOption& error) override;
  void didDiscoverCharacteristicsFor(Peripheral& peripheral, const std::shared_ptr<Service>& service,
                                     const ErrorOption& error) override;
  void didDiscoverDescriptorsFor(Peripheral& peripheral, const std::shared_ptr<Characteristic>& characteristic,
                                 const ErrorOption& error) override;
  void cancelConnectTimeout();
  std::vector<std::shared_ptr<Service>> getServices() const;
  void discoverServices(double timeout, ResultCallback callback);
  std::int64_t getMtu() const;
  void readRssi(double timeout, ResultCallback callback);
  void didReadRSSI(Peripheral& peripheral, int rssi, const ErrorOption& error) override;

  void read(const UUID& serviceUUID, const UUID& characteristicUUID, double timeout, ResultCallback callback);
  void didUpdateValueFor(Peripheral& peripheral, const std::shared_ptr<Characteristic>& characteristic,
                         const ErrorOption& error) override;
  void readDescriptor(const UUID& serviceUUID, const UUID& characteristicUUID, const UUID& descriptorUUID,
                      double timeout, ResultCallback callback);
  void didUpdateValueFor(Peripheral& peripheral, const std::shared_ptr<Descriptor>& descriptor,
                         const ErrorOption& error) override;
  void write(const UUID& serviceUUID, const UUID& characteristicUUID, const std::string& value,
             platform::bluetooth::WriteType writeType, double timeout, ResultCallback callback);
  void didWriteValueFor(Peripheral& peripheral, const std::shared_ptr<Characteristic>& characteristic,
                        const ErrorOption& error) override;
  void writeDescriptor(const UUID& serviceUUID, const UUID& characteristicUUID, const UUID& descriptorUUID,
                       const std::string& value, double timeout, ResultCallback callback);
  void didWriteValueFor(Peripheral& peripheral, const std::shared_ptr<Descriptor>& descriptor,
                        const ErrorOption& error) override;
  // `notifyCallback` (absent when disabling) hears every later value of the characteristic.
  void setNotifications(const UUID& serviceUUID, const UUID& characteristicUUID, bool enable,
                        std::optional<ResultCallback> notifyCallback, double timeout, ResultCallback callback);
  void didUpdateNotificationStateFor(Peripheral& peripheral, const std::shared_ptr<Characteristic>& characteristic,
                                     const ErrorOption& error) override;

 private:
  explicit Device(std::shared_ptr<Peripheral> peripheral) : peripheral_(std::move(peripheral)) {}

  std::shared_ptr<Characteristic> getCharacteristic(const UUID& serviceUUID, const UUID& characteristicUUID) const;
  std::shared_ptr<Descriptor> getDescriptor(const UUID& serviceUUID, const UUID& characteristicUUID,
                                            const UUID& descriptorUUID) const;
  void completeIfDiscovered();
  std::string getKey(const std::string& prefix, const Characteristic* characteristic) const;
  void resolve(const std::string& key, const std::string& message);
  void reject(const std::string& key, const std::string& message);
  void setTimeout(const std::string& key, const std::string& message, double timeout);

  std::shared_ptr<Peripheral> peripheral_;
  CallbackMap callbackMap_;
  TimeoutMap timeoutMap_;
  std::int64_t servicesCount_ = 0;
  std::int64_t servicesDiscovered_ = 0;
  std::int64_t characteristicsCount_ = 0;
  std::int64_t characteristicsDiscovered_ = 0;
  bool skipDescriptorDiscovery_ = false;
};

// The text a UUID contributes to a request key: its 128-bit form in upper case, so that short forms
// meet the keys that completion events build.
std::string keyText(const platform::bluetooth::UUID& uuid);

}  // namespace tideway::bluetooth
