/*
 * Builds the virtual peripherals from one world and carries adapter changes, dropped links and
 * sent values to them and to the centrals. Commands look only at the constant world on the calling
 * thread, then queue a block on the main queue, which is where the adapter state and peripherals
 * are touched without a lock. The write reporter is set from other threads, so a mutex guards it.
 */
#include "platform/bluetooth/sim/SimulatedRadio.hpp"

#include "platform/bluetooth/sim/SimulatedCentralManager.hpp"
#include "platform/bluetooth/sim/SimulatedPeripheral.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::bluetooth::sim {

namespace {

// The start-up sequence ends in its last state: [unknown, poweredOn] gives poweredOn, and an empty
// list gives unknown.
ManagerState lastState(const World& world) {
  return world.adapter.empty() ? ManagerState::unknown : world.adapter.back();
}

}  // namespace

// The state is read from the member world_, since the parameter has been moved from by then; this
// relies on world_ being declared before adapterState_.
SimulatedRadio::SimulatedRadio(World world) : world_(std::move(world)), adapterState_(lastState(world_)) {}

SimulatedRadio::~SimulatedRadio() = default;

std::shared_ptr<SimulatedRadio> SimulatedRadio::make(World world) {
  // Peripherals are added after construction because each takes a weak pointer to the radio, which
  // needs a shared owner first.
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

void SimulatedRadio::setAdapterState(ManagerState state) {
  dispatch::DispatchQueue::main().async([self = shared_from_this(), state] { self->applyAdapterState(state); });
}

void SimulatedRadio::applyAdapterState(ManagerState state) {
  // Set even when the state does not change, so later centrals get one report instead of the
  // start-up sequence.
  adapterCommanded_ = true;
  if (state == adapterState_) return;  // a radio reports changes only
  adapterState_ = state;
  // Walks a copy, because making a central during the loop would erase from and append to
  // centrals_.
  const auto centrals = centrals_;
  for (const auto& weakCentral : centrals) {
    if (auto central = weakCentral.lock()) central->adapterChanged(state);
  }
  if (state != ManagerState::poweredOn) {
    for (const auto& peripheral : peripherals_) peripheral->adapterDown();
  }
}

// An empty result means the command was accepted, not that there was a link to drop.
std::optional<CommandRefusal> SimulatedRadio::dropLink(const UUID& peripheral, std::optional<std::string> error) {
  if (!world_.find(peripheral)) return CommandRefusal::noSuchPeripheral;
  dispatch::DispatchQueue::main().async([self = shared_from_this(), id = peripheral, error = std::move(error)] {
    if (auto peripheral = self->peripheral(id)) peripheral->drop(error);
  });
  return std::nullopt;
}

std::optional<CommandRefusal> SimulatedRadio::sendValue(const UUID& peripheral, const UUID& service,
                                                        const UUID& characteristic, foundation::Data value) {
  const WorldPeripheral* described = world_.find(peripheral);
  if (!described) return CommandRefusal::noSuchPeripheral;
  if (!described->characteristic(service, characteristic)) return CommandRefusal::noSuchCharacteristic;
  dispatch::DispatchQueue::main().async(
      [self = shared_from_this(), id = peripheral, s = service, c = characteristic, value = std::move(value)] {
        if (auto peripheral = self->peripheral(id)) peripheral->sendValue(s, c, value);
      });
  return std::nullopt;
}

void SimulatedRadio::setWriteReporter(WriteReporter reporter) {
  std::lock_guard lock(reporterMutex_);
  writeReporter_ = std::move(reporter);
}

void SimulatedRadio::reportWrite(const WriteReport& write) const {
  WriteReporter reporter;
  {
    std::lock_guard lock(reporterMutex_);
    // Copied under the lock and called outside it, so a reporter may itself call setWriteReporter
    // without deadlock.
    reporter = writeReporter_;
  }
  if (reporter) reporter(write);
}

}  // namespace tideway::platform::bluetooth::sim
