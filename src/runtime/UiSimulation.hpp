#pragma once

#include <memory>
#include <string>

#include "json/Json.hpp"

namespace tideway::platform::ui {
class SimulatedPresenter;
}

namespace tideway::runtime {

struct HostEnvironment;

// How presented UI reaches a person, chosen by the configuration's "ui": {"presenter": ...}: "sim" (the
// default) reports it as "ui.presented" / "ui.updated" / "ui.dismissed" and takes "ui.tap"; "desktop"
// leaves it to the desktop window, which draws it in dialogs; "none" shows nothing to anyone, and the host
// then has no presenting view controller.
class UiSimulation {
 public:
  UiSimulation() = default;
  ~UiSimulation();
  UiSimulation(const UiSimulation&) = delete;
  UiSimulation& operator=(const UiSimulation&) = delete;

  // Throws BackendError for a presenter this build does not know.
  void install(const HostEnvironment& environment);

 private:
  std::shared_ptr<platform::ui::SimulatedPresenter> presenter_;
};

}  // namespace tideway::runtime
