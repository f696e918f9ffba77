/*
 * Connects a simulated radio to the bridge in both directions. A command arrives as JSON, its
 * texts are parsed into identifiers and bytes, and the radio is asked to act; the result is
 * nothing on success or a text saying why not. The other way, the radio's write reporter turns
 * each write into a JSON report. The registered commands share ownership of the radio, while the
 * reporter only borrows the simulation control, so the destructor has to detach it.
 */
#include "runtime/BluetoothSimulation.hpp"

#include "platform/bluetooth/sim/SimulatedRadio.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

namespace sim = platform::bluetooth::sim;
using json::JsonObject;
using platform::bluetooth::UUID;

namespace {

// The texts of the radio's refusals, as the command spelled the peripheral and attributes.
struct Spelling {
  std::string op;
  std::string peripheral;
  std::string service;
  std::string characteristic;
};

std::string refusalText(sim::CommandRefusal refusal, const Spelling& given) {
  if (refusal == sim::CommandRefusal::noSuchCharacteristic) {
    return given.op + ": the peripheral has no characteristic " + given.characteristic + " in service " + given.service;
  }
  return given.op + ": no peripheral \"" + given.peripheral + "\" in the world";
}

// Missing fields become empty texts here, so the refusals can be built without further checks.
Spelling spellingOf(std::string op, const JsonObject& command) {
  return {std::move(op), command.getString("peripheral").value_or(""), command.getString("service").value_or(""),
          command.getString("characteristic").value_or("")};
}

// A missing state and an unknown name take the same path and get the same text, which lists the
// accepted names.
std::optional<std::string> setAdapterState(sim::SimulatedRadio& radio, const JsonObject& command) {
  const auto state = sim::managerStateNamed(command.getString("state").value_or(""));
  if (!state) {
    return "ble.adapter needs \"state\": unknown, resetting, unsupported, unauthorized, poweredOff or poweredOn";
  }
  radio.setAdapterState(*state);
  return std::nullopt;
}

std::optional<std::string> dropLink(sim::SimulatedRadio& radio, const JsonObject& command) {
  const Spelling given = spellingOf("ble.drop", command);
  const auto id = UUID::fromIdentifierString(given.peripheral);
  // Text that is no identifier at all cannot name a peripheral, so it gets the same answer as an
  // unknown one.
  if (!id) return refusalText(sim::CommandRefusal::noSuchPeripheral, given);
  const auto refusal = radio.dropLink(*id, command.getString("error"));
  return refusal ? std::optional(refusalText(*refusal, given)) : std::nullopt;
}

// Checked in this order: the peripheral, the attribute UUIDs, the characteristic, the value.
std::optional<std::string> sendValue(sim::SimulatedRadio& radio, const JsonObject& command) {
  const Spelling given = spellingOf("ble.notify", command);
  const auto id = UUID::fromIdentifierString(given.peripheral);
  // Looking up the description first lets a bad peripheral be reported before bad attribute UUIDs,
  // and lets the characteristic be checked before the value is parsed.
  const sim::WorldPeripheral* described = id ? radio.world().find(*id) : nullptr;
  if (!described) return refusalText(sim::CommandRefusal::noSuchPeripheral, given);
  const auto service = UUID::fromString(given.service);
  const auto characteristic = UUID::fromString(given.characteristic);
  if (!service || !characteristic) return "ble.notify needs \"service\" and \"characteristic\" UUIDs";
  if (!described->characteristic(*service, *characteristic)) {
    return refusalText(sim::CommandRefusal::noSuchCharacteristic, given);
  }
  auto value = sim::dataFromHex(command.getString("value").value_or(""));
  if (!value) return "ble.notify needs \"value\" as hexadecimal byte text";
  // The radio can still refuse after the checks above, and its refusal is worded in the same way.
  const auto refusal = radio.sendValue(*id, *service, *characteristic, std::move(*value));
  return refusal ? std::optional(refusalText(*refusal, given)) : std::nullopt;
}

JsonObject writtenReport(const sim::WriteReport& write) {
  JsonObject report{{"op", "ble.written"},
                    {"peripheral", write.peripheral.uuidString()},
                    {"service", write.service.uuidString()},
                    {"characteristic", write.characteristic.uuidString()}};
  // Present only for a write to a descriptor; a write to the characteristic itself has no such
  // key.
  if (write.descriptor) report.set("descriptor", write.descriptor->uuidString());
  report.set("value", sim::hexFromData(write.value));
  report.set("withResponse", write.type == platform::bluetooth::WriteType::withResponse);
  return report;
}

}  // namespace

// Commands registered by install() hold the radio too, so it can outlive this object. Without the
// reset it would keep a reporter that refers to the simulation control. The test covers an object
// that was never installed.
BluetoothSimulation::~BluetoothSimulation() {
  if (radio_) radio_->setWriteReporter(nullptr);
}

void BluetoothSimulation::install(SimulationControl& simulation, std::shared_ptr<sim::SimulatedRadio> radio) {
  radio_ = std::move(radio);
  radio_->setWriteReporter([&simulation](const sim::WriteReport& write) { simulation.report(writtenReport(write)); });
  // Wraps a function of the form verb(radio, command) as an operation that takes only the command.
  // Each wrapper copies the shared pointer, so the radio lives as long as any of them.
  auto on = [radio = radio_](auto verb) {
    return [radio, verb](const JsonObject& command) { return verb(*radio, command); };
  };
  simulation.registerOperation("ble.adapter", on(setAdapterState));
  simulation.registerOperation("ble.drop", on(dropLink));
  simulation.registerOperation("ble.notify", on(sendValue));
}

}  // namespace tideway::runtime
