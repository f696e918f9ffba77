/*
 * Turns JSON text into a World and converts state names, property names and hexadecimal bytes.
 * Parsing walks down from the world through peripherals, services and characteristics to
 * descriptors, and each level passes on the path of the value it reads. The first bad value throws
 * a WorldError carrying that path; parseWorld catches it, so its callers get an empty result and a
 * message. Optional members that are absent or null take a fallback or stay unset, and members
 * nobody asks for are passed over.
 */
#include "platform/bluetooth/sim/World.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "json/JsonText.hpp"

namespace tideway::platform::bluetooth::sim {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

namespace {

// A malformed world stops parsing with the place and the reason.
struct WorldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Joins place and reason, as in "world.peripherals[2].mtu: must be from 23 to 517". It never
// returns, so callers may dereference a value right after their check.
[[noreturn]] void fail(const std::string& where, const std::string& why) { throw WorldError(where + ": " + why); }

// Treats an explicit null like a missing key. The typed readers below go through here, so null
// selects their fallback instead of failing the type check.
const JsonValue* member(const JsonObject& object, const char* key) {
  const JsonValue* value = object.find(key);
  return value && !value->isNull() ? value : nullptr;
}

std::optional<std::string> text(const JsonObject& object, const char* key, const std::string& where) {
  const JsonValue* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->isString()) fail(where + "." + key, "must be text");
  return *value->asString();
}

std::optional<double> number(const JsonObject& object, const char* key, const std::string& where) {
  const JsonValue* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->isNumber()) fail(where + "." + key, "must be a number");
  return *value->asNumber();
}

// The fallback is returned as given, without the range check.
double milliseconds(const JsonObject& object, const char* key, const std::string& where, double fallback) {
  const auto value = number(object, key, where);
  if (!value) return fallback;
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with negative numbers. Zero passes, so callers that need a positive interval check
  // again.
  if (!(*value >= 0)) fail(where + "." + key, "must be 0 or more");
  return *value;
}

int integer(const JsonObject& object, const char* key, const std::string& where, int fallback) {
  const JsonValue* value = member(object, key);
  if (!value) return fallback;
  const auto whole = value->asInteger();
  // The bounds are inclusive and keep the cast to int below from overflowing. Narrower limits,
  // such as those of the MTU, are the caller's task.
  if (!whole || *whole < -100000 || *whole > 100000) fail(where + "." + key, "must be a whole number");
  return static_cast<int>(*whole);
}

bool flag(const JsonObject& object, const char* key, const std::string& where, bool fallback) {
  const JsonValue* value = member(object, key);
  if (!value) return fallback;
  if (!value->isBool()) fail(where + "." + key, "must be true or false");
  return *value->asBool();
}

// The returned pointer refers into the parsed document and must not outlive it. Null means the key
// is absent; a value of the wrong type throws instead.
const JsonObject* object(const JsonObject& parent, const char* key, const std::string& where) {
  const JsonValue* value = member(parent, key);
  if (!value) return nullptr;
  if (!value->isObject()) fail(where + "." + key, "must be an object");
  return value->asObject();
}

const JsonArray* array(const JsonObject& parent, const char* key, const std::string& where) {
  const JsonValue* value = member(parent, key);
  if (!value) return nullptr;
  if (!value->isArray()) fail(where + "." + key, "must be an array");
  return value->asArray();
}

// Array entries do not pass through member, so a null entry is an error here, not a skipped item.
// The place given is that of the entry itself, index included.
const JsonObject& element(const JsonValue& value, const std::string& where) {
  if (!value.isObject()) fail(where, "must be an object");
  return *value.asObject();
}

UUID uuidFrom(const std::string& value, const std::string& where) {
  auto uuid = UUID::fromString(value);
  if (!uuid) fail(where, "\"" + value + "\" is not a UUID (4, 8 or 36 hexadecimal digits)");
  return *uuid;
}

