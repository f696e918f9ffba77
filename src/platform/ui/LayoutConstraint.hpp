#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Geometry.hpp"

namespace tideway::platform::ui {

class View;
class LayoutConstraint;

enum class LayoutAttribute { notAnAttribute, leading, trailing, top, bottom, width, height, centerX, centerY };
enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

// One attribute of one view, from which constraints are made.
struct LayoutAnchor {
  std::weak_ptr<View> item;
  LayoutAttribute attribute = LayoutAttribute::notAnAttribute;

  // first = other + constant
  std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  // first = constant (width and height anchors)
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
};

// A layout rule between two view attributes, kept as data:
// first.attribute  relation  multiplier × second.attribute + constant.
// Laying views out is the presenter's matter; the rules say what the screen's author asked for.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  LayoutConstraint(LayoutAnchor first, LayoutRelation relation, LayoutAnchor second, double multiplier, double constant);
  LayoutConstraint(const LayoutConstraint&) = delete;
  LayoutConstraint& operator=(const LayoutConstraint&) = delete;

  std::shared_ptr<View> firstItem() const { return first_.item.lock(); }
  LayoutAttribute firstAttribute() const { return first_.attribute; }
  LayoutRelation relation() const { return relation_; }
  std::shared_ptr<View> secondItem() const { return second_.item.lock(); }
  LayoutAttribute secondAttribute() const { return second_.attribute; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  void setConstant(double constant) { constant_ = constant; }
  LayoutPriority priority() const { return priority_; }
  void setPriority(LayoutPriority priority) { priority_ = priority; }

  bool isActive() const { return active_; }
  // Activating adds the constraint to the nearest common ancestor of its items; both must share one.
  void setActive(bool active);
  static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

 private:
  LayoutAnchor first_;
  LayoutRelation relation_;
  LayoutAnchor second_;
  double multiplier_;
  double constant_;
  LayoutPriority priority_ = kLayoutPriorityRequired;
  bool active_ = false;
  std::weak_ptr<View> holder_;
};

}  // namespace tideway::platform::ui
