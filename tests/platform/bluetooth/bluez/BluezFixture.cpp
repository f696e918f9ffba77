/*
 * Builds a BlueZ world around the plugin and turns asynchronous D-Bus calls into plain calls for
 * the tests. SetUp goes from the mock bus to the connection, the template, prepareWorld and at
 * last the backend; TearDown takes them down from the plugin back to the bus. The helpers that
 * change or read the world end in callMock, which settles the dispatch queues before it returns.
 * The add helpers return the new object's path, which the next one takes as its parent. Plugin
 * helpers go through answerOf and share the events list with the tests.
 */
#include "BluezFixture.hpp"

#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/bluez/DeviceIdentifier.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "json/JsonText.hpp"

namespace tideway::testing {

namespace dispatch = platform::dispatch;
namespace dbus = platform::dbus;

namespace {

GVariant* parsed(const std::string& text) {
  GError* error = nullptr;
  // No type is passed, so the text must tell its own. "[byte 0x0a, 0x01]" does through its first
  // element, but an empty "[]" or "{}" does not, hence the "@ay " and "@a{sv}" prefixes at the
  // callers.
  GVariant* value = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, &error);
  if (!value) {
    // Bad text fails the test with GLib's own message, and the caller still gets a value that is
    // not null.
    ADD_FAILURE() << "bad GVariant text " << text << ": " << error->message;
    g_error_free(error);
    return g_variant_new("()");
  }
  return value;
}

std::string hexFromBytes(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes) {
    // The high half comes first and both halves are written, so 0x0a gives "0a" and not "a".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace

std::string hexOf(const std::string& bytesText) {
  // The type is given here, so unlike parsed() the text needs no prefix.
  dbus::Variant value = dbus::Variant::take(g_variant_parse(G_VARIANT_TYPE("ay"), bytesText.c_str(), nullptr, nullptr, nullptr));
  return hexFromBytes(value.bytes().value_or(std::vector<std::uint8_t>{}));
}

void BluezFixture::SetUp() {
  startHosting();
  // The settings are handed over in startBackend, so they have to be complete before it. The id
  // must be the one deviceIdOf uses, or the ids it works out would not match the plugin's.
  settings.applicationId = kApplicationId;
  // Short, so that a mock that never answers ends a test quickly.
  settings.callTimeout = settings.connectTimeout = settings.attributeTimeout = std::chrono::milliseconds(2000);
  world = std::make_unique<MockBluez>();
  // A failed ASSERT leaves SetUp at once, yet GoogleTest still runs TearDown, which can then meet
  // an empty bus, plugin or backend. Resetting an empty pointer does nothing.
  ASSERT_EQ(world->failure(), "");
  std::string error;
  bus = dbus::Connection::open(dbus::Bus::system, error);
  ASSERT_TRUE(bus) << error;
  // The template brings the org.bluez.Mock methods that addAdapter and the other helpers call, so
  // it is loaded before prepareWorld.
  auto loaded = callMock("/", "org.freedesktop.DBus.Mock", "AddTemplate",
                         g_variant_new("(s@a{sv})", MockBluez::gattTemplate().c_str(), parsed("@a{sv} {}")));
  ASSERT_TRUE(loaded.ok()) << loaded.error->message;
  prepareWorld();
  startBackend();
}

void BluezFixture::TearDown() {
  // Work under way is finished first, then the timers left on the shared clock are dropped so that
  // they do not reach into the next test.
  settle();
  dispatch::Clock::shared().discardPendingTimers();
  plugin.reset();
  stopBackend();
  // The connection is released while the mock's bus is still there, and the bus goes after it.
  bus.reset();
  world.reset();
  stopHosting();
}

void BluezFixture::startBackend() {
  backend = platform::bluetooth::bluez::BluezBackend::make(bus, settings);
  // The factory is installed before makePlugin so that the plugin gets its central from this
  // backend. The settle after it lets the backend's first look at BlueZ finish before the test
  // begins.
  platform::bluetooth::installCentralManagerFactory(backend);
  makePlugin();
  settle();
}

void BluezFixture::stopBackend() {
  // The order mirrors startBackend: the plugin goes before the factory and the backend it works
  // on, and the last settle runs whatever their end has queued.
  plugin.reset();
  settle();
  platform::bluetooth::installCentralManagerFactory(nullptr);
  backend.reset();
  settle();
}

// --- The world --------------------------------------------------------------------------------------------

dbus::Reply BluezFixture::callMock(const std::string& path, const std::string& interface, const std::string& method,
                                   GVariant* arguments) {
  std::optional<dbus::Reply> answer;
  // The reply is delivered on the main queue, which settle() runs, so the lambda has filled the
  // local answer by the time it is read.
  bus->call({"org.bluez", path, interface, method, arguments}, std::chrono::seconds(5),
            dispatch::DispatchQueue::main().shared_from_this(), [&answer](dbus::Reply reply) { answer = std::move(reply); });
  settle();
  // A missing reply becomes an ordinary error, so callers need one check, ok().
  if (!answer) return dbus::Reply{{}, dbus::Error{"test.NoAnswer", "the mock did not answer"}};
  return *answer;
}

dbus::Reply BluezFixture::mock(const std::string& method, GVariant* arguments) {
  auto reply = callMock("/", "org.bluez.Mock", method, arguments);
  // An error marks the test as failed but does not stop it, and the reply is returned either way.
  EXPECT_TRUE(reply.ok()) << method << ": " << (reply.error ? reply.error->message : "");
  return reply;
}

void BluezFixture::addAdapter() { mock("AddAdapter", g_variant_new("(ss)", "hci0", "tideway-test")); }

std::string BluezFixture::addDevice(const std::string& address, const std::string& properties) {
  auto reply = mock("AddLEDevice", g_variant_new("(ss@a{sv})", "hci0", address.c_str(), parsed(properties)));
  return reply.body.child(0).string().value_or("");
}

std::string BluezFixture::addService(const std::string& device, int handle, const std::string& uuid) {
  // g_variant_new reads its arguments by the format string, where q is a 16-bit number. The cast
  // narrows the handle to that, so it has to lie between 0 and 65535.
  auto reply = mock("AddGattService", g_variant_new("(oqs)", device.c_str(), static_cast<guint16>(handle), uuid.c_str()));
  return reply.body.child(0).string().value_or("");
}

std::string BluezFixture::addCharacteristic(const std::string& service, int handle, const std::string& uuid,
                                            const std::string& flags, const std::string& value,
                                            const std::string& extra) {
  // flags and value get their type prefix here, so "[]" is enough for them. extra gets none, so an
  // empty one must be written "@a{sv} {}", as its default is.
  auto reply = mock("AddGattCharacteristic",
                    g_variant_new("(oqs@as@ay@a{sv})", service.c_str(), static_cast<guint16>(handle), uuid.c_str(),
                                  parsed("@as " + flags), parsed("@ay " + value), parsed(extra)));
  return reply.body.child(0).string().value_or("");
}

std::string BluezFixture::addDescriptor(const std::string& characteristic, int handle, const std::string& uuid,
                                        const std::string& value) {
  auto reply = mock("AddGattDescriptor", g_variant_new("(oqs@ay)", characteristic.c_str(), static_cast<guint16>(handle),
                                                       uuid.c_str(), parsed("@ay " + value)));
  return reply.body.child(0).string().value_or("");
}

void BluezFixture::setBehaviour(const std::string& path, const std::string& behaviour) {
  mock("SetBehaviour", g_variant_new("(o@a{sv})", path.c_str(), parsed(behaviour)));
}

void BluezFixture::updateProperties(const std::string& path, const std::string& interface,
                                    const std::string& properties) {
  mock("ChangeProperties", g_variant_new("(os@a{sv})", path.c_str(), interface.c_str(), parsed(properties)));
}

void BluezFixture::notify(const std::string& characteristic, const std::string& bytes) {
  mock("Notify", g_variant_new("(o@ay)", characteristic.c_str(), parsed("@ay " + bytes)));
}

std::vector<std::pair<std::string, std::string>> BluezFixture::writesTo(const std::string& path) {
  auto reply = mock("GetWrites", g_variant_new("(o)", path.c_str()));
  std::vector<std::pair<std::string, std::string>> writes;
  // The answer's first value is a list of pairs. A write of 0x0b 0x02 with response becomes
  // {"0b02", "request"}, and for a descriptor the second part is empty.
  const dbus::Variant list = reply.body.child(0);
  for (std::size_t i = 0; i < list.childCount(); ++i) {
    const dbus::Variant write = list.child(i);
    writes.emplace_back(hexFromBytes(write.child(0).bytes().value_or(std::vector<std::uint8_t>{})),
                        write.child(1).string().value_or(""));
  }
  return writes;
}

std::string BluezFixture::discoveryFilter() {
  auto reply = callMock(kAdapter, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.bluez.Adapter1", "DiscoveryFilter"));
  if (!reply.ok()) return "(none)";
  // Properties.Get wraps its value in a variant, hence unboxed(). The printed text belongs to the
  // caller, so it is copied and then released with g_free.
  gchar* text = g_variant_print(reply.body.child(0).unboxed().get(), FALSE);
  std::string out = text;
  g_free(text);
  return out;
}

bool BluezFixture::discovering() {
  auto reply = callMock(kAdapter, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.bluez.Adapter1", "Discovering"));
  // A failed call also reads as false, so a false here does not prove by itself that the adapter
  // answered.
  return reply.ok() && reply.body.child(0).unboxed().boolean().value_or(false);
}

// --- The plugin -------------------------------------------------------------------------------------------

void BluezFixture::settle() { dispatch::Activity::settle(); }

std::string BluezFixture::deviceIdOf(const std::string& address) const {
  // The id is worked out from the application, the adapter and the device address, so a test can
  // know it without reading a scan event.
  return platform::bluetooth::bluez::deviceIdentifier(kApplicationId, kAdapterAddress, address).uuidString();
}

std::string BluezFixture::knownDevice(const std::string& address) {
  EXPECT_TRUE(answerOf("initialize").ok);
  EXPECT_TRUE(answerOf("requestLEScan").ok);
  EXPECT_TRUE(answerOf("stopLEScan").ok);
  const std::string id = deviceIdOf(address);
  // Asking for the device by its id proves that the scan found it and that deviceIdOf agrees with
  // the plugin.
  auto found = answerOf("getDevices", json::JsonObject{{"deviceIds", json::JsonArray{id}}});
  EXPECT_EQ(found.data->getArray("devices")->size(), 1u);
  events.clear();
  return id;
}

std::string BluezFixture::connectedDevice(const std::string& address) {
  const std::string id = knownDevice(address);
  auto connected = answerOf("connect", json::JsonObject{{"deviceId", id}});
  EXPECT_TRUE(connected.ok) << connected.message;
  return id;
}

}  // namespace tideway::testing
