// The simulated Bluetooth world file: any text is read or refused with a reason, and a world that is
// read plays on the virtual clock without harm or hang: a central scans with duplicates, connects to
// what it finds and discovers its services, characteristics and descriptors.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace bluetooth = tideway::platform::bluetooth;
namespace dispatch = tideway::platform::dispatch;

namespace {

class Explorer : public bluetooth::CentralManagerDelegate, public bluetooth::PeripheralDelegate,
                 public std::enable_shared_from_this<Explorer> {
 public:
  void centralManagerDidUpdateState(bluetooth::CentralManager& central) override {
    if (central.state() == bluetooth::ManagerState::poweredOn) central.scanForPeripherals({}, {true});
  }
  void didDiscover(bluetooth::CentralManager& central, const std::shared_ptr<bluetooth::Peripheral>& peripheral,
                   const bluetooth::AdvertisementData&, int) override {
    peripheral->setDelegate(weak_from_this());
    central.connect(peripheral);
  }
  void didConnect(bluetooth::CentralManager&, const std::shared_ptr<bluetooth::Peripheral>& peripheral) override {
    peripheral->discoverServices(std::nullopt);
    peripheral->readRSSI();
  }
  void didDiscoverServices(bluetooth::Peripheral& peripheral, const std::optional<bluetooth::BluetoothError>&) override {
    for (const auto& service : peripheral.services().value_or(std::vector<std::shared_ptr<bluetooth::Service>>{})) {
      peripheral.discoverCharacteristics(std::nullopt, service);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto world = bluetooth::sim::parseWorld(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!world) return 0;
  dispatch::Clock::shared().useManual(dispatch::timePointFromSeconds(1.7e9));
  {
    auto radio = bluetooth::sim::SimulatedRadio::make(std::move(*world));
    auto explorer = std::make_shared<Explorer>();
    auto central = radio->makeCentralManager(explorer);
    dispatch::Activity::settle();
    for (int step = 0; step < 20; ++step) dispatch::Clock::shared().advance(0.1);  // two virtual seconds
    central->stopScan();
    dispatch::Activity::settle();
    dispatch::Clock::shared().discardPendingTimers();
  }
  dispatch::DispatchQueue::main().drainMain();
  return 0;
}