// A null value is reported as missing, the same as no key at all, while text that is no UUID gets
// the message from uuidFrom.
UUID requiredUUID(const JsonObject& object, const char* key, const std::string& where) {
  const auto value = text(object, key, where);
  if (!value) fail(where + "." + key, "is required");
  return uuidFrom(*value, where + "." + key);
}

foundation::Data bytesFrom(const std::string& value, const std::string& where) {
  auto data = dataFromHex(value);
  if (!data) fail(where, "\"" + value + "\" is not hexadecimal byte text");
  return *data;
}

std::optional<foundation::Data> bytes(const JsonObject& object, const char* key, const std::string& where) {
  const auto value = text(object, key, where);
  if (!value) return std::nullopt;
  return bytesFrom(*value, where + "." + key);
}

// Builds the path of one array entry: "world", "peripherals" and 2 give "world.peripherals[2]".
std::string indexed(const std::string& where, const char* key, std::size_t index) {
  return where + "." + key + "[" + std::to_string(index) + "]";
}

// A null target marks an error kind the caller does not have, and that key is then not looked at.
// When there is an "errors" object, each given target is overwritten, becoming empty if its key is
// absent; without the object, the targets keep what they had.
void readErrors(const JsonObject& parent, const std::string& where, std::optional<std::string>* read,
                std::optional<std::string>* write, std::optional<std::string>* notify) {
  const JsonObject* errors = object(parent, "errors", where);
  if (!errors) return;
  const std::string place = where + ".errors";
  if (read) *read = text(*errors, "read", place);
  if (write) *write = text(*errors, "write", place);
  if (notify) *notify = text(*errors, "notify", place);
}

WorldDescriptor parseDescriptor(const JsonObject& json, const std::string& where) {
  WorldDescriptor descriptor(requiredUUID(json, "uuid", where));
  if (const JsonValue* value = member(json, "value")) {
    if (value->isString()) {
      descriptor.value = foundation::Value(*value->asString());
    } else if (const auto whole = value->asInteger()) {
      descriptor.value = foundation::Value(*whole);
    } else if (value->isNumber()) {
      descriptor.value = foundation::Value(*value->asNumber());
    } else {
      fail(where + ".value", "must be text or a number (\"valueHex\" for bytes)");
    }
  }
  // Read after "value", so the bytes win when both are present. A "value" of the wrong kind has
  // already failed by then, even if "valueHex" is good.
  if (auto hex = bytes(json, "valueHex", where)) descriptor.value = foundation::Value(std::move(*hex));
  descriptor.delayMs = milliseconds(json, "delayMs", where, 0);
  // Descriptors have no notify error, hence the null target.
  readErrors(json, where, &descriptor.readError, &descriptor.writeError, nullptr);
  return descriptor;
}

WorldCharacteristic parseCharacteristic(const JsonObject& json, const std::string& where) {
  WorldCharacteristic characteristic(requiredUUID(json, "uuid", where));
  if (const JsonArray* properties = array(json, "properties", where)) {
    for (std::size_t i = 0; i < properties->size(); ++i) {
      const std::string place = indexed(where, "properties", i);
      const std::string* name = (*properties)[i].asString();
      // An entry that is not text takes the same path as an unknown name, so both fail with one
      // message.
      const auto bit = name ? characteristicPropertyNamed(*name) : std::nullopt;
      if (!bit) fail(place, "not a characteristic property name");
      // Bits are combined with OR, so naming a property twice changes nothing.
      characteristic.properties |= *bit;
    }
  }
  // Text here is hexadecimal bytes, unlike a descriptor's "value", which is kept as plain text.
  characteristic.value = bytes(json, "value", where);
  characteristic.delayMs = milliseconds(json, "delayMs", where, 0);
  // An empty object still gives the characteristic a stream, with an interval of 1000 ms; leaving
  // the key out gives it none.
  if (const JsonObject* stream = object(json, "notifications", where)) {
    const std::string place = where + ".notifications";
    WorldNotifications notifications;
    notifications.intervalMs = milliseconds(*stream, "intervalMs", place, 1000);
    // The reader above lets 0 through, but a stream needs time between its values.
    if (!(notifications.intervalMs > 0)) fail(place + ".intervalMs", "must be more than 0");
    if (const JsonArray* values = array(*stream, "values", place)) {
      for (std::size_t i = 0; i < values->size(); ++i) {
        const std::string* value = (*values)[i].asString();
        if (!value) fail(indexed(place, "values", i), "must be hexadecimal byte text");
        notifications.values.push_back(bytesFrom(*value, indexed(place, "values", i)));
      }
    }
    characteristic.notifications = std::move(notifications);
  }
  readErrors(json, where, &characteristic.readError, &characteristic.writeError, &characteristic.notifyError);
  characteristic.descriptorsError = text(json, "descriptorsError", where);
  if (const JsonArray* descriptors = array(json, "descriptors", where)) {
    for (std::size_t i = 0; i < descriptors->size(); ++i) {
      const std::string place = indexed(where, "descriptors", i);
      // The same place serves the object check and the nested parser, so a bad field reads like
      // "...descriptors[0].uuid".
      characteristic.descriptors.push_back(parseDescriptor(element((*descriptors)[i], place), place));
    }
  }
  return characteristic;
}

