#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/Json.hpp"
#include "platform/bluetooth/CentralManagerFactory.hpp"
#include "platform/bluetooth/sim/World.hpp"

namespace tideway::platform::bluetooth::sim {

class SimulatedCentralManager;
class SimulatedPeripheral;

// The simulated radio: one world of virtual peripherals shared by every central made from it. It
// behaves like a real radio on the dispatch clock: state reports after a central is created,
// advertisements every interval while a scan runs, links after their delay, GATT answers and
// notification streams on the main queue. The simulation commands (adapter changes, dropped links,
// values a peripheral sends) come from any thread and take effect on the main queue.
class SimulatedRadio : public CentralManagerFactory, public std::enable_shared_from_this<SimulatedRadio> {
 public:
  using Reporter = std::function<void(json::JsonObject report)>;

  static std::shared_ptr<SimulatedRadio> make(World world);
  ~SimulatedRadio() override;
  SimulatedRadio(const SimulatedRadio&) = delete;
  SimulatedRadio& operator=(const SimulatedRadio&) = delete;

  std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate) override;

  // Commands, from any thread: what can be checked at once is, and the reason comes back when the
  // command cannot be taken; the change itself happens on the main queue.
  std::optional<std::string> setAdapterState(std::string_view stateName);
  // The peripheral drops its link (nothing happens when it has none); `error` replaces the standard text.
  std::optional<std::string> dropLink(std::string_view peripheralId, std::optional<std::string> error = std::nullopt);
  // The peripheral sets a characteristic's value; a subscribed central hears it.
  std::optional<std::string> sendValue(std::string_view peripheralId, std::string_view service,
                                       std::string_view characteristic, std::string_view hexValue);

  // What the radio reports ({"op": "ble.written", ...} for every value a central wrote). Any thread.
  void setReporter(Reporter reporter);
  void report(json::JsonObject report) const;

  // Main thread.
  const World& world() const { return world_; }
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
  Reporter reporter_;
};

}  // namespace tideway::platform::bluetooth::sim
