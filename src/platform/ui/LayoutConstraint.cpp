/*
 * Makes constraints from anchors and attaches active ones to a view that holds them. The anchor
 * methods differ only in the relation they pass on, with a multiplier of 1. Nothing is attached
 * until setActive(true), which finds the holder by walking up from the first view. The constraint
 * refers to its views and its holder weakly, so it does not keep them alive.
 */
#include "platform/ui/LayoutConstraint.hpp"

#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

namespace {

std::shared_ptr<View> nearestCommonAncestor(const std::shared_ptr<View>& first, const std::shared_ptr<View>& second) {
  // A rule without a second view, such as a constant width, is held by the first view itself.
  if (!second) return first;
  for (View* candidate = first.get(); candidate; candidate = candidate->superview()) {
    // For a label and a button that are siblings in a box, the label is tried first and fails,
    // then the box matches. Views in separate trees run out of superviews and give null.
    if (second->isDescendantOf(*candidate)) return candidate->shared_from_this();
  }
  return nullptr;
}

std::shared_ptr<LayoutConstraint> make(const LayoutAnchor& first, LayoutRelation relation, const LayoutAnchor& second,
                                       double constant) {
  return std::make_shared<LayoutConstraint>(first, relation, second, 1.0, constant);
}

}  // namespace

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double constant) const {
  return make(*this, LayoutRelation::equal, other, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& other,
                                                                               double constant) const {
  return make(*this, LayoutRelation::greaterThanOrEqual, other, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& other,
                                                                            double constant) const {
  return make(*this, LayoutRelation::lessThanOrEqual, other, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
  // The default anchor has no view and notAnAttribute, so a width set to 44 is kept as 1 × nothing
  // + 44.
  return make(*this, LayoutRelation::equal, LayoutAnchor{}, constant);
}

LayoutConstraint::LayoutConstraint(LayoutAnchor first, LayoutRelation relation, LayoutAnchor second, double multiplier,
                                   double constant)
    : first_(std::move(first)), relation_(relation), second_(std::move(second)), multiplier_(multiplier),
      constant_(constant) {}

void LayoutConstraint::setActive(bool active) {
  // Repeated calls with the same value stop here, so a constraint is not added to its holder
  // twice.
  if (active == active_) return;
  if (active) {
    auto first = firstItem();
    // When the first view is gone, or the two share no ancestor, the constraint quietly stays
    // inactive. isActive() tells the caller whether activation took effect.
    if (!first) return;
    auto holder = nearestCommonAncestor(first, secondItem());
    if (!holder) return;
    active_ = true;
    // The holder is remembered rather than looked up again on deactivation, because the views may
    // have moved to other parents by then.
    holder_ = holder;
    // shared_from_this needs the constraint to be owned by a shared_ptr already, as those made by
    // the anchors are.
    holder->addConstraint(shared_from_this());
  } else {
    active_ = false;
    // If the holder has been destroyed there is nothing to remove from, and only the constraint's
    // own state is reset.
    if (auto holder = holder_.lock()) holder->removeConstraint(shared_from_this());
    holder_.reset();
  }
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  // Entries must not be null. They are handled one by one, so one that cannot be activated does
  // not stop those after it.
  for (const auto& constraint : constraints) constraint->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& constraint : constraints) constraint->setActive(false);
}

}  // namespace tideway::platform::ui
