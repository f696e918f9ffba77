/*
 * Declares a spinner view whose style is fixed at construction and whose visibility follows from
 * two flags.
 */
#pragma once

#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

enum class ActivityIndicatorStyle { medium, large };

// A spinner that says work is going on.
class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium) : style_(style) {}
  ActivityIndicatorStyle style() const { return style_; }

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

 private:
  // Has to run after each write to animating_ or hidesWhenStopped_, because the hidden flag is
  // derived from both.
  void updateHidden();
  ActivityIndicatorStyle style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace tideway::platform::ui
