/*
 * Recreates a parsed world inside a mocked BlueZ on D-Bus and turns a test's commands into calls
 * to the mock. make checks the world and opens the bus; start then builds the adapter, devices and
 * attributes before it creates the backend and installs it as the central factory. Building
 * records the object path of every attribute the mock accepts in attributes_, which sendValue and
 * writes use to translate between world ids and BlueZ paths. Calls to the mock go through
 * callMock, which waits for the answer. Worlds share one mock, so each has an adapter number of
 * its own.
 */
#include "support/BluezMockWorld.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/bluetooth/Attributes.hpp"
#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/bluez/BluezConversions.hpp"
#include "platform/bluetooth/bluez/BluezPeripheral.hpp"
#include "platform/bluetooth/bluez/DeviceIdentifier.hpp"
#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "support/MockBluez.hpp"

namespace tideway::testing {

namespace bluetooth = platform::bluetooth;
namespace bluez = platform::bluetooth::bluez;
namespace dbus = platform::dbus;
namespace sim = platform::bluetooth::sim;
using bluetooth::ManagerState;

namespace {

// Long enough for a mock on a machine busy with builds, short enough that a silent one ends the test.
constexpr auto kMockPatience = std::chrono::seconds(5);
// Serves as the backend's call, connect and attribute timeout alike, see start.
constexpr auto kBackendPatience = std::chrono::milliseconds(2000);

// The bus and mock of this test program: a new one for each world would cost a tenth of a second.
const MockBluez& sharedMock() {
  // Made on first use and kept until the program ends, so worlds that follow one another meet the
  // same mock.
  static MockBluez mock;
  return mock;
}

// Once the mock has let a call time out, the test has failed, and no later command waits for it.
bool mockSilent = false;
// Takes the result of the call, so a load that failed is tried again by the next world.
bool templateLoaded = false;  // the GATT template, once for the shared mock

// The low 16 bits as two address bytes, high byte first: 258 gives "01:02". The masks hold each
// half to two digits, which with the colon and the terminator fill the six characters exactly.
std::string hexPair(int value) {
  char text[6];
  std::snprintf(text, sizeof text, "%02X:%02X", (value >> 8) & 0xff, value & 0xff);
  return text;
}

// Builds one a{sv} argument. end() may be called once and hands out a floating variant, which the
// g_variant_new or add that receives it takes over. The destructor frees what a dictionary
// abandoned before end() still holds; after end() nothing is left to free.
class Dictionary {
 public:
  Dictionary() { g_variant_builder_init(&builder_, G_VARIANT_TYPE("a{sv}")); }
  ~Dictionary() { g_variant_builder_clear(&builder_); }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  // Takes over a floating value, so callers pass a fresh g_variant_new_... result and do not
  // release it.
  Dictionary& add(const std::string& key, GVariant* value) {
    g_variant_builder_add(&builder_, "{sv}", key.c_str(), value);
    return *this;
  }
  GVariant* end() { return g_variant_builder_end(&builder_); }