// Only "uuid" is required; without "characteristics" none are added to the service.
WorldService parseService(const JsonObject& json, const std::string& where) {
  WorldService service(requiredUUID(json, "uuid", where));
  service.characteristicsError = text(json, "characteristicsError", where);
  if (const JsonArray* characteristics = array(json, "characteristics", where)) {
    for (std::size_t i = 0; i < characteristics->size(); ++i) {
      const std::string place = indexed(where, "characteristics", i);
      service.characteristics.push_back(parseCharacteristic(element((*characteristics)[i], place), place));
    }
  }
  return service;
}

WorldAdvertisement parseAdvertisement(const JsonObject& json, const std::string& where) {
  WorldAdvertisement advertisement;
  advertisement.intervalMs = milliseconds(json, "intervalMs", where, 100);
  if (!(advertisement.intervalMs > 0)) fail(where + ".intervalMs", "must be more than 0");
  AdvertisementData& data = advertisement.data;
  data.localName = text(json, "localName", where);
  // The presence check keeps a missing power level unset; reading it directly would turn absence
  // into a level of 0. The fallback passed here is therefore never used.
  if (member(json, "txPower")) data.txPowerLevel = integer(json, "txPower", where, 0);
  if (const JsonArray* uuids = array(json, "serviceUuids", where)) {
    // Created before the loop so that an empty array yields an empty list, which stays distinct
    // from no list at all.
    data.serviceUUIDs.emplace();
    for (std::size_t i = 0; i < uuids->size(); ++i) {
      const std::string* value = (*uuids)[i].asString();
      if (!value) fail(indexed(where, "serviceUuids", i), "must be UUID text");
      data.serviceUUIDs->push_back(uuidFrom(*value, indexed(where, "serviceUuids", i)));
    }
  }
  data.manufacturerData = bytes(json, "manufacturerData", where);
  if (const JsonObject* serviceData = object(json, "serviceData", where)) {
    data.serviceData.emplace();
    // The keys are data here, each one a UUID, so this object is walked in full instead of being
    // asked for known names. A bad key and a bad value are both reported under the key's own path.
    for (const auto& key : serviceData->keys()) {
      const std::string place = where + ".serviceData." + key;
      const auto value = serviceData->getString(key);
      if (!value) fail(place, "must be hexadecimal byte text");
      (*data.serviceData)[uuidFrom(key, place)] = bytesFrom(*value, place);
    }
  }
  data.isConnectable = flag(json, "connectable", where, true);
  return advertisement;
}

