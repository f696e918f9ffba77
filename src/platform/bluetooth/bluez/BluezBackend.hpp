#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/dbus/ObjectCache.hpp"

namespace tideway::platform::bluetooth::bluez {

class BluezCentralManager;
class BluezPeripheral;

struct BluezSettings {
  std::string applicationId;                  // peripheral identifiers differ per application
  std::optional<std::string> adapterAddress;  // the adapter to use; the first one when absent
  std::chrono::milliseconds callTimeout{10000};       // adapter calls, Disconnect, notification sessions
  std::chrono::milliseconds connectTimeout{40000};    // Device1.Connect
  std::chrono::milliseconds attributeTimeout{35000};  // reads and writes (BlueZ gives up after 30 s)
  double servicesResolvedSeconds = 30;  // after Connect, how long the link may take to resolve services
};

// The BlueZ backend of the Bluetooth central: one connection to BlueZ on the system bus and a mirror of
// its object tree, shared by every central it makes. It picks the adapter, works out the adapter's
// state, owns one peripheral object per BlueZ device and hands BlueZ's news to the centrals and
// peripherals concerned. Main thread only (the D-Bus layer answers there).
class BluezBackend : public CentralManagerFactory,
                     public dbus::ObjectCache::Observer,
                     public std::enable_shared_from_this<BluezBackend> {
 public:
  static std::shared_ptr<BluezBackend> make(std::shared_ptr<dbus::Connection> bus, BluezSettings settings);
  ~BluezBackend() override;
  BluezBackend(const BluezBackend&) = delete;
  BluezBackend& operator=(const BluezBackend&) = delete;

  std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) override;

  // For centrals and peripherals.
  const BluezSettings& settings() const { return settings_; }
  const dbus::ObjectCache& objects() const { return *objects_; }
  ManagerState adapterState() const { return state_; }
  const std::string& adapterPath() const { return adapter_; }
  // A method call to BlueZ, answered on the main queue.
  void call(const std::string& path, const char* interface, const char* method, GVariant* arguments,
            std::chrono::milliseconds timeout, std::function<void(dbus::Reply)> handler);
  // An answer said this process may not use Bluetooth.
  void accessDenied();
  // The adapter's devices (object paths).
  std::vector<std::string> devicePaths() const;
  std::shared_ptr<BluezPeripheral> peripheralAt(const std::string& devicePath);
  std::shared_ptr<BluezPeripheral> peripheralWith(const UUID& identifier);
  // Links whose central is gone end, without events.
  void releaseOrphanedLinks();
  // The RSSI BlueZ last reported for a device, even when it has dropped it since.
  std::optional<int> lastRssi(const std::string& devicePath) const;

  // ObjectCache::Observer
  void objectsReloaded(dbus::ObjectCache& cache) override;
  void loadFailed(dbus::ObjectCache& cache, const dbus::Error& error) override;
  void interfacesAdded(dbus::ObjectCache& cache, const std::string& path, const dbus::ObjectCache::Interfaces& added) override;
  void interfacesRemoved(dbus::ObjectCache& cache, const std::string& path,
                         const dbus::ObjectCache::Interfaces& removed) override;
  void propertiesChanged(dbus::ObjectCache& cache, const std::string& path, const std::string& interface,
                         const dbus::Properties& changed, const std::vector<std::string>& invalidated) override;

 private:
  BluezBackend(std::shared_ptr<dbus::Connection> bus, BluezSettings settings);
  void chooseAdapter();
  void updateState();
  ManagerState currentState() const;
  bool isAdapterDevice(const std::string& path) const;
  void noteRssi(const std::string& path, const dbus::Properties& device);
  std::shared_ptr<BluezPeripheral> peripheralOwning(const std::string& attributePath) const;
  std::vector<std::shared_ptr<BluezCentralManager>> centrals();

  std::shared_ptr<dbus::Connection> bus_;
  BluezSettings settings_;
  std::shared_ptr<dbus::ObjectCache> objects_;
  std::string adapter_;  // object path of the adapter in use; empty when there is none
  ManagerState state_ = ManagerState::unknown;
  bool accessDenied_ = false;
  std::vector<std::weak_ptr<BluezCentralManager>> centrals_;
  std::map<std::string, std::shared_ptr<BluezPeripheral>> peripherals_;  // by device path
  std::map<std::string, int> lastRssi_;
};

}  // namespace tideway::platform::bluetooth::bluez
