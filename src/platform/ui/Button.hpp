#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

enum class ControlEvent { touchDown, touchUpInside, valueChanged };
enum class ControlState { normal, highlighted, disabled, selected };

// A view a person acts on; runs the actions registered for each event.
class Control : public View {
 public:
  void addAction(ControlEvent event, std::function<void()> action);
  // Platform side: the event happened.
  void sendActions(ControlEvent event);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  std::multimap<ControlEvent, std::function<void()>> actions_;
  bool enabled_ = true;
};

enum class ButtonType { custom, system };

// A button with a title and title colour per state.
class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::system) : type_(type) {}
  ButtonType buttonType() const { return type_; }

  // The title for `state`; a state without its own title shows the normal one.
  std::optional<std::string> title(ControlState state = ControlState::normal) const;
  void setTitle(std::optional<std::string> title, ControlState state);
  std::optional<Color> titleColor(ControlState state = ControlState::normal) const;
  void setTitleColor(Color color, ControlState state);

  // A person taps the button: it acts as on touch up inside.
  void tap();

 private:
  ButtonType type_;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, Color> titleColors_;
};

}  // namespace tideway::platform::ui
