#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

enum class AlertActionStyle { defaultStyle, cancel, destructive };
enum class AlertControllerStyle { actionSheet, alert };

// One button of an alert. Its handler runs on the main queue after the alert has closed.
class AlertAction {
 public:
  using Handler = std::function<void(const AlertAction&)>;
  static std::shared_ptr<AlertAction> make(std::optional<std::string> title, AlertActionStyle style, Handler handler);

  AlertAction(std::optional<std::string> title, AlertActionStyle style, Handler handler);
  AlertAction(const AlertAction&) = delete;
  AlertAction& operator=(const AlertAction&) = delete;

  const std::optional<std::string>& title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const Handler& handler() const { return handler_; }

 private:
  std::optional<std::string> title_;
  AlertActionStyle style_;
  Handler handler_;
  bool enabled_ = true;
};

// A system alert: a title, a message and buttons, in the order they were added. Choosing any button closes
// the alert and then runs that button's handler.
class AlertController : public ViewController {
 public:
  static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                               AlertControllerStyle style);

  AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);

  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> message);
  AlertControllerStyle preferredStyle() const { return style_; }

  void addAction(std::shared_ptr<AlertAction> action);
  const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }

  // A person chooses the action at `index`: the alert closes and the handler follows. False when there
  // is no such action or it is disabled.
  bool chooseAction(std::size_t index);

 private:
  std::optional<std::string> message_;
  AlertControllerStyle style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
};

}  // namespace tideway::platform::ui
