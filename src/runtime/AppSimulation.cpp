/*
 * Lets a simulation drive the application object by named commands and reports what the
 * application did. Each handler checks its JSON arguments and returns a message when they are
 * wrong, or nothing once the command is accepted. Work for the application is queued on the main
 * dispatch queue, so acceptance does not mean the delegate has answered; for URLs and activities
 * that answer follows as a report. The opener and the reporting handlers hold a reference to the
 * simulation control, which must outlive them.
 */
#include "runtime/AppSimulation.hpp"

#include <cmath>

#include "host/PlatformValues.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"
#include "runtime/Backends.hpp"
#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

namespace foundation = platform::foundation;
namespace ui = platform::ui;
using json::JsonObject;

namespace {

// Opens nothing: it accepts each URL, reports it and calls the completion with success before
// open() returns.
class SimulatedURLOpener : public ui::URLOpener {
 public:
  explicit SimulatedURLOpener(SimulationControl& simulation) : simulation_(simulation) {}
  bool canOpen(const foundation::URL&) override { return true; }
  void open(const foundation::URL& url, const foundation::Dictionary&, std::function<void(bool)> completion) override {
    simulation_.report(JsonObject{{"op", "app.opened"}, {"url", url.absoluteString()}});
    if (completion) completion(true);
  }

 private:
  SimulationControl& simulation_;
};

// Names match exactly, case included; anything else gives no state, and app.state then refuses the
// command.
std::optional<ui::ApplicationState> stateNamed(const std::string& name) {
  if (name == "active") return ui::ApplicationState::active;
  if (name == "inactive") return ui::ApplicationState::inactive;
  if (name == "background") return ui::ApplicationState::background;
  return std::nullopt;
}

}  // namespace

// The application object is shared and not owned here, so the simulated opener is replaced with
// null when this object goes.
AppSimulation::~AppSimulation() { ui::Application::shared().setURLOpener(nullptr); }

void AppSimulation::install(const HostEnvironment& environment) {
  SimulationControl& simulation = environment.simulation;
  ui::Application::shared().setURLOpener(std::make_shared<SimulatedURLOpener>(simulation));

  simulation.registerOperation("clock.advance", [](const JsonObject& command) -> std::optional<std::string> {
    auto& clock = platform::dispatch::Clock::shared();
    if (!clock.isManual()) return "clock.advance needs --virtual-clock";
    // Time moves forward only, and by no more than a lifetime: a larger step is a mistake, not a test.
    constexpr double kAtMostSeconds = 100 * 365.25 * 86400;
    const auto seconds = command.getDouble("seconds");
    // NaN and infinity are refused along with negative steps; 0 is accepted. The limit is 100 *
    // 365.25 * 86400 = 3155760000.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > kAtMostSeconds) {
      return "clock.advance needs \"seconds\": a number of seconds from 0 to 3155760000 (100 years)";
    }
    // Runs directly in the handler, not through the main queue as the application commands do.
    clock.advance(*seconds);
    return std::nullopt;
  });

  simulation.registerOperation("app.state", [](const JsonObject& command) -> std::optional<std::string> {
    // A missing key becomes an empty name, so it gets the same message as an unknown one.
    const auto state = stateNamed(command.getString("state").value_or(""));
    if (!state) return "app.state needs \"state\": active, inactive or background";
    platform::dispatch::DispatchQueue::main().async([state] { ui::Application::shared().transition(*state); });
    return std::nullopt;
  });

  simulation.registerOperation("app.openUrl", [&simulation](const JsonObject& command) -> std::optional<std::string> {
    const auto url = foundation::URL::fromString(command.getString("url").value_or(""));
    if (!url) return "app.openUrl needs a \"url\"";
    const auto options = host::toPlatformDictionary(command.getObject("options").value_or(JsonObject{}));
    // The URL and options are captured by value because the block may run after the handler has
    // returned and `command` is gone.
    platform::dispatch::DispatchQueue::main().async([&simulation, url = *url, options] {
      auto& application = ui::Application::shared();
      // The delegate is looked up when the block runs, not when the command arrives; without one,
      // the report says handled is false.
      const bool handled = application.delegate() && application.delegate()->open(application, url, options);
      simulation.report(JsonObject{{"op", "app.openUrl"}, {"url", url.absoluteString()}, {"handled", handled}});
    });
    return std::nullopt;
  });

  simulation.registerOperation(
      "app.continueActivity", [&simulation](const JsonObject& command) -> std::optional<std::string> {
        foundation::UserActivity activity;
        activity.activityType = command.getString("activityType").value_or(foundation::kUserActivityTypeBrowsingWeb);
        if (auto text = command.getString("url")) {
          activity.webpageURL = foundation::URL::fromString(*text);
          // Leaving the URL out is allowed, but one that does not parse is refused before anything
          // is queued.
          if (!activity.webpageURL) return "app.continueActivity: \"url\" is not a URL";
        }
        platform::dispatch::DispatchQueue::main().async([&simulation, activity] {
          auto& application = ui::Application::shared();
          // The last argument is a callback that ignores what it is given; only the returned flag
          // is reported.
          const bool handled = application.delegate() &&
                               application.delegate()->continueUserActivity(application, activity, [](auto) {});
          JsonObject report{{"op", "app.continueActivity"}, {"handled", handled}};
          if (activity.webpageURL) report.set("url", activity.webpageURL->absoluteString());
          simulation.report(std::move(report));
        });
        return std::nullopt;
      });
}

}  // namespace tideway::runtime
