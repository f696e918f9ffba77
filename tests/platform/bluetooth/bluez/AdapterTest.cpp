/*
 * Checks what the application is told when the adapter is missing, off, removed, or refused by
 * access control. A fixture shapes the mock in prepareWorld, which SetUp runs before it makes the
 * backend, so the backend meets that state at its first look. The tests then ask the plugin
 * through answerOf and compare the recorded events, whose order matters. The last test goes
 * without the fixture and asks the backend for a central directly, because the fixture's SetUp
 * would load the BlueZ mock it must do without.
 */
#include "BluezFixture.hpp"

#include "platform/dispatch/Activity.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;

class AdapterTest : public BluezFixture {};

// What the application sees of BlueZ's adapter when it starts.
class AdapterAtStart : public BluezFixture, public ::testing::WithParamInterface<const char*> {
  // "none" leaves before addAdapter, so the template is loaded but the object tree has no adapter.
  // "on" changes nothing after addAdapter, so it relies on the mock's adapter starting powered.
  void prepareWorld() override {
    const std::string world = GetParam();
    if (world == "none") return;
    addAdapter();
    if (world == "off") updateProperties(kAdapter, "org.bluez.Adapter1", "{'Powered': <false>}");
  }
};

TEST_P(AdapterAtStart, InitializeAndIsEnabled) {
  const std::string world = GetParam();
  auto initialized = answerOf("initialize");
  // Without an adapter initialize itself fails. With one that is off it still succeeds, and
  // isEnabled alone tells "off" from "on".
  if (world == "none") {
    EXPECT_FALSE(initialized.ok);
    EXPECT_EQ(initialized.message, "BLE unsupported");
    return;
  }
  EXPECT_TRUE(initialized.ok) << initialized.message;
  auto enabled = answerOf("isEnabled");
  EXPECT_EQ(enabled.data->getBool("value"), world == "on");
}

// The parameter becomes the end of the test's name, as in
// Worlds/AdapterAtStart.InitializeAndIsEnabled/off, so a new world needs a unique name of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Worlds, AdapterAtStart, ::testing::Values("none", "off", "on"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(AdapterTest, PowerAndAdapterChangesReachTheApplication) {
  ASSERT_TRUE(answerOf("initialize").ok);
  ASSERT_TRUE(answerOf("startEnabledNotifications").ok);
  updateProperties(kAdapter, "org.bluez.Adapter1", "{'Powered': <false>}");
  updateProperties(kAdapter, "org.bluez.Adapter1", "{'Powered': <true>}");
  // Losing the adapter is reported as false and getting it back as true, which gives the second
  // false, true pair below.
  mock("RemoveAdapter", g_variant_new("(s)", "hci0"));
  addAdapter();
  settle();
  std::vector<bool> reported;
  for (const auto& event : events) {
    ASSERT_EQ(event.name, "onEnabledChanged");
    reported.push_back(*event.data->getBool("value"));
  }
  EXPECT_EQ(reported, (std::vector<bool>{false, true, false, true}));
}

TEST_F(AdapterTest, PoweringOffEndsTheScanAndTheLink) {
  const auto device = addDevice("C0:FF:EE:00:00:01", "{'Name': <'Thermo'>, 'RSSI': <int16 -50>}");
  // Connecting completes once services are known, so the device gets one although the test never
  // reads it.
  addService(device, 10, "0000181a-0000-1000-8000-00805f9b34fb");
  const std::string id = connectedDevice("C0:FF:EE:00:00:01");
  ASSERT_TRUE(answerOf("requestLEScan").ok);
  EXPECT_TRUE(discovering());
  events.clear();
  updateProperties(kAdapter, "org.bluez.Adapter1", "{'Powered': <false>, 'Discovering': <false>}");
  // The comparison is exact: the lost link is reported once, and the end of the scan adds no event
  // of its own.
  EXPECT_EQ(eventNames(), std::vector<std::string>{"disconnected|" + id});
  auto read = answerOf("isEnabled");
  EXPECT_EQ(read.data->getBool("value"), false);
}

// A process that D-Bus policy or polkit keeps from Bluetooth.
TEST_F(AdapterTest, AnAccessDeniedAnswerMeansUnauthorized) {
  // Puts a StartDiscovery that raises NotAuthorized on the adapter. It has to be there before the
  // scan is requested.
  callMock(kAdapter, "org.freedesktop.DBus.Mock", "AddMethod",
           g_variant_new("(sssss)", "org.bluez.Adapter1", "StartDiscovery", "", "",
                         "raise dbus.exceptions.DBusException('Not authorized', name='org.bluez.Error.NotAuthorized')"));
  ASSERT_TRUE(answerOf("initialize").ok);
  ASSERT_TRUE(answerOf("startEnabledNotifications").ok);
  // The scan request still answers ok. The refusal reaches the application as onEnabledChanged
  // with false instead.
  EXPECT_TRUE(answerOf("requestLEScan").ok);
  settle();
  ASSERT_EQ(eventNames(), std::vector<std::string>{"onEnabledChanged"});
  EXPECT_EQ(events[0].data->getBool("value"), false);
}

class AccessDeniedAtStart : public BluezFixture {
  void prepareWorld() override {
    addAdapter();
    // The backend's first listing of BlueZ's objects meets this refusal, since prepareWorld runs
    // before startBackend. The message expected below differs from the "BLE unsupported" of a
    // world without an adapter.
    callMock("/", "org.freedesktop.DBus.Mock", "AddMethod",
             g_variant_new("(sssss)", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", "", "a{oa{sa{sv}}}",
                           "raise dbus.exceptions.DBusException('no', name='org.freedesktop.DBus.Error.AccessDenied')"));
  }
};

TEST_F(AccessDeniedAtStart, InitializeSaysPermissionDenied) {
  auto initialized = answerOf("initialize");
  EXPECT_FALSE(initialized.ok);
  EXPECT_EQ(initialized.message, "BLE permission denied");
}

// A machine whose bus has no BlueZ at all.
class WithoutBlueZ : public ::testing::Test {};

TEST_F(WithoutBlueZ, TheCentralIsUnsupported) {
  MockBluez world(MockBluez::Start::busOnly);
  ASSERT_EQ(world.failure(), "");
  std::string error;
  auto bus = platform::dbus::Connection::open(platform::dbus::Bus::system, error);
  ASSERT_TRUE(bus) << error;
  auto backend = platform::bluetooth::bluez::BluezBackend::make(bus, {});
  struct Delegate : platform::bluetooth::CentralManagerDelegate {
    std::vector<platform::bluetooth::ManagerState> states;
    void centralManagerDidUpdateState(platform::bluetooth::CentralManager& central) override {
      states.push_back(central.state());
    }
  };
  auto delegate = std::make_shared<Delegate>();
  auto central = backend->makeCentralManager(delegate);
  // The state arrives through queued work, so it is compared after settling. One element in the
  // list means it was reported once, with no other state before it.
  platform::dispatch::Activity::settle();
  EXPECT_EQ(delegate->states, std::vector<platform::bluetooth::ManagerState>{platform::bluetooth::ManagerState::unsupported});
}

}  // namespace
}  // namespace tideway::testing
