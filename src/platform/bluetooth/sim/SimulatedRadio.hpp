#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/Peripheral.hpp"
#include "platform/bluetooth/sim/World.hpp"

namespace tideway::platform::bluetooth::sim {

class SimulatedCentralManager;
class SimulatedPeripheral;

// Why the radio did not take a command: the world has no such peripheral, or the peripheral no such
// characteristic.
enum class CommandRefusal { noSuchPeripheral, noSuchCharacteristic };

// A value a central wrote to a peripheral of the world: to a characteristic, or to one of its
// descriptors (always with response).
struct WriteReport {
  UUID peripheral;
  UUID service;
  UUID characteristic;
  std::optional<UUID> descriptor;
  foundation::Data value;
  WriteType type = WriteType::withResponse;
};

// The simulated radio: one world of virtual peripherals shared by every central made from it. It
// behaves like a real radio on the dispatch clock: state reports after a central is created,
// advertisements every interval while a scan runs, links after their delay, GATT answers and
// notification streams on the main queue. The world's own events (adapter changes, dropped links,
// values a peripheral sends) are commanded from any thread and take effect on the main queue.
class SimulatedRadio : public CentralManagerFactory, public std::enable_shared_from_this<SimulatedRadio> {
 public:
  using WriteReporter = std::function<void(const WriteReport& write)>;

  static std::shared_ptr<SimulatedRadio> make(World world);
  ~SimulatedRadio() override;
  SimulatedRadio(const SimulatedRadio&) = delete;
  SimulatedRadio& operator=(const SimulatedRadio&) = delete;

  std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) override;

  // Commands, from any thread: the world is checked at once, and the refusal comes back when the
  // command does not fit it; the change itself happens on the main queue.
  void setAdapterState(ManagerState state);
  // The peripheral drops its link (nothing happens when it has none); `error` replaces the standard text.
  std::optional<CommandRefusal> dropLink(const UUID& peripheral, std::optional<std::string> error = std::nullopt);
  // The peripheral sets a characteristic's value; a subscribed central hears it.
  std::optional<CommandRefusal> sendValue(const UUID& peripheral, const UUID& service, const UUID& characteristic,
                                          foundation::Data value);

  // Hears every value a central writes, on the main thread. Any thread may set it, or remove it with nothing.
  void setWriteReporter(WriteReporter reporter);
  void reportWrite(const WriteReport& write) const;

  // The world as it was described; it never changes, so any thread may read it.
  const World& world() const { return world_; }

  // Main thread.
  ManagerState adapterState() const { return adapterState_; }
  // The state reports a new central makes: the world's start-up sequence, or the adapter's state once a
  // command changed it.
  std::vector<ManagerState> startupReports() const;
  const std::vector<std::shared_ptr<SimulatedPeripheral>>& peripherals() const { return peripherals_; }
  std::shared_ptr<SimulatedPeripheral> peripheral(const UUID& id) const;
  // Links whose central is gone end without events.
  void releaseOrphanedLinks();

 private:
  explicit SimulatedRadio(World world);
  void applyAdapterState(ManagerState state);

  const World world_;
  std::vector<std::shared_ptr<SimulatedPeripheral>> peripherals_;
  ManagerState adapterState_;
  bool adapterCommanded_ = false;
  std::vector<std::weak_ptr<SimulatedCentralManager>> centrals_;
  mutable std::mutex reporterMutex_;
  WriteReporter writeReporter_;
};

}  // namespace tideway::platform::bluetooth::sim
