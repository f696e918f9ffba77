/*
 * Keeps a local copy of a service's object tree in step with the bus. make() subscribes to the
 * service's signals and watches its name; when an owner appears, ownerChanged() and load() ask for
 * a snapshot that loaded() stores, and signalled() then applies increments to the same map.
 * generation_ ties an answer to the owner change that asked for it, while loaded_ and hasOwner_
 * decide whether signals count. The state has no lock, so handlers and readers must all run on
 * queue_.
 */
#include "platform/dbus/ObjectCache.hpp"

#include <gio/gio.h>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::dbus {

namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// A value of another type gives an empty map. In the format, &s lends a name that stays owned by
// the dictionary, while @a{sv} hands out a new reference, which take() adopts.
ObjectCache::Interfaces interfacesFrom(const Variant& dictionary) {
  ObjectCache::Interfaces interfaces;
  if (!dictionary.hasType("a{sa{sv}}")) return interfaces;
  GVariantIter iter;
  g_variant_iter_init(&iter, dictionary.get());
  const gchar* name = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "{&s@a{sv}}", &name, &properties)) {
    interfaces[name] = propertiesFrom(Variant::take(properties));
  }
  return interfaces;
}

}  // namespace

std::shared_ptr<ObjectCache> ObjectCache::make(std::shared_ptr<Connection> connection, Settings settings,
                                               std::shared_ptr<dispatch::DispatchQueue> queue,
                                               std::weak_ptr<Observer> observer) {
  std::shared_ptr<ObjectCache> cache(
      new ObjectCache(std::move(connection), std::move(settings), std::move(queue), std::move(observer)));
  // Runs once the shared_ptr exists: start() uses weak_from_this(), which would yield an empty
  // pointer inside the constructor and leave the handlers deaf.
  cache->start();
  return cache;
}

ObjectCache::ObjectCache(std::shared_ptr<Connection> connection, Settings settings,
                         std::shared_ptr<dispatch::DispatchQueue> queue, std::weak_ptr<Observer> observer)
    : connection_(std::move(connection)),
      settings_(std::move(settings)),
      queue_(std::move(queue)),
      observer_(std::move(observer)) {}

// Signals first, then the owner: what the service says after its snapshot arrives after the snapshot.
void ObjectCache::start() {
  awaitingOwner_ = std::make_unique<dispatch::ActivityHold>();
  // The handlers hold the cache weakly because the cache owns their subscriptions; a strong
  // pointer would form a cycle and keep both alive.
  auto onSignal = [weakSelf = weak_from_this()](const Signal& signal) {
    if (auto self = weakSelf.lock()) self->signalled(signal);
  };
  managerSignals_ = connection_->subscribe({settings_.service, kObjectManager, "", settings_.root}, queue_, onSignal);
  propertySignals_ = connection_->subscribe({settings_.service, kProperties, "PropertiesChanged", ""}, queue_, onSignal);
  ownerWatch_ = connection_->watchName(settings_.service, queue_, [weakSelf = weak_from_this()](bool hasOwner) {
    if (auto self = weakSelf.lock()) self->ownerChanged(hasOwner);
  });
}

void ObjectCache::ownerChanged(bool hasOwner) {
  awaitingOwner_.reset();
  hasOwner_ = hasOwner;
  // Makes answers to earlier loads stale. If the owner appears (1), leaves (2) and returns (3), an
  // answer asked for at 1 no longer matches and loaded() drops it.
  ++generation_;
  if (hasOwner) {
    load();
    return;
  }
  // Gone from the bus: nothing it exported is there any longer.
  objects_.clear();
  // An absent service counts as loaded with an empty map, so hasService() is what tells it from a
  // present one that exports nothing.
  loaded_ = true;
  if (auto watcher = observer()) watcher->objectsReloaded(*this);
}

void ObjectCache::load() {
  // Until the answer comes, signalled() ignores signals and objects_ keeps its previous content.
  loaded_ = false;
  connection_->call({settings_.service, settings_.root, kObjectManager, "GetManagedObjects", nullptr},
                    settings_.callTimeout, queue_,
                    [weakSelf = weak_from_this(), generation = generation_](Reply reply) {
                      if (auto self = weakSelf.lock()) self->loaded(generation, std::move(reply));
                    });
}

