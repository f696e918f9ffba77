/*
 * Sets up the Bluetooth plugin: its method table, the life of the device manager, the display
 * strings and the parsing of UUID options. Methods that work on the manager, the devices or the
 * strings enter the table through onMainQueue, so calls from the web reach that shared state on
 * one queue. "initialize" has to come first, since it creates the manager that requireInitialized
 * looks for. A helper that returns false or nothing has already rejected the call, so its caller
 * just returns and the call is not answered twice.
 */
#include "bluetooth/BluetoothLe.hpp"

#include <exception>

#include "bluetooth/BluetoothLog.hpp"
#include "bluetooth/Device.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/ui/Application.hpp"

namespace tideway::bluetooth {

using json::JsonObject;

namespace {

// The only keys taken from the settings or from setDisplayStrings; others are ignored. Each one
// needs an entry in the defaults below, because getDisplayStrings() looks it up with at(), which
// throws for a missing key.
const char* const kDisplayStringKeys[] = {"noDeviceFound", "availableDevices", "scanning", "cancel"};

const DisplayStrings& defaultDisplayStrings() {
  static const DisplayStrings defaults{{"noDeviceFound", "No device found"},
                                       {"availableDevices", "Available devices"},
                                       {"scanning", "Scanning..."},
                                       {"cancel", "Cancel"}};
  return defaults;
}

// The UUID option under `key`, or nothing after rejecting the call.
std::optional<platform::bluetooth::UUID> uuidOption(const host::PluginCall& call, const char* key,
                                                    const char* requiredMessage) {
  // A missing option and a malformed one get different messages, but the caller sees nothing
  // returned in both cases.
  const auto text = call.getString(key);
  if (!text) {
    call.reject(requiredMessage);
    return std::nullopt;
  }
  auto uuid = platform::bluetooth::UUID::fromString(*text);
  // After the rejection the empty optional falls through to the return. For key "service" and text
  // "xyz" the message starts: Invalid service UUID 'xyz'.
  if (!uuid) call.reject(std::string("Invalid ") + key + " UUID '" + *text + "'. Use 4, 8 or 36 hexadecimal digits.");
  return uuid;
}

}  // namespace

BluetoothLe::BluetoothLe() : PluginBase("BluetoothLe", "BluetoothLe") {
  using enum host::PluginReturnType;
  setPluginMethods({
      {"initialize", promise, onMainQueue(bind(this, &BluetoothLe::initialize))},
      {"isEnabled", promise, onMainQueue(bind(this, &BluetoothLe::isEnabled))},
      {"requestEnable", promise, bind(this, &BluetoothLe::requestEnable)},
      {"enable", promise, bind(this, &BluetoothLe::enable)},
      {"disable", promise, bind(this, &BluetoothLe::disable)},
      {"startEnabledNotifications", promise, onMainQueue(bind(this, &BluetoothLe::startEnabledNotifications))},
      {"stopEnabledNotifications", promise, onMainQueue(bind(this, &BluetoothLe::stopEnabledNotifications))},
      {"isLocationEnabled", promise, bind(this, &BluetoothLe::isLocationEnabled)},
      {"openLocationSettings", promise, bind(this, &BluetoothLe::openLocationSettings)},
      {"openBluetoothSettings", promise, bind(this, &BluetoothLe::openBluetoothSettings)},
      {"openAppSettings", promise, bind(this, &BluetoothLe::openAppSettings)},
      {"setDisplayStrings", promise, onMainQueue(bind(this, &BluetoothLe::setDisplayStrings))},
      {"requestDevice", promise, onMainQueue(bind(this, &BluetoothLe::requestDevice))},
      {"requestLEScan", promise, onMainQueue(bind(this, &BluetoothLe::requestLEScan))},
      {"stopLEScan", promise, onMainQueue(bind(this, &BluetoothLe::stopLEScan))},
      {"getDevices", promise, onMainQueue(bind(this, &BluetoothLe::getDevices))},
      {"discoverServices", promise, onMainQueue(bind(this, &BluetoothLe::discoverServices))},
      {"getConnectedDevices", promise, onMainQueue(bind(this, &BluetoothLe::getConnectedDevices))},
      {"connect", promise, onMainQueue(bind(this, &BluetoothLe::connect))},
      {"createBond", promise, bind(this, &BluetoothLe::createBond)},
      {"isBonded", promise, bind(this, &BluetoothLe::isBonded)},
      {"getBondedDevices", promise, bind(this, &BluetoothLe::getBondedDevices)},
      {"disconnect", promise, onMainQueue(bind(this, &BluetoothLe::disconnect))},
      {"getServices", promise, onMainQueue(bind(this, &BluetoothLe::getServices))},
      {"getMtu", promise, onMainQueue(bind(this, &BluetoothLe::getMtu))},
      {"requestConnectionPriority", promise, bind(this, &BluetoothLe::requestConnectionPriority)},
      {"readRssi", promise, onMainQueue(bind(this, &BluetoothLe::readRssi))},
      {"read", promise, onMainQueue(bind(this, &BluetoothLe::read))},
      {"write", promise, onMainQueue(bind(this, &BluetoothLe::write))},
      {"writeWithoutResponse", promise, onMainQueue(bind(this, &BluetoothLe::writeWithoutResponse))},
      {"readDescriptor", promise, onMainQueue(bind(this, &BluetoothLe::readDescriptor))},
      {"writeDescriptor", promise, onMainQueue(bind(this, &BluetoothLe::writeDescriptor))},
      {"startNotifications", promise, onMainQueue(bind(this, &BluetoothLe::startNotifications))},
      {"stopNotifications", promise, onMainQueue(bind(this, &BluetoothLe::stopNotifications))},
  });
}

// Throws std::bad_weak_ptr while no shared_ptr owns the plugin, so it must not be called from the
// constructor.
std::shared_ptr<BluetoothLe> BluetoothLe::self() { return std::static_pointer_cast<BluetoothLe>(shared_from_this()); }

host::PluginMethod BluetoothLe::onMainQueue(host::PluginMethod method) {
  // The constructor calls onMainQueue while building the table, before the plugin has an owner.
  // That works because self() is evaluated inside this lambda, at each call, and not when the
  // table is built.
  return [this, method = std::move(method)](const PluginCall& call) {
    // The bound method holds a raw pointer to the plugin; the strong reference captured next to it
    // keeps that pointer valid until the block has run.
    platform::dispatch::DispatchQueue::main().async([plugin = self(), method, call] {
      // The block runs after the caller has returned, so nobody there could catch an exception.
      // Turning it into a rejection gives the web application an answer.
      try {
        method(call);
      } catch (const std::exception& failure) {
        call.reject(failure.what());
      }
    });
  };
}

// Fills the strings from the settings before "initialize" hands them to a manager;
// setDisplayStrings can change single entries later.
void BluetoothLe::load() { displayStrings_ = getDisplayStrings(); }

// Tests only that a manager exists, not that Bluetooth is switched on.
bool BluetoothLe::requireInitialized(const PluginCall& call) {
  if (deviceManager_) return true;
  call.reject("Bluetooth LE not initialized.");
  return false;
}

// --- Frame ---------------------------------------------------------------------------------------------

void BluetoothLe::initialize(const PluginCall& call) {
  // Without a bridge the manager is made with a null view controller.
  auto viewController = bridge() ? bridge()->viewController() : nullptr;
  // The old manager is kept in a local so that it outlives the switch: its pending requests are
  // rejected only once the new manager is in place. The message used for this is the one the
  // callbacks in connect() compare with, so that they leave a newer attempt alone.
  auto previous = std::move(deviceManager_);
  // The call is not answered here; the manager gets it as a callback and reports the outcome
  // through that.
  deviceManager_ = DeviceManager::make(std::move(viewController), displayStrings_, plainCallback(call));
  // The manager this one replaces answers nothing any more: its waiting calls end here.
  if (previous) previous->rejectPendingRequests(kRequestReplacedMessage);
}

void BluetoothLe::isEnabled(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  call.resolve(JsonObject{{"value", deviceManager_->isEnabled()}});
}

void BluetoothLe::startEnabledNotifications(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  // The plugin owns the manager and the manager keeps this receiver, so a strong reference here
  // would form a cycle and neither would be freed.
  deviceManager_->registerStateReceiver([weakSelf = std::weak_ptr<BluetoothLe>(self())](bool enabled) {
    if (auto plugin = weakSelf.lock()) plugin->notifyListeners("onEnabledChanged", JsonObject{{"value", enabled}});
  });
  call.resolve();
}

void BluetoothLe::stopEnabledNotifications(const PluginCall& call) {
  if (!requireInitialized(call)) return;
  deviceManager_->unregisterStateReceiver();
  call.resolve();
}

// Merges the configured strings over the defaults. With no "displayStrings" object in the
// settings, the result is the defaults alone.
DisplayStrings BluetoothLe::getDisplayStrings() const {
  auto configured = settings().getObject("displayStrings").value_or(JsonObject{});
  // The check covers keys the plugin does not use as well. With {"scanning": "Searching",
  // "cancel": 5} the number discards both entries, so "scanning" is "Scanning..." again.
  for (std::size_t i = 0; i < configured.size(); ++i) {
    if (!configured.valueAt(i).isString()) {
      configured = JsonObject{};  // one value that is not text discards them all
      break;
    }
  }
  DisplayStrings strings;
  for (const char* key : kDisplayStringKeys) {
    // An all-text configuration may be partial: each key it leaves out gets its own default.
    strings[key] = configured.getString(key).value_or(defaultDisplayStrings().at(key));
  }
  return strings;
}

// Changes only the keys present in the call; the others keep their current text. It needs no
// manager, so it also works before "initialize".
void BluetoothLe::setDisplayStrings(const PluginCall& call) {
  for (const char* key : kDisplayStringKeys) {
    if (auto text = call.getString(key)) displayStrings_[key] = *text;
  }
  call.resolve();
}

void BluetoothLe::openAppSettings(const PluginCall& call) {
  const auto url = platform::foundation::URL::fromString(platform::ui::kOpenSettingsURLString);
  if (!url) {
    call.reject("Cannot open app settings.");
    return;
  }
  // This method is in the table without onMainQueue, so it moves to the main queue itself before
  // it touches the application object. The URL and the call are copied because the block outlives
  // this method.
  platform::dispatch::DispatchQueue::main().async([call, url = *url] {
    auto& application = platform::ui::Application::shared();
    if (!application.canOpenURL(url)) {
      call.reject("Cannot open app settings.");
      return;
    }
    // A URL that fails to open still resolves the call, with value false; only a URL that cannot
    // be formed or handled rejects it.
    application.openURL(url, {}, [call](bool opened) { call.resolve(JsonObject{{"value", opened}}); });
  });
}

// From here on come methods with nothing to do on this platform. They touch no plugin state, so
// they are registered without the main queue and need no "initialize".
void BluetoothLe::requestEnable(const PluginCall& call) { call.unavailable("requestEnable is not available on iOS."); }
void BluetoothLe::enable(const PluginCall& call) { call.unavailable("enable is not available on iOS."); }
void BluetoothLe::disable(const PluginCall& call) { call.unavailable("disable is not available on iOS."); }
void BluetoothLe::isLocationEnabled(const PluginCall& call) {
  call.unavailable("isLocationEnabled is not available on iOS.");
}
void BluetoothLe::openLocationSettings(const PluginCall& call) {
  call.unavailable("openLocationSettings is not available on iOS.");
}
void BluetoothLe::openBluetoothSettings(const PluginCall& call) {
  call.unavailable("openBluetoothSettings is not available on iOS.");
}
void BluetoothLe::createBond(const PluginCall& call) { call.unavailable("createBond is not available on iOS."); }
void BluetoothLe::isBonded(const PluginCall& call) { call.unavailable("isBonded is not available on iOS."); }
void BluetoothLe::getBondedDevices(const PluginCall& call) {
  call.unavailable("getBondedDevices is not available on iOS.");
}
void BluetoothLe::requestConnectionPriority(const PluginCall& call) {
  call.unavailable("requestConnectionPriority is not available on iOS.");
}

// --- Option accessors -----------------------------------------------------------------------------------

std::optional<std::pair<platform::bluetooth::UUID, platform::bluetooth::UUID>> BluetoothLe::getCharacteristic(
    const PluginCall& call) {
  // Checked in order, stopping at the first failure: if both options are missing, the web
  // application hears only about the service.
  auto service = uuidOption(call, "service", "Service UUID required.");
  if (!service) return std::nullopt;
  auto characteristic = uuidOption(call, "characteristic", "Characteristic UUID required.");
  if (!characteristic) return std::nullopt;
  return std::pair{*service, *characteristic};
}

std::optional<std::tuple<platform::bluetooth::UUID, platform::bluetooth::UUID, platform::bluetooth::UUID>>
BluetoothLe::getDescriptor(const PluginCall& call) {
  // Service and characteristic are checked first, with the same messages as for characteristic
  // calls; the descriptor is looked at only when both are good.
  auto pair = getCharacteristic(call);
  if (!pair) return std::nullopt;
  auto descriptor = uuidOption(call, "descriptor", "Descriptor UUID required.");
  if (!descriptor) return std::nullopt;
  return std::tuple{pair->first, pair->second, *descriptor};
}

std::optional<std::vector<platform::bluetooth::UUID>> BluetoothLe::getServiceUUIDs(const PluginCall& call) {
  std::vector<UUID> uuids;
  // A missing list counts as an empty one and gives an empty vector, which is different from the
  // empty optional that means the call was rejected.
  for (const auto& text : call.getStringArray("services").value_or(std::vector<std::string>{})) {
    auto uuid = UUID::fromString(text);
    // One bad entry rejects the whole call, and the UUIDs parsed before it are dropped.
    if (!uuid) {
      call.reject("Invalid service UUID '" + text + "'. Use 4, 8 or 36 hexadecimal digits.");
      return std::nullopt;
    }
    uuids.push_back(*uuid);
  }
  return uuids;
}

}  // namespace tideway::bluetooth