// Takes the default step by value and returns it changed. Without the object it comes back
// untouched. With it, only the delay falls back to the default: {"delayMs": 50} also clears any
// default error and sets never to false.
WorldLinkStep parseLinkStep(const JsonObject& parent, const char* key, const std::string& where, WorldLinkStep step) {
  const JsonObject* json = object(parent, key, where);
  if (!json) return step;
  const std::string place = where + "." + key;
  step.delayMs = milliseconds(*json, "delayMs", place, step.delayMs);
  step.error = text(*json, "error", place);
  step.never = flag(*json, "never", place, false);
  return step;
}

WorldPeripheral parsePeripheral(const JsonObject& json, const std::string& where) {
  const auto id = text(json, "id", where);
  if (!id) fail(where + ".id", "is required");
  // A peripheral's id must be the full 36-character form, whereas services, characteristics and
  // descriptors also accept the short forms.
  const auto identifier = UUID::fromIdentifierString(*id);
  if (!identifier) fail(where + ".id", "\"" + *id + "\" is not a 36-character UUID");
  WorldPeripheral peripheral(*identifier);
  peripheral.name = text(json, "name", where);
  peripheral.rssi = integer(json, "rssi", where, -60);
  if (const JsonObject* advertisement = object(json, "advertisement", where)) {
    peripheral.advertisement = parseAdvertisement(*advertisement, where + ".advertisement");
  }
  peripheral.known = flag(json, "known", where, true);
  peripheral.connectedToSystem = flag(json, "connectedToSystem", where, false);
  // The step's own initial values go in as the defaults, so they are defined with the type and not
  // repeated here.
  peripheral.connect = parseLinkStep(json, "connect", where, peripheral.connect);
  peripheral.disconnect = parseLinkStep(json, "disconnect", where, peripheral.disconnect);
  peripheral.mtu = integer(json, "mtu", where, kDefaultMtu);
  // A value such as 600 passes the general integer check and is stopped here. The fallback goes
  // through the same test.
  if (peripheral.mtu < kDefaultMtu || peripheral.mtu > 517) fail(where + ".mtu", "must be from 23 to 517");
  if (const JsonArray* services = array(json, "services", where)) {
    for (std::size_t i = 0; i < services->size(); ++i) {
      const std::string place = indexed(where, "services", i);
      peripheral.services.push_back(parseService(element((*services)[i], place), place));
    }
  }
  peripheral.servicesError = text(json, "servicesError", where);
  peripheral.rssiDelayMs = milliseconds(json, "rssiDelayMs", where, 0);
  peripheral.rssiError = text(json, "rssiError", where);
  return peripheral;
}

World parseWorldObject(const JsonObject& json) {
  World world;
  if (const JsonArray* adapter = array(json, "adapter", "world")) {
    // Cleared only when the key is present, so a world without "adapter" keeps its built-in
    // sequence, and an empty array leaves no states at all.
    world.adapter.clear();
    for (std::size_t i = 0; i < adapter->size(); ++i) {
      const std::string* name = (*adapter)[i].asString();
      const auto state = name ? managerStateNamed(*name) : std::nullopt;
      if (!state) {
        fail(indexed("world", "adapter", i),
             "must be unknown, resetting, unsupported, unauthorized, poweredOff or poweredOn");
      }
      world.adapter.push_back(*state);
    }
  }
  std::set<UUID> ids;
  if (const JsonArray* peripherals = array(json, "peripherals", "world")) {
    for (std::size_t i = 0; i < peripherals->size(); ++i) {
      const std::string place = indexed("world", "peripherals", i);
      WorldPeripheral peripheral = parsePeripheral(element((*peripherals)[i], place), place);
      // Ids must be unique because lookups by id stop at the first match, which would leave a
      // second peripheral out of reach. The check comes before the move below, while the
      // peripheral still holds its id.
      if (!ids.insert(peripheral.id).second) fail(place + ".id", "appears twice");
      world.peripherals.push_back(std::move(peripheral));
    }
  }
  return world;
}

