/*
 * Maintains the view tree, keeping a parent's subviews_ and a child's superview_ in step, and
 * climbs from a changed view to the root to tell its controller.
 */
#include "platform/ui/View.hpp"

#include <algorithm>

#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

View::~View() {
  // Subviews held elsewhere may outlive this view, so their raw back pointer is cleared.
  for (auto& subview : subviews_) subview->superview_ = nullptr;
}

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  setNeedsDisplay();
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
  // Refuses a view that contains this one, which would make a cycle.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  auto keep = view;  // removing it from its old superview must not end it
  keep->removeFromSuperview();
  // Clamped after the removal: re-adding a child of a parent with 3 subviews passes 3, but 2
  // remain, so it goes in at 2.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = this;
  setNeedsDisplay();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  superview_ = nullptr;
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& view) { return view.get() == this; }),
                 siblings.end());
  // The erase may have released the last reference to this view, so from here just the local
  // parent is used.
  parent->setNeedsDisplay();
}

bool View::isDescendantOf(const View& other) const {
  for (const View* view = this; view; view = view->superview_) {
    if (view == &other) return true;
  }
  return false;
}

LayoutPriority View::contentHuggingPriority(LayoutAxis axis) const {
  return axis == LayoutAxis::horizontal ? horizontalHugging_ : verticalHugging_;
}

void View::setContentHuggingPriority(LayoutPriority priority, LayoutAxis axis) {
  (axis == LayoutAxis::horizontal ? horizontalHugging_ : verticalHugging_) = priority;
}

void View::setNeedsDisplay() {
  View* root = this;
  while (root->superview_) root = root->superview_;
  if (root->owner_) root->owner_->viewContentDidChange();
}

}  // namespace tideway::platform::ui
