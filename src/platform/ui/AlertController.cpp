/*
 * Builds alerts and turns a chosen button into a dismissal followed by that button's handler.
 * Changes to the message or the actions are reported through viewContentDidChange. The index given
 * to chooseAction is a position in actions_, which grows in the order of the addAction calls.
 */
#include "platform/ui/AlertController.hpp"

namespace tideway::platform::ui {

std::shared_ptr<AlertAction> AlertAction::make(std::optional<std::string> title, AlertActionStyle style,
                                               Handler handler) {
  return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
}

AlertAction::AlertAction(std::optional<std::string> title, AlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title,
                                                       std::optional<std::string> message, AlertControllerStyle style) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
  setModalPresentationStyle(ModalPresentationStyle::custom);
  setTitle(std::move(title));
}

void AlertController::setMessage(std::optional<std::string> message) {
  if (message_ == message) return;
  message_ = std::move(message);
  viewContentDidChange();
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
  if (!action) return;
  actions_.push_back(std::move(action));
  viewContentDidChange();
}

bool AlertController::chooseAction(std::size_t index) {
  // The bound is tested first, so with two actions an index of 2 returns false before actions_ is
  // read.
  if (index >= actions_.size() || !actions_[index]->isEnabled()) return false;
  auto action = actions_[index];
  // The lambda holds its own reference to the action, so the handler can still run if the
  // controller is released during the dismissal.
  dismiss(true, [action] {
    if (action->handler()) action->handler()(*action);
  });
  return true;
}

}  // namespace tideway::platform::ui
