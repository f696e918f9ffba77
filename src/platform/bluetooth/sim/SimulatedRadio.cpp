#include "platform/bluetooth/sim/SimulatedRadio.hpp"

#include "platform/bluetooth/sim/SimulatedCentralManager.hpp"
#include "platform/bluetooth/sim/SimulatedPeripheral.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::bluetooth::sim {

namespace {

ManagerState lastState(const World& world) {
  return world.adapter.empty() ? ManagerState::unknown : world.adapter.back();
}

}  // namespace

SimulatedRadio::SimulatedRadio(World world) : world_(std::move(world)), adapterState_(lastState(world_)) {}

SimulatedRadio::~SimulatedRadio() = default;

std::shared_ptr<SimulatedRadio> SimulatedRadio::make(World world) {
  std::shared_ptr<SimulatedRadio> radio(new SimulatedRadio(std::move(world)));
  for (const auto& peripheral : radio->world_.peripherals) {
    radio->peripherals_.push_back(std::make_shared<SimulatedPeripheral>(peripheral, radio));
  }
  return radio;
}

std::shared_ptr<CentralManager> SimulatedRadio::makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) {
  std::erase_if(centrals_, [](const auto& central) { return central.expired(); });
  auto central = std::make_shared<SimulatedCentralManager>(shared_from_this(), std::move(delegate));
  centrals_.push_back(central);
  central->start();
  return central;
}

std::vector<ManagerState> SimulatedRadio::startupReports() const {
  if (adapterCommanded_) return {adapterState_};
  return world_.adapter;
}

std::shared_ptr<SimulatedPeripheral> SimulatedRadio::peripheral(const UUID& id) const {
  for (const auto& peripheral : peripherals_) {
    if (peripheral->identifier() == id) return peripheral;
  }
  return nullptr;
}

void SimulatedRadio::releaseOrphanedLinks() {
  for (const auto& peripheral : peripherals_) peripheral->releaseOrphanedLink();
}

std::optional<std::string> SimulatedRadio::setAdapterState(std::string_view stateName) {
  const auto state = managerStateNamed(stateName);
  if (!state) {
    return "ble.adapter needs \"state\": unknown, resetting, unsupported, unauthorized, poweredOff or poweredOn";
  }
  dispatch::DispatchQueue::main().async([self = shared_from_this(), state = *state] { self->applyAdapterState(state); });
  return std::nullopt;
}

void SimulatedRadio::applyAdapterState(ManagerState state) {
  adapterCommanded_ = true;
  if (state == adapterState_) return;  // a radio reports changes only
  adapterState_ = state;
  const auto centrals = centrals_;
  for (const auto& weakCentral : centrals) {
    if (auto central = weakCentral.lock()) central->adapterChanged(state);
  }
  if (state != ManagerState::poweredOn) {
    for (const auto& peripheral : peripherals_) peripheral->adapterDown();
  }
}

std::optional<std::string> SimulatedRadio::dropLink(std::string_view peripheralId, std::optional<std::string> error) {
  const auto id = UUID::fromIdentifierString(peripheralId);
  if (!id || !world_.find(*id)) return "ble.drop: no peripheral \"" + std::string(peripheralId) + "\" in the world";
  dispatch::DispatchQueue::main().async([self = shared_from_this(), id = *id, error = std::move(error)] {
    if (auto peripheral = self->peripheral(id)) peripheral->drop(error);
  });
  return std::nullopt;
}

std::optional<std::string> SimulatedRadio::sendValue(std::string_view peripheralId, std::string_view service,
                                                     std::string_view characteristic, std::string_view hexValue) {
  const auto id = UUID::fromIdentifierString(peripheralId);
  const WorldPeripheral* peripheral = id ? world_.find(*id) : nullptr;
  if (!peripheral) return "ble.notify: no peripheral \"" + std::string(peripheralId) + "\" in the world";
  const auto serviceUUID = UUID::fromString(service);
  const auto characteristicUUID = UUID::fromString(characteristic);
  if (!serviceUUID || !characteristicUUID) return "ble.notify needs \"service\" and \"characteristic\" UUIDs";
  bool found = false;
  for (const auto& worldService : peripheral->services) {
    if (worldService.uuid != *serviceUUID) continue;
    for (const auto& worldCharacteristic : worldService.characteristics) {
      if (worldCharacteristic.uuid == *characteristicUUID) found = true;
    }
  }
  if (!found) {
    return "ble.notify: the peripheral has no characteristic " + std::string(characteristic) + " in service " +
           std::string(service);
  }
  auto value = dataFromHex(hexValue);
  if (!value) return "ble.notify needs \"value\" as hexadecimal byte text";
  dispatch::DispatchQueue::main().async(
      [self = shared_from_this(), id = *id, s = *serviceUUID, c = *characteristicUUID, value = std::move(*value)] {
        if (auto peripheral = self->peripheral(id)) peripheral->sendValue(s, c, value);
      });
  return std::nullopt;
}

void SimulatedRadio::setReporter(Reporter reporter) {
  std::lock_guard lock(reporterMutex_);
  reporter_ = std::move(reporter);
}

void SimulatedRadio::report(json::JsonObject report) const {
  Reporter reporter;
  {
    std::lock_guard lock(reporterMutex_);
    reporter = reporter_;
  }
  if (reporter) reporter(std::move(report));
}

}  // namespace tideway::platform::bluetooth::sim
