#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/Peripheral.hpp"
#include "platform/bluetooth/bluez/BluezErrors.hpp"
#include "platform/bluetooth/bluez/RequestQueue.hpp"
#include "platform/dbus/Variant.hpp"

namespace tideway::platform::bluetooth::bluez {

class BluezBackend;
class BluezCentralManager;

// Implements one BlueZ device (…/dev_XX_XX_XX_XX_XX_XX) as a peripheral: its link, seen through the
// device's Connected and ServicesResolved, and its GATT objects, read from BlueZ's object tree. The
// backend owns one per device and every central sees that same object. Requests to one attribute go
// out one at a time. Main thread.
class BluezPeripheral : public Peripheral, public std::enable_shared_from_this<BluezPeripheral> {
 public:
  BluezPeripheral(std::weak_ptr<BluezBackend> backend, std::string path, UUID identifier);
  BluezPeripheral(const BluezPeripheral&) = delete;
  BluezPeripheral& operator=(const BluezPeripheral&) = delete;

  const UUID& identifier() const override { return identifier_; }
  std::optional<std::string> name() const override;
  PeripheralState state() const override { return state_; }
  std::optional<std::vector<std::shared_ptr<Service>>> services() const override { return discovered_; }
  void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) override { delegate_ = std::move(delegate); }
  void discoverServices(const std::optional<std::vector<UUID>>& serviceUUIDs) override;
  void discoverCharacteristics(const std::optional<std::vector<UUID>>& characteristicUUIDs,
                               const std::shared_ptr<Service>& service) override;
  void discoverDescriptors(const std::shared_ptr<Characteristic>& characteristic) override;
  void readRSSI() override;
  void readValue(const std::shared_ptr<Characteristic>& characteristic) override;
  void readValue(const std::shared_ptr<Descriptor>& descriptor) override;
  void writeValue(const foundation::Data& value, const std::shared_ptr<Characteristic>& characteristic,
                  WriteType type) override;
  void writeValue(const foundation::Data& value, const std::shared_ptr<Descriptor>& descriptor) override;
  void setNotifyValue(bool enabled, const std::shared_ptr<Characteristic>& characteristic) override;
  std::size_t maximumWriteValueLength(WriteType type) const override;

  // Backend side, main thread.
  const std::string& path() const { return path_; }
  void connectFrom(const std::shared_ptr<BluezCentralManager>& central);
  void cancelFrom(const BluezCentralManager& central);
  void deviceChanged(const dbus::Properties& changed);
  void deviceVanished();
  void characteristicChanged(const std::string& path, const dbus::Properties& changed);
  void adapterDown();
  // A link whose central is gone ends, without events.
  void releaseOrphanedLink();

 private:
  struct CharacteristicNode {
    std::shared_ptr<Characteristic> object;
    bool subscribed = false;   // StartNotify sent (values are this central's from then on)
    bool readPending = false;  // a ReadValue is out: its answer carries the value
  };

  // The BlueZ object path of an attribute object this peripheral handed out.
  const std::string* pathOf(const Service* object) const;
  const std::string* pathOf(const Characteristic* object) const;
  const std::string* pathOf(const Descriptor* object) const;
  bool connected() const { return state_ == PeripheralState::connected; }
  int linkMtu() const;
  // Calls BlueZ; `answered` runs on the main queue while the same link is still up.
  void send(const std::string& path, const char* interface, const char* method, GVariant* arguments,
            std::chrono::milliseconds timeout, std::function<void(BluezPeripheral&, dbus::Reply)> answered);
  // Queues a request behind the others of the same attribute.
  void enqueue(const std::string& path, RequestQueue::Request request);
  // Runs `event` as a task of its own while the same link is still up.
  void answer(std::function<void(BluezPeripheral&, PeripheralDelegate&)> event);
  // Tells the delegate now (the caller is a task of its own already).
  template <typename Event>
  void tell(Event event) {
    if (auto delegate = delegate_.lock()) event(*delegate);
  }
  void writeCharacteristic(const std::string& path, const foundation::Data& value,
                           const std::shared_ptr<Characteristic>& characteristic, WriteType type);
  void changeNotifying(const std::string& path, bool enabled, const std::shared_ptr<Characteristic>& characteristic);
  std::vector<std::string> childrenOf(const std::string& parent, const char* interface, const char* link) const;
  void checkLinkUp();
  void linkUp();
  void failConnection(BluetoothError error);
  void lose(std::optional<BluetoothError> error);
  void endLink();
  void disconnectDevice();
  std::shared_ptr<BluezCentralManager> owner() const { return owner_.lock(); }

  std::weak_ptr<BluezBackend> backend_;
  const std::string path_;
  const UUID identifier_;
  std::weak_ptr<PeripheralDelegate> delegate_;
  PeripheralState state_ = PeripheralState::disconnected;
  std::weak_ptr<BluezCentralManager> owner_;
  std::uint64_t link_ = 0;  // which link (or attempt) is current; stale answers check it
  bool connectAnswered_ = false;
  bool sawConnected_ = false;
  mutable std::optional<std::string> lastName_;
  std::optional<std::vector<std::shared_ptr<Service>>> discovered_;
  // The attribute objects by BlueZ object path; they live as long as the peripheral, so a second
  // discovery hands out the same objects.
  std::map<std::string, std::shared_ptr<Service>> serviceObjects_;
  std::map<std::string, CharacteristicNode> characteristics_;
  std::map<std::string, std::shared_ptr<Descriptor>> descriptorObjects_;
  std::map<std::string, RequestQueue> queues_;
};

}  // namespace tideway::platform::bluetooth::bluez
