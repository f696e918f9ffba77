/*
 * Fills a stack from a list or one view at a time, skipping nulls; arranged_ records the order of
 * adding.
 */
#include "platform/ui/StackView.hpp"

namespace tideway::platform::ui {

StackView::StackView(const std::vector<std::shared_ptr<View>>& arrangedSubviews) {
  for (const auto& view : arrangedSubviews) addArrangedSubview(view);
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  arranged_.push_back(view);
  addSubview(view);
}

}  // namespace tideway::platform::ui