// Accepts both cases, so 'b' and 'B' give 11. The result -1 lies outside the digit range and marks
// any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The pointer refers into the peripherals vector, so it holds only while the world lives and that
// vector is not changed.
const WorldPeripheral* World::find(const UUID& id) const {
  for (const auto& peripheral : peripherals) {
    if (peripheral.id == id) return &peripheral;
  }
  return nullptr;
}

// Does not stop at the first service with the UUID: if several share it, they are searched in
// order until one has the characteristic. The pointer refers into this peripheral's own data.
const WorldCharacteristic* WorldPeripheral::characteristic(const UUID& service, const UUID& characteristic) const {
  for (const auto& worldService : services) {
    if (worldService.uuid != service) continue;
    for (const auto& worldCharacteristic : worldService.characteristics) {
      if (worldCharacteristic.uuid == characteristic) return &worldCharacteristic;
    }
  }
  return nullptr;
}

// The error text is written only on failure, so callers should test the result and not the string.
std::optional<World> parseWorld(std::string_view text, std::string& error) {
  std::string parseError;
  const auto document = json::parseJson(text, {}, &parseError);
  if (!document) {
    error = parseError;
    return std::nullopt;
  }
  if (!document->isObject()) {
    error = "the world must be a JSON object";
    return std::nullopt;
  }
  // Only WorldError is turned into a message; other exceptions, such as a failed allocation, pass
  // through to the caller.
  try {
    return parseWorldObject(*document->asObject());
  } catch (const WorldError& failure) {
    error = failure.what();
    return std::nullopt;
  }
}

std::optional<World> loadWorldFile(const std::string& path, std::string& error) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the Bluetooth world " + path;
    return std::nullopt;
  }
  std::stringstream content;
  content << in.rdbuf();
  auto world = parseWorld(content.str(), error);
  // Puts the file in front of the inner place, giving "path: world.adapter[0]: ...". The open
  // failure above already names the path and returns before this.
  if (!world) error = path + ": " + error;
  return world;
}

std::optional<ManagerState> managerStateNamed(std::string_view name) {
  // Compares against managerStateName, so the spellings stay defined in one place. A new state
  // must be added to this list before a world can name it.
  for (auto state : {ManagerState::unknown, ManagerState::resetting, ManagerState::unsupported,
                     ManagerState::unauthorized, ManagerState::poweredOff, ManagerState::poweredOn}) {
    if (name == managerStateName(state)) return state;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> characteristicPropertyNamed(std::string_view name) {
  namespace P = CharacteristicProperty;
  // These spellings are what a world's "properties" arrays must use, matched exactly and with
  // case. Changing one makes existing worlds that use it fail to parse.
  static const std::pair<const char*, std::uint32_t> kNames[] = {
      {"broadcast", P::broadcast},
      {"read", P::read},
      {"writeWithoutResponse", P::writeWithoutResponse},
      {"write", P::write},
      {"notify", P::notify},
      {"indicate", P::indicate},
      {"authenticatedSignedWrites", P::authenticatedSignedWrites},
      {"extendedProperties", P::extendedProperties},
      {"notifyEncryptionRequired", P::notifyEncryptionRequired},
      {"indicateEncryptionRequired", P::indicateEncryptionRequired},
  };
  for (const auto& [known, bit] : kNames) {
    if (name == known) return bit;
  }
  return std::nullopt;
}

std::optional<foundation::Data> dataFromHex(std::string_view text) {
  // An even length also guarantees that text[i + 1] below exists. Empty text passes and gives
  // empty data.
  if (text.size() % 2 != 0) return std::nullopt;
  foundation::Data data;
  data.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Each pair is one byte, high digit first: "1F" gives 1 * 16 + 15 = 31. Spaces and a "0x"
    // prefix are not skipped; they make the whole text fail.
    data.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return data;
}

std::string hexFromData(const foundation::Data& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (auto byte : data) {
    // Splits the byte into its upper and lower four bits: 31 gives 1 and 15, hence "1f". Output is
    // lower case, so "1F" read by dataFromHex comes back as "1f".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

}  // namespace tideway::platform::bluetooth::sim
