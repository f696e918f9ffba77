/*
 * Chooses the native UI presenter from the configuration and links it to the simulation channel
 * both ways. Outward, the simulated presenter's reports become JSON lines; inward, "ui.tap"
 * commands become taps on a numbered presentation. The tap operation is registered for every
 * accepted choice, so the other two answer with an explanation rather than as an unknown command.
 */
#include "runtime/UiSimulation.hpp"

#include "platform/ui/SimulatedPresenter.hpp"
#include "runtime/Backends.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

namespace ui = platform::ui;
using json::JsonArray;
using json::JsonObject;

namespace {

JsonArray textArray(const std::vector<std::string>& texts) { return JsonArray(texts.begin(), texts.end()); }

JsonObject reportLine(const ui::SimulatedPresenter::Report& report) {
  using Op = ui::SimulatedPresenter::Report::Op;
  const auto& content = report.content;
  JsonObject line{{"op", report.op == Op::presented ? "ui.presented" : report.op == Op::updated ? "ui.updated" : "ui.dismissed"},
                  {"presentation", report.presentation}};
  // A dismissal carries only its op and presentation number.
  if (report.op == Op::dismissed) return line;
  if (report.op == Op::presented) line.set("kind", ui::presentedKindName(content.kind));
  if (content.title) line.set("title", *content.title);
  if (content.message) line.set("message", *content.message);
  line.set("actions", textArray(content.actions));
  if (content.rows) line.set("rows", textArray(*content.rows));
  // Kind and detents are sent when something is presented and not repeated in updates.
  if (report.op == Op::presented && content.kind == ui::PresentedContent::Kind::sheet) {
    JsonArray detents;
    for (auto detent : content.detents) detents.emplace_back(ui::sheetDetentName(detent));
    line.set("detents", std::move(detents));
  }
  return line;
}

}  // namespace

UiSimulation::~UiSimulation() {
  // Only an instance that installed a presenter clears the global one.
  if (presenter_) ui::setPresenter(nullptr);
}

void UiSimulation::install(const HostEnvironment& environment) {
  SimulationControl& simulation = environment.simulation;
  const auto choice = environment.config.ui.getString("presenter").value_or("sim");
  // Rejected before anything is installed or registered.
  if (choice != "sim" && choice != "none" && choice != "desktop") {
    throw BackendError("ui.presenter must be \"sim\", \"desktop\" or \"none\", not \"" + choice + "\"");
  }
  if (choice == "sim") {
    // The callback holds `simulation` by reference, so it must outlive the presenter.
    presenter_ = std::make_shared<ui::SimulatedPresenter>(
        [&simulation](const ui::SimulatedPresenter::Report& report) { simulation.report(reportLine(report)); });
    ui::setPresenter(presenter_);
  }

  simulation.registerOperation("ui.tap", [presenter = presenter_, choice](const JsonObject& command) -> std::optional<std::string> {
    if (choice == "desktop") return "ui.tap: native UI is shown on the desktop, where a person chooses";
    if (!presenter) return "ui.tap: nothing is presented to anyone (\"ui\": {\"presenter\": \"none\"})";
    const auto number = command.getInt("presentation");
    // The upper bound keeps the cast to int below from changing the number.
    if (!number || *number < 1 || *number > INT32_MAX) return "ui.tap needs \"presentation\" (a presentation number)";
    // A title wins when both "action" and "index" are given.
    if (auto title = command.getString("action")) return presenter->tapTitled(static_cast<int>(*number), *title);
    const auto index = command.getInt("index");
    if (!index || *index < 0) return "ui.tap needs \"action\" (a title) or \"index\" (a position from 0)";
    return presenter->tapAt(static_cast<int>(*number), static_cast<std::size_t>(*index));
  });
}

}  // namespace tideway::runtime