void ObjectCache::loaded(std::uint64_t generation, Reply reply) {
  if (generation != generation_) return;
  objects_.clear();
  loaded_ = true;
  if (!reply.ok()) {
    if (auto watcher = observer()) watcher->loadFailed(*this, *reply.error);
    return;
  }
  const Variant all = reply.body.child(0);
  if (all.hasType("a{oa{sa{sv}}}")) {
    GVariantIter iter;
    g_variant_iter_init(&iter, all.get());
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
      if (underRoot(path)) objects_[path] = interfacesFrom(Variant::take(interfaces));
      else g_variant_unref(interfaces);
    }
  }
  if (auto watcher = observer()) watcher->objectsReloaded(*this);
}

// The root itself does not count as under it. With root "/org/bluez", the path "/org/bluez/hci0"
// passes because its character at index 10 is a slash, while "/org/bluezfoo" shares the prefix but
// fails there.
bool ObjectCache::underRoot(const std::string& path) const {
  const std::string& root = settings_.root;
  if (root == "/") return path != "/";
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

void ObjectCache::signalled(const Signal& signal) {
  if (!loaded_ || !hasOwner_) return;  // the snapshot on its way already holds it
  if (signal.member == "InterfacesAdded") {
    added(signal.parameters);
  } else if (signal.member == "InterfacesRemoved") {
    removed(signal.parameters);
  } else if (signal.member == "PropertiesChanged") {
    changed(signal.path, signal.parameters);
  }
}

void ObjectCache::added(const Variant& parameters) {
  if (!parameters.hasType("(oa{sa{sv}})")) return;
  const std::string path = *parameters.child(0).string();
  if (!underRoot(path)) return;
  Interfaces interfaces = interfacesFrom(parameters.child(1));
  Interfaces& object = objects_[path];
  // Merges by interface name: an interface already held has its properties replaced whole, and the
  // object's other interfaces stay.
  for (const auto& [name, properties] : interfaces) object[name] = properties;
  if (auto watcher = observer()) watcher->interfacesAdded(*this, path, interfaces);
}

void ObjectCache::removed(const Variant& parameters) {
  if (!parameters.hasType("(oas)")) return;
  const std::string path = *parameters.child(0).string();
  auto object = objects_.find(path);
  if (object == objects_.end()) return;
  Interfaces gone;
  const std::vector<std::string> names = *parameters.child(1).strings();
  for (const auto& name : names) {
    auto interface = object->second.find(name);
    if (interface == object->second.end()) continue;
    // Moves the entry out with its last properties for the observer, so a name listed twice is not
    // found the second time.
    gone.insert(object->second.extract(interface));
  }
  if (object->second.empty()) objects_.erase(object);
  if (!gone.empty()) {
    if (auto watcher = observer()) watcher->interfacesRemoved(*this, path, gone);
  }
}

void ObjectCache::changed(const std::string& path, const Variant& parameters) {
  if (!parameters.hasType("(sa{sv}as)")) return;
  auto object = objects_.find(path);
  if (object == objects_.end()) return;
  const std::string interfaceName = *parameters.child(0).string();
  auto interface = object->second.find(interfaceName);
  if (interface == object->second.end()) return;
  Properties changedProperties = propertiesFrom(parameters.child(1));
  std::vector<std::string> invalidated = *parameters.child(2).strings();
  for (const auto& [name, value] : changedProperties) interface->second[name] = value;
  // Erased after the new values are stored, so a name in both lists ends up absent and property()
  // answers with an empty value for it.
  for (const auto& name : invalidated) interface->second.erase(name);
  if (auto watcher = observer()) watcher->propertiesChanged(*this, path, interfaceName, changedProperties, invalidated);
}

// The pointer leads into objects_ and dies with its entry, so it must not be kept across a removal
// or reload; property() returns a value with its own reference instead.
const Properties* ObjectCache::find(const std::string& path, const std::string& interface) const {
  auto object = objects_.find(path);
  if (object == objects_.end()) return nullptr;
  auto found = object->second.find(interface);
  return found == object->second.end() ? nullptr : &found->second;
}

Variant ObjectCache::property(const std::string& path, const std::string& interface, const std::string& name) const {
  const Properties* properties = find(path, interface);
  if (!properties) return {};
  auto found = properties->find(name);
  return found == properties->end() ? Variant() : found->second;
}

}  // namespace tideway::platform::dbus
