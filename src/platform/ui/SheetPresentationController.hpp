#pragma once

#include <string>
#include <vector>

namespace tideway::platform::ui {

// The heights a sheet may rest at: about half the screen, or nearly all of it.
enum class SheetDetent { medium, large };

inline const char* sheetDetentName(SheetDetent detent) { return detent == SheetDetent::medium ? "medium" : "large"; }

// How a controller presented as a sheet is shown: the heights it may take.
class SheetPresentationController {
 public:
  const std::vector<SheetDetent>& detents() const { return detents_; }
  void setDetents(std::vector<SheetDetent> detents) { detents_ = std::move(detents); }
  bool prefersGrabberVisible() const { return prefersGrabberVisible_; }
  void setPrefersGrabberVisible(bool visible) { prefersGrabberVisible_ = visible; }

 private:
  std::vector<SheetDetent> detents_{SheetDetent::large};
  bool prefersGrabberVisible_ = false;
};

}  // namespace tideway::platform::ui
