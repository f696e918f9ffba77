/*
 * Keeps the view's hidden flag in step with its two inputs: each change to animating_ or
 * hidesWhenStopped_ goes through updateHidden, which recomputes the flag.
 */
#include "platform/ui/ActivityIndicatorView.hpp"

namespace tideway::platform::ui {

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  updateHidden();
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  updateHidden();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  updateHidden();
}

void ActivityIndicatorView::updateHidden() { setHidden(hidesWhenStopped_ && !animating_); }

}  // namespace tideway::platform::ui
