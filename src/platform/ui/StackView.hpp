/*
 * Holds a stack's arranged views together with the settings that describe their layout. The
 * setters just store their values: nothing here computes frames or calls setNeedsDisplay, so a new
 * axis or spacing does not by itself reach the view controller.
 */
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

enum class StackViewAlignment { fill, leading, center, trailing, firstBaseline, lastBaseline };
enum class StackViewDistribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };

// Lines up its arranged views along one axis.
class StackView : public View {
 public:
  StackView() = default;
  explicit StackView(const std::vector<std::shared_ptr<View>>& arrangedSubviews);

  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  void addArrangedSubview(const std::shared_ptr<View>& view);

  LayoutAxis axis() const { return axis_; }
  void setAxis(LayoutAxis axis) { axis_ = axis; }
  StackViewAlignment alignment() const { return alignment_; }
  void setAlignment(StackViewAlignment alignment) { alignment_ = alignment; }
  StackViewDistribution distribution() const { return distribution_; }
  void setDistribution(StackViewDistribution distribution) { distribution_ = distribution; }
  double spacing() const { return spacing_; }
  void setSpacing(double spacing) { spacing_ = spacing; }

 private:
  // Shares ownership of the views with the subview list in View. A view passed straight to
  // addSubview becomes a subview but is not listed here.
  std::vector<std::shared_ptr<View>> arranged_;
  LayoutAxis axis_ = LayoutAxis::horizontal;
  StackViewAlignment alignment_ = StackViewAlignment::fill;
  StackViewDistribution distribution_ = StackViewDistribution::fill;
  double spacing_ = 0;
};

}  // namespace tideway::platform::ui
