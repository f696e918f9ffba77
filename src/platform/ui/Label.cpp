/*
 * Replaces a label's text and asks for a redraw only when it differs.
 */
#include "platform/ui/Label.hpp"

namespace tideway::platform::ui {

void Label::setText(std::optional<std::string> text) {
  if (text_ == text) return;
  text_ = std::move(text);
  setNeedsDisplay();
}

}  // namespace tideway::platform::ui
