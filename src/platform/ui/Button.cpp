/*
 * Stores actions per event and titles per state, and runs the actions when an event is sent. A tap
 * is two events in a row, each passing through sendActions and its enabled check. State lookups
 * fall back to the normal entry, then to no value.
 */
#include "platform/ui/Button.hpp"

namespace tideway::platform::ui {

void Control::addAction(ControlEvent event, std::function<void()> action) {
  // An empty std::function is refused here because calling one later would throw.
  if (action) actions_.emplace(event, std::move(action));
}

void Control::sendActions(ControlEvent event) {
  if (!enabled_) return;
  auto keep = shared_from_this();  // an action may release the control
  std::vector<std::function<void()>> due;
  auto [begin, end] = actions_.equal_range(event);
  // The actions are copied before any of them runs, so one that adds another does not disturb the
  // iteration. The new one waits for the next event. Equal keys keep their insertion order, so
  // actions run in the order they were added.
  for (auto it = begin; it != end; ++it) due.push_back(it->second);
  for (auto& action : due) action();
}

std::optional<std::string> Button::title(ControlState state) const {
  if (auto found = titles_.find(state); found != titles_.end()) return found->second;
  if (auto normal = titles_.find(ControlState::normal); normal != titles_.end()) return normal->second;
  return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
  // The count matters because title() falls back. If only normal has "OK", setting "OK" for
  // highlighted compares equal but must still store an entry, or highlighted would follow later
  // changes to normal.
  if (this->title(state) == title && titles_.count(state)) return;
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    titles_.erase(state);
  }
  setNeedsDisplay();
}

std::optional<Color> Button::titleColor(ControlState state) const {
  if (auto found = titleColors_.find(state); found != titleColors_.end()) return found->second;
  if (auto normal = titleColors_.find(ControlState::normal); normal != titleColors_.end()) return normal->second;
  return std::nullopt;
}

void Button::setTitleColor(Color color, ControlState state) { titleColors_[state] = std::move(color); }

void Button::tap() {
  // If a touchDown action disables the control, the second call returns early and touchUpInside
  // does not run.
  sendActions(ControlEvent::touchDown);
  sendActions(ControlEvent::touchUpInside);
}

}  // namespace tideway::platform::ui
