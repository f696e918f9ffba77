#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.hpp"

namespace tideway::platform::ui {

class ViewController;

// Which edges and sizes of a view follow its superview when the superview changes size.
enum AutoresizingMask : std::uint32_t {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1 << 0,
  kAutoresizingFlexibleWidth = 1 << 1,
  kAutoresizingFlexibleRightMargin = 1 << 2,
  kAutoresizingFlexibleTopMargin = 1 << 3,
  kAutoresizingFlexibleHeight = 1 << 4,
  kAutoresizingFlexibleBottomMargin = 1 << 5,
};

// A rectangle of a screen's content, in a tree of views. Views hold their subviews; a subview knows its
// superview without owning it. Changes a person could see are passed up the tree to the view controller
// whose view is the root, so that whoever shows it can show them. Main thread only.
class View : public std::enable_shared_from_this<View> {
 public:
  View() = default;
  explicit View(Rect frame) : frame_(frame) {}
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  const Rect& frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = std::move(color); }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  std::uint32_t autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }

  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  virtual void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
  void removeFromSuperview();
  bool isDescendantOf(const View& other) const;

  LayoutPriority contentHuggingPriority(LayoutAxis axis) const;
  void setContentHuggingPriority(LayoutPriority priority, LayoutAxis axis);

  // The view controller whose root view this is, if any.
  ViewController* owningViewController() const { return owner_; }
  void setOwningViewController(ViewController* owner) { owner_ = owner; }

  // Something a person could see changed: tells the view controller at the root of the tree.
  void setNeedsDisplay();

 private:
  Rect frame_;
  std::optional<Color> backgroundColor_;
  bool hidden_ = false;
  std::uint32_t autoresizingMask_ = kAutoresizingNone;
  LayoutPriority horizontalHugging_ = kLayoutPriorityDefaultLow;
  LayoutPriority verticalHugging_ = kLayoutPriorityDefaultLow;
  View* superview_ = nullptr;
  ViewController* owner_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
};

}  // namespace tideway::platform::ui
