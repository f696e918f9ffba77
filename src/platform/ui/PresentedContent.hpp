#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/SheetPresentationController.hpp"

namespace tideway::platform::ui {

class ViewController;

// What a person sees of a presented view controller, read the same way by every presenter: an alert's
// title, message and buttons; for any other controller its title (or else the first label of its
// views), its visible buttons in view order, and the rows of its first table.
struct PresentedContent {
  enum class Kind { alert, sheet, fullScreen };
  Kind kind = Kind::fullScreen;
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::vector<std::string> actions;
  std::optional<std::vector<std::string>> rows;  // present when the screen shows a table
  std::vector<SheetDetent> detents;              // for a sheet

  bool operator==(const PresentedContent&) const = default;
};

const char* presentedKindName(PresentedContent::Kind kind);

// Main thread only.
PresentedContent readPresentedContent(ViewController& controller);
// A person taps the action (button) or the table row at `index` of what readPresentedContent listed.
// False when there is none.
bool tapPresentedAction(ViewController& controller, std::size_t index);
bool tapPresentedRow(ViewController& controller, std::size_t index);

}  // namespace tideway::platform::ui