 private:
  GVariantBuilder builder_;
};

GVariant* strings(const std::vector<std::string>& texts) {
  GVariantBuilder builder;
  // The type is named up front because GLib cannot infer an element type from an empty list; with
  // it, no texts make a valid empty array.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& text : texts) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

GVariant* bytes(const platform::foundation::Data& data) { return dbus::byteArray(data); }

// BlueZ keeps the first company's data only; the company identifier comes first, least significant byte first.
GVariant* manufacturerData(const platform::foundation::Data& data) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{qv}"));
  // The bytes 34 12 AA become the key 0x1234 with the value AA. Fewer than two bytes hold no
  // identifier, and the dictionary stays empty.
  if (data.size() >= 2) {
    const auto company = static_cast<guint16>(data[0] | (data[1] << 8));
    g_variant_builder_add(&builder, "{qv}", company, bytes({data.begin() + 2, data.end()}));
  }
  return g_variant_builder_end(&builder);
}

std::vector<std::string> flagsOf(std::uint32_t properties) {
  namespace Property = bluetooth::CharacteristicProperty;
  // Flags come out in the order of this table, whatever the order in the world file: read and
  // notify together give "read", "notify". A bit without a row here is dropped.
  static const std::pair<std::uint32_t, const char*> flags[] = {
      {Property::broadcast, "broadcast"},
      {Property::read, "read"},
      {Property::writeWithoutResponse, "write-without-response"},
      {Property::write, "write"},
      {Property::notify, "notify"},
      {Property::indicate, "indicate"},
      {Property::authenticatedSignedWrites, "authenticated-signed-writes"},
      {Property::extendedProperties, "extended-properties"},
  };
  std::vector<std::string> named;
  for (const auto& [bit, flag] : flags) {
    if (properties & bit) named.push_back(flag);
  }
  return named;
}

// A descriptor's value on the air: a number is a 16-bit field (least significant byte first), text
// is UTF-8.
platform::foundation::Data descriptorBytes(const std::optional<platform::foundation::Value>& value) {
  if (!value) return {};
  if (const auto* data = value->data()) return *data;
  if (const auto* text = value->string()) return {text->begin(), text->end()};
  // 258 becomes 02 01. Higher bits are cut off, so 0x12345 becomes 45 23. A value that is neither
  // data, text nor an integer ends up empty, as a missing one does.
  if (const auto* number = value->integer()) {
    return {static_cast<std::uint8_t>(*number & 0xff), static_cast<std::uint8_t>((*number >> 8) & 0xff)};
  }
  return {};
}

// Accepts exactly one report, and only of the four states listed. No report, several, or another
// state gives nothing, and make then rejects the world.
std::optional<ManagerState> startState(const sim::World& world) {
  if (world.adapter.size() != 1) return std::nullopt;
  switch (world.adapter[0]) {
    case ManagerState::poweredOn:
    case ManagerState::poweredOff:
    case ManagerState::unsupported:
    case ManagerState::unauthorized: return world.adapter[0];
    default: return std::nullopt;
  }
}

// A peripheral that is neither known nor advertised gets no device object in the mock. Commands
// must allow for that: dropLink returns early for it, and sendValue finds no path.
bool inBlueZ(const sim::WorldPeripheral& peripheral) { return peripheral.known || peripheral.advertisement; }

}  // namespace

// Each way to fail records a test failure and returns null, so a caller has to check the pointer.
// The world is checked before anything is built, which leaves nothing in the mock to take back
// when it is rejected.
std::unique_ptr<BluetoothWorld> BluezMockWorld::make(const std::string& worldJson) {
  std::string error;
  auto world = sim::parseWorld(worldJson, error);
  if (!world) {
    ADD_FAILURE() << "not a world: " << error;
    return nullptr;
  }
  const auto state = startState(*world);
  if (!state) {
    std::string reports;
    for (const auto report : world->adapter) reports += std::string(" ") + bluetooth::managerStateName(report);
    ADD_FAILURE() << "BlueZ cannot make the adapter reports [" << reports
                  << " ]: it reports one state, once its objects are read, and has no unknown or resetting state";
    return nullptr;
  }
  if (!sharedMock().failure().empty()) {
    ADD_FAILURE() << sharedMock().failure();
    return nullptr;
  }
  // Counts up for the whole program, so names never repeat on the shared mock: the third world
  // gets hci3 and an adapter address that ends in 00:03.
  static int worlds = 0;
  auto made = std::make_unique<BluezMockWorld>(std::move(*world), ++worlds);
  if (!made->bus_) return nullptr;
  made->start(*state);
  return made;
}

// Does not throw when the bus cannot be reached: bus_ stays empty, and make discards the object
// before start would use it.
BluezMockWorld::BluezMockWorld(sim::World world, int number)
    : world_(std::move(world)), adapterName_("hci" + std::to_string(number)), adapterAddress_("00:7E:00:00:" + hexPair(number)) {
  std::string error;
  bus_ = dbus::Connection::open(dbus::Bus::system, error);
  if (!bus_) ADD_FAILURE() << "cannot reach the mock's bus: " << error;
}

void BluezMockWorld::start(ManagerState state) {
  if (!templateLoaded) {
    templateLoaded = callMock("AddTemplate", g_variant_new("(s@a{sv})", MockBluez::gattTemplate().c_str(), Dictionary().end()),
                              "org.freedesktop.DBus.Mock")
                         .ok();
  }
  // Unsupported is shown as a BlueZ without an adapter. Every other state but poweredOff starts
  // with a powered one, unauthorized included, as there the refusal below makes the difference.
  if (state != ManagerState::unsupported) addAdapter(state != ManagerState::poweredOff);
  // BlueZ refuses a process that D-Bus policy or polkit keeps away, from its first answer on.
  if (state == ManagerState::unauthorized) callMock("RefuseObjects", g_variant_new("(s)", "org.freedesktop.DBus.Error.AccessDenied"));
  bluez::BluezSettings settings;
  settings.applicationId = kApplicationId;
  settings.adapterAddress = adapterAddress_;
  settings.callTimeout = settings.connectTimeout = settings.attributeTimeout = kBackendPatience;
  // Comes after the adapter and devices, so that the backend's first read finds the world
  // complete.
  backend_ = bluez::BluezBackend::make(bus_, settings);
  bluetooth::installCentralManagerFactory(backend_);
  settle();  // the backend has read BlueZ's objects
  // Lifted only after settle, so that the backend's first read has met the refusal.
  if (state == ManagerState::unauthorized) callMock("ServeObjects", nullptr);
}

// The order matters. Effects under way finish first, then the adapter goes while the backend can
// still hear of it. The factory is cleared only if it is still this world's, so one installed
// since stays in place. The last settle lets work set off by the backend's end finish before the
// members go.
BluezMockWorld::~BluezMockWorld() {
  settle();
  if (adapterPresent_) removeAdapter();
  if (backend_ && bluetooth::installedCentralManagerFactory() == backend_) bluetooth::installCentralManagerFactory(nullptr);
  backend_.reset();
  settle();
}

// --- Building the world in BlueZ -------------------------------------------------------------------------

void BluezMockWorld::addAdapter(bool powered) {
  callMock("AddLEAdapter", g_variant_new("(ssb)", adapterName_.c_str(), adapterAddress_.c_str(), powered));
  adapterPresent_ = true;
  // Runs each time an adapter appears, also when one returns after unsupported, so the devices are
  // built anew from the world and not from their last state.
  for (const auto& peripheral : world_.peripherals) {
    if (inBlueZ(peripheral)) addDevice(peripheral);
  }
}

void BluezMockWorld::removeAdapter() {
  callMock("RemoveLEAdapter", g_variant_new("(s)", adapterName_.c_str()));
  adapterPresent_ = false;
  // The paths belonged to the removed adapter. addAdapter fills the map again if the adapter
  // returns.
  attributes_.clear();
}

// Works from the outside in, as each step needs the object path the mock returned for the one
// before: the device first, then its behaviour, its services and their characteristics. An empty
// path ends the work on this device.
void BluezMockWorld::addDevice(const sim::WorldPeripheral& peripheral) {
  Dictionary properties;
  const auto& advertisement = peripheral.advertisement;
  // BlueZ has one name for a device: the one it hears advertised, else the one it keeps from a link.
  auto name = advertisement && advertisement->data.localName ? advertisement->data.localName : peripheral.name;
  if (name) properties.add("Name", g_variant_new_string(name->c_str()));
  std::vector<std::string> uuids;
  // A device that is only known, without an advertisement, gets no RSSI, TxPower, manufacturer or
  // service data.
  if (advertisement) {
    const auto& data = advertisement->data;
    properties.add("RSSI", g_variant_new_int16(static_cast<gint16>(peripheral.rssi)));
    if (data.txPowerLevel) properties.add("TxPower", g_variant_new_int16(static_cast<gint16>(*data.txPowerLevel)));
    for (const auto& uuid : data.serviceUUIDs.value_or(std::vector<bluetooth::UUID>{})) uuids.push_back(bluez::bluezText(uuid));
    if (data.manufacturerData) properties.add("ManufacturerData", manufacturerData(*data.manufacturerData));
    if (data.serviceData) {
      Dictionary serviceData;
      for (const auto& [uuid, value] : *data.serviceData) serviceData.add(bluez::bluezText(uuid), bytes(value));
      properties.add("ServiceData", serviceData.end());
    }
  }
  if (peripheral.connectedToSystem) {
    // BlueZ lists the services it resolved on a link among the device's UUIDs.
    for (const auto& service : peripheral.services) uuids.push_back(bluez::bluezText(service.uuid));
    properties.add("Connected", g_variant_new_boolean(true)).add("ServicesResolved", g_variant_new_boolean(true));
  }
  properties.add("UUIDs", strings(uuids));
  // The peripheral is an element of world_, so the index is there to dereference. Its position
  // decides the address.
  const std::string address = deviceAddress(*indexOf(peripheral.id));
  const auto added = callMock("AddLEDevice", g_variant_new("(ss@a{sv})", adapterName_.c_str(), address.c_str(), properties.end()));
  const std::string path = added.body.child(0).string().value_or("");
  if (path.empty()) return;  // the mock refused (the test has failed)

  Dictionary behaviour;
  // One behaviour is chosen when several are set: an error wins over silence, and a services error
  // counts only when connecting itself has neither. With none set the key is left out.
  if (peripheral.connect.error) {
    behaviour.add("connect", g_variant_new_string("org.bluez.Error.Failed"));
  } else if (peripheral.connect.never) {
    behaviour.add("connect", g_variant_new_string("silent"));
  } else if (peripheral.servicesError) {
    behaviour.add("connect", g_variant_new_string("link-only"));
  }
  if (peripheral.disconnect.error) {
    behaviour.add("disconnect", g_variant_new_string("org.bluez.Error.Failed"));
  } else if (peripheral.disconnect.never) {
    behaviour.add("disconnect", g_variant_new_string("silent"));
  }
  callMock("SetBehaviour", g_variant_new("(o@a{sv})", path.c_str(), behaviour.end()));

  // One counter runs through the whole device. The first service takes 0x10 and its first
  // characteristic 0x11, with 0x12 for the value; a descriptor then gets 0x13 and the next
  // characteristic 0x14.
  int handle = 0x10;
  for (const auto& service : peripheral.services) {
    const auto reply = callMock("AddGattService", g_variant_new("(oqs)", path.c_str(), static_cast<guint16>(handle++),
                                                                bluez::bluezText(service.uuid).c_str()));
    const std::string servicePath = reply.body.child(0).string().value_or("");
    if (servicePath.empty()) return;
    for (const auto& characteristic : service.characteristics) {
      addCharacteristic(servicePath, handle, {peripheral.id, service.uuid, characteristic.uuid, std::nullopt}, characteristic,
                        peripheral.mtu);
    }
  }
}

// Takes the handle by reference and leaves it at the next free one, past the descriptors, where
// the caller goes on.
void BluezMockWorld::addCharacteristic(const std::string& servicePath, int& handle, const AttributeName& name,
                                       const sim::WorldCharacteristic& characteristic, int mtu) {
  // BlueZ shows the link's MTU on every characteristic.
  Dictionary extra;
  extra.add("MTU", g_variant_new_uint16(static_cast<guint16>(mtu)));
  const auto reply = callMock(
      "AddGattCharacteristic",
      g_variant_new("(oqs@as@ay@a{sv})", servicePath.c_str(), static_cast<guint16>(handle), bluez::bluezText(name.characteristic).c_str(),
                    strings(flagsOf(characteristic.properties)), bytes(characteristic.value.value_or(platform::foundation::Data{})),
                    extra.end()));
  handle += 2;  // the declaration and the value
  const std::string path = reply.body.child(0).string().value_or("");
  if (path.empty()) return;
  // Recorded only once the mock has returned a path, so lookups never meet an attribute it did not
  // create.
  attributes_.emplace(path, name);
  refuse(path, "ReadValue", characteristic.readError);
  refuse(path, "WriteValue", characteristic.writeError);
  refuse(path, "StartNotify", characteristic.notifyError);
  for (const auto& descriptor : characteristic.descriptors) {
    // A descriptor keeps the ids of its characteristic and adds its own. The descriptor field is
    // thus all that tells the two apart in attributes_.
    AttributeName descriptorName = name;
    descriptorName.descriptor = descriptor.uuid;
    addDescriptor(path, handle++, descriptorName, descriptor);
  }
}

void BluezMockWorld::addDescriptor(const std::string& characteristicPath, int handle, AttributeName name,
                                   const sim::WorldDescriptor& descriptor) {
  const auto reply = callMock("AddGattDescriptor", g_variant_new("(oqs@ay)", characteristicPath.c_str(), static_cast<guint16>(handle),
                                                                 bluez::bluezText(*name.descriptor).c_str(),
                                                                 bytes(descriptorBytes(descriptor.value))));
  const std::string path = reply.body.child(0).string().value_or("");
  if (path.empty()) return;
  attributes_.emplace(path, std::move(name));
  refuse(path, "ReadValue", descriptor.readError);
  refuse(path, "WriteValue", descriptor.writeError);
}

// The peripheral's refusal reaches BlueZ as an ATT error, which BlueZ answers with Failed.
void BluezMockWorld::refuse(const std::string& path, const char* method, const std::optional<std::string>& error) {
  // Without an error nothing is sent. With one, only its presence counts; the text from the world
  // file does not reach the mock.
  if (!error) return;
  Dictionary behaviour;
  behaviour.add(method, g_variant_new_string("org.bluez.Error.Failed"));
  callMock("SetBehaviour", g_variant_new("(o@a{sv})", path.c_str(), behaviour.end()));
}

// --- Commands --------------------------------------------------------------------------------------------

void BluezMockWorld::setAdapterState(ManagerState state) {
  switch (state) {
    case ManagerState::poweredOn:
    case ManagerState::poweredOff:
      // Without an adapter there is nothing to switch, so one is added in the wanted power state,
      // together with its devices.
      if (!adapterPresent_) {
        addAdapter(state == ManagerState::poweredOn);
      } else {
        const std::string path = "/org/bluez/" + adapterName_;
        callMock("SetPowered", g_variant_new("(ob)", path.c_str(), state == ManagerState::poweredOn));
      }
      return;
    case ManagerState::unsupported:
      // A second unsupported in a row changes nothing.
      if (adapterPresent_) removeAdapter();
      return;
    default:
      ADD_FAILURE() << "BlueZ's adapter cannot be put in the state " << bluetooth::managerStateName(state);
  }
}

void BluezMockWorld::dropLink(const bluetooth::UUID& peripheral) {
  const auto index = indexOf(peripheral);
  // An unknown id has already failed the test in indexOf. A missing adapter or a device BlueZ does
  // not have is no failure, since there is no link to drop.
  if (!index || !adapterPresent_ || !inBlueZ(world_.peripherals[*index])) return;
  callMock("DropLink", g_variant_new("(o)", devicePath(*index).c_str()));
}

void BluezMockWorld::sendValue(const bluetooth::UUID& peripheral, const bluetooth::UUID& service,
                               const bluetooth::UUID& characteristic, platform::foundation::Data value) {
  // Ids the world file lacks fail the test. A characteristic that exists there but has no object
  // in the mock now, for instance while the adapter is gone, is passed over quietly.
  const auto* known = world_.find(peripheral);
  if (!known) {
    ADD_FAILURE() << "the world has no peripheral " << peripheral.uuidString();
    return;
  }
  if (!known->characteristic(service, characteristic)) {
    ADD_FAILURE() << "peripheral " << peripheral.uuidString() << " has no such characteristic";
    return;
  }
  for (const auto& [path, name] : attributes_) {
    // Descriptors carry the same three ids, so without the last condition the value could go to a
    // descriptor's path.
    if (name.peripheral == peripheral && name.service == service && name.characteristic == characteristic && !name.descriptor) {
      callMock("Notify", g_variant_new("(o@ay)", path.c_str(), bytes(value)));
      return;
    }
  }
}

std::vector<WrittenValue> BluezMockWorld::writes() const {
  std::vector<WrittenValue> written;
  if (!bus_) return written;
  // The slash at the end keeps adapters apart: "/org/bluez/hci1" alone is also a prefix of hci10's
  // paths.
  const auto reply = callMock("Written", g_variant_new("(s)", ("/org/bluez/" + adapterName_ + "/").c_str()));
  const dbus::Variant list = reply.body.child(0);
  for (std::size_t i = 0; i < list.childCount(); ++i) {
    const dbus::Variant write = list.child(i);
    const auto name = attributes_.find(write.child(0).string().value_or(""));
    if (name == attributes_.end()) continue;  // an attribute of the adapter before it went
    // Each entry holds a path, the bytes and a type. Only "command" counts as a write without
    // response; any other or missing type is one with response.
    const auto type = write.child(2).string().value_or("") == "command" ? bluetooth::WriteType::withoutResponse
                                                                        : bluetooth::WriteType::withResponse;
    written.push_back({name->second.peripheral, name->second.service, name->second.characteristic, name->second.descriptor,
                       write.child(1).bytes().value_or(platform::foundation::Data{}), type});
  }
  return written;
}

std::shared_ptr<bluetooth::Peripheral> BluezMockWorld::peripheral(const bluetooth::UUID& id) {
  // Looks the id up before identifier does, because indexOf fails the test for an unknown one
  // while this method answers with nothing.
  if (!backend_ || !world_.find(id)) return nullptr;
  return backend_->peripheralWith(identifier(id));
}

// Uses the application id and adapter address that start gave the backend, as peripheral() looks
// the result up there. An unknown id fails the test and comes back unchanged.
bluetooth::UUID BluezMockWorld::identifier(const bluetooth::UUID& peripheral) const {
  const auto index = indexOf(peripheral);
  if (!index) return peripheral;
  return bluez::deviceIdentifier(kApplicationId, adapterAddress_, deviceAddress(*index));
}

// Waits for the activity of the whole process, not of this world alone.
void BluezMockWorld::settle() { platform::dispatch::Activity::settle(); }

// --- Helpers ---------------------------------------------------------------------------------------------

dbus::Reply BluezMockWorld::callMock(const char* method, GVariant* arguments, const char* interface) const {
  if (mockSilent) {
    // No call will take over the floating arguments here. Sinking makes the reference an owned
    // one, and the unref then frees it.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return dbus::Reply{{}, dbus::Error{"test.MockSilent", "BlueZ's mock stopped answering"}};
  }
  std::optional<dbus::Reply> answer;
  // The callback writes to a local of this function, so settle has to deliver the reply before the
  // answer is read. Callers get a Reply in every case; one that failed has an error and has failed
  // the test.
  bus_->call({"org.bluez", "/", interface, method, arguments}, kMockPatience,
             platform::dispatch::DispatchQueue::main().shared_from_this(),
             [&answer](dbus::Reply reply) { answer = std::move(reply); });
  platform::dispatch::Activity::settle();
  if (!answer) answer = dbus::Reply{{}, dbus::Error{"test.NoAnswer", "the mock did not answer"}};
  if (!answer->ok()) ADD_FAILURE() << "BlueZ's mock refused " << method << ": " << answer->error->message;
  // NoReply means the patience ran out. From then on calls return at once, in later worlds too,
  // instead of each waiting five seconds more. Other errors leave the mock in use.
  if (!answer->ok() && answer->error->name == "org.freedesktop.DBus.Error.NoReply") mockSilent = true;
  return *answer;
}

// Fails the test for an unknown id, so callers only have to stop. Use world_.find where an unknown
// id is allowed.
std::optional<std::size_t> BluezMockWorld::indexOf(const bluetooth::UUID& peripheral) const {
  for (std::size_t i = 0; i < world_.peripherals.size(); ++i) {
    if (world_.peripherals[i].id == peripheral) return i;
  }
  ADD_FAILURE() << "the world has no peripheral " << peripheral.uuidString();
  return std::nullopt;
}

// Counts from one: index 0 ends in 00:01 and index 255 in 01:00. The address depends on the order
// in the world file, so it stays the same when the adapter is removed and added again.
std::string BluezMockWorld::deviceAddress(std::size_t index) const {
  return "C0:FF:EE:00:" + hexPair(static_cast<int>(index) + 1);
}

// Works the path out instead of keeping the one AddLEDevice returned, so it has to follow BlueZ's
// naming: the address after "dev_", with underscores for colons, so that 00:01 at the end becomes
// 00_01.
std::string BluezMockWorld::devicePath(std::size_t index) const {
  std::string address = deviceAddress(index);
  for (auto& c : address) {
    if (c == ':') c = '_';
  }
  return "/org/bluez/" + adapterName_ + "/dev_" + address;
}

}  // namespace tideway::testing
