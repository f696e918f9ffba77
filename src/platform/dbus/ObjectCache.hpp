#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/Activity.hpp"

namespace tideway::platform::dbus {

// Mirrors the objects a service exports through its object manager: fed by GetManagedObjects when the
// service appears on the bus, then by InterfacesAdded, InterfacesRemoved and PropertiesChanged, and
// emptied when the service leaves the bus. It lives on the queue it was made for: every reader and
// every observer call is on that queue, after the cache took the change.
class ObjectCache : public std::enable_shared_from_this<ObjectCache> {
 public:
  using Interfaces = std::map<std::string, Properties>;

  class Observer {
   public:
    virtual ~Observer() = default;
    // The whole picture is new: the first answer, the service left the bus (empty) or came back.
    virtual void objectsReloaded(ObjectCache&) {}
    // The service answered GetManagedObjects with an error (it stays empty).
    virtual void loadFailed(ObjectCache&, const Error&) {}
    virtual void interfacesAdded(ObjectCache&, const std::string& /*path*/, const Interfaces& /*added*/) {}
    // What was removed, with its last properties.
    virtual void interfacesRemoved(ObjectCache&, const std::string& /*path*/, const Interfaces& /*removed*/) {}
    virtual void propertiesChanged(ObjectCache&, const std::string& /*path*/, const std::string& /*interface*/,
                                   const Properties& /*changed*/, const std::vector<std::string>& /*invalidated*/) {}
  };

  struct Settings {
    std::string service;         // "org.bluez"
    std::string root = "/";      // where its object manager is
    std::chrono::milliseconds callTimeout{10000};
  };

  // Starts watching at once; the observer (held weakly) hears from the queue.
  static std::shared_ptr<ObjectCache> make(std::shared_ptr<Connection> connection, Settings settings,
                                           std::shared_ptr<dispatch::DispatchQueue> queue,
                                           std::weak_ptr<Observer> observer);
  ObjectCache(const ObjectCache&) = delete;
  ObjectCache& operator=(const ObjectCache&) = delete;

  // The service has an owner and its objects were loaded.
  bool isLoaded() const { return loaded_; }
  bool hasService() const { return hasOwner_; }
  const std::map<std::string, Interfaces>& objects() const { return objects_; }
  const Properties* find(const std::string& path, const std::string& interface) const;
  // An empty value when the object, the interface or the property is missing.
  Variant property(const std::string& path, const std::string& interface, const std::string& name) const;

 private:
  ObjectCache(std::shared_ptr<Connection> connection, Settings settings,
              std::shared_ptr<dispatch::DispatchQueue> queue, std::weak_ptr<Observer> observer);
  void start();
  void ownerChanged(bool hasOwner);
  void load();
  void loaded(std::uint64_t generation, Reply reply);
  void signalled(const Signal& signal);
  void added(const Variant& parameters);
  void removed(const Variant& parameters);
  void changed(const std::string& path, const Variant& parameters);
  bool underRoot(const std::string& path) const;
  std::shared_ptr<Observer> observer() const { return observer_.lock(); }

  std::shared_ptr<Connection> connection_;
  Settings settings_;
  std::shared_ptr<dispatch::DispatchQueue> queue_;
  std::weak_ptr<Observer> observer_;
  std::unique_ptr<SignalSubscription> managerSignals_;
  std::unique_ptr<SignalSubscription> propertySignals_;
  std::unique_ptr<SignalSubscription> ownerWatch_;
  // Until the bus said whether the service is there, the cache counts as work in flight.
  std::unique_ptr<dispatch::ActivityHold> awaitingOwner_;
  std::map<std::string, Interfaces> objects_;
  bool hasOwner_ = false;
  bool loaded_ = false;
  std::uint64_t generation_ = 0;  // which load is current; stale answers check it
};

}  // namespace tideway::platform::dbus
