#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bluetooth/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::bluetooth {

class Characteristic;
class Service;

// The bits of a characteristic's property mask.
namespace CharacteristicProperty {
inline constexpr std::uint32_t broadcast = 1;
inline constexpr std::uint32_t read = 2;
inline constexpr std::uint32_t writeWithoutResponse = 4;
inline constexpr std::uint32_t write = 8;
inline constexpr std::uint32_t notify = 16;
inline constexpr std::uint32_t indicate = 32;
inline constexpr std::uint32_t authenticatedSignedWrites = 64;
inline constexpr std::uint32_t extendedProperties = 128;
inline constexpr std::uint32_t notifyEncryptionRequired = 256;
inline constexpr std::uint32_t indicateEncryptionRequired = 512;
}  // namespace CharacteristicProperty

// The GATT objects of a peripheral as its discovery found them. A backend creates and updates them
// (the setters); users read them. Main thread only, like the rest of the Bluetooth layer.

// A descriptor's value is text (a user description), a number (configuration bits) or bytes.
class Descriptor {
 public:
  Descriptor(UUID uuid, std::weak_ptr<Characteristic> characteristic)
      : uuid_(std::move(uuid)), characteristic_(std::move(characteristic)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  const UUID& uuid() const { return uuid_; }
  std::shared_ptr<Characteristic> characteristic() const { return characteristic_.lock(); }
  const std::optional<foundation::Value>& value() const { return value_; }
  void setValue(std::optional<foundation::Value> value) { value_ = std::move(value); }

 private:
  UUID uuid_;
  std::weak_ptr<Characteristic> characteristic_;
  std::optional<foundation::Value> value_;
};

class Characteristic {
 public:
  Characteristic(UUID uuid, std::uint32_t properties, std::weak_ptr<Service> service)
      : uuid_(std::move(uuid)), properties_(properties), service_(std::move(service)) {}
  Characteristic(const Characteristic&) = delete;
  Characteristic& operator=(const Characteristic&) = delete;

  const UUID& uuid() const { return uuid_; }
  std::uint32_t properties() const { return properties_; }
  std::shared_ptr<Service> service() const { return service_.lock(); }
  // The latest value read or notified; absent until one arrived.
  const std::optional<foundation::Data>& value() const { return value_; }
  bool isNotifying() const { return notifying_; }
  // Absent until descriptor discovery ran for this characteristic.
  const std::optional<std::vector<std::shared_ptr<Descriptor>>>& descriptors() const { return descriptors_; }

  void setValue(std::optional<foundation::Data> value) { value_ = std::move(value); }
  void setNotifying(bool notifying) { notifying_ = notifying; }
  void setDescriptors(std::optional<std::vector<std::shared_ptr<Descriptor>>> descriptors) {
    descriptors_ = std::move(descriptors);
  }

 private:
  UUID uuid_;
  std::uint32_t properties_;
  std::weak_ptr<Service> service_;
  std::optional<foundation::Data> value_;
  bool notifying_ = false;
  std::optional<std::vector<std::shared_ptr<Descriptor>>> descriptors_;
};

class Service {
 public:
  Service(UUID uuid, bool isPrimary = true) : uuid_(std::move(uuid)), primary_(isPrimary) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const UUID& uuid() const { return uuid_; }
  bool isPrimary() const { return primary_; }
  // Absent until characteristic discovery ran for this service.
  const std::optional<std::vector<std::shared_ptr<Characteristic>>>& characteristics() const {
    return characteristics_;
  }
  void setCharacteristics(std::optional<std::vector<std::shared_ptr<Characteristic>>> characteristics) {
    characteristics_ = std::move(characteristics);
  }

 private:
  UUID uuid_;
  bool primary_;
  std::optional<std::vector<std::shared_ptr<Characteristic>>> characteristics_;
};

}  // namespace tideway::platform::bluetooth
