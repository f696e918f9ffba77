/*
 * Turns present, contentChanged and dismiss calls into numbered reports made later on the main
 * queue, and scripted taps into main-queue work on the live controller. shown_ links the two
 * sides: an entry is created by present, marked by dismiss and erased by reportDismissed. Taps are
 * looked up in the last reported content, then carried out against the current views. mutex_
 * guards shown_ and nextNumber_ and is released before controller code or the reporter runs, as
 * either may call back into this class.
 */
#include "platform/ui/SimulatedPresenter.hpp"

#include <algorithm>
#include <iostream>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/ViewController.hpp"

namespace tideway::platform::ui {

SimulatedPresenter::SimulatedPresenter(Reporter reporter) : reporter_(std::move(reporter)) {}

// The caller must hold mutex_. Dismissed entries are skipped, so a controller presented again
// before its old entry is erased is found under its new number.
std::optional<int> SimulatedPresenter::numberOf(const ViewController& controller) const {
  for (const auto& [number, shown] : shown_) {
    if (shown.controller.get() == &controller && !shown.dismissed) return number;
  }
  return std::nullopt;
}

void SimulatedPresenter::later(void (SimulatedPresenter::*step)(int), int presentation) {
  // The weak pointer means a queued step does not keep the presenter alive; if the presenter is
  // gone, the step does nothing.
  dispatch::DispatchQueue::main().async([weak = weak_from_this(), step, presentation] {
    if (auto self = weak.lock()) (self.get()->*step)(presentation);
  });
}

void SimulatedPresenter::present(const std::shared_ptr<ViewController>& controller) {
  int number;
  {
    std::lock_guard lock(mutex_);
    number = nextNumber_++;
    shown_[number].controller = controller;
  }
  later(&SimulatedPresenter::reportPresented, number);
}

void SimulatedPresenter::contentChanged(const std::shared_ptr<ViewController>& controller) {
  int number;
  {
    std::lock_guard lock(mutex_);
    auto found = numberOf(*controller);
    // One queued update covers further changes until it runs: three changes in one main-queue task
    // give at most one report.
    if (!found || shown_[*found].updatePending) return;
    number = *found;
    shown_[number].updatePending = true;
  }
  later(&SimulatedPresenter::reportUpdated, number);
}

void SimulatedPresenter::dismiss(const std::shared_ptr<ViewController>& controller) {
  int number;
  {
    std::lock_guard lock(mutex_);
    auto found = numberOf(*controller);
    if (!found) return;
    number = *found;
    // Marked at once so that taps and pending updates stop now, while the entry stays until the
    // dismissal is reported.
    shown_[number].dismissed = true;
  }
  later(&SimulatedPresenter::reportDismissed, number);
}

void SimulatedPresenter::reportPresented(int presentation) {
  std::shared_ptr<ViewController> controller;
  {
    std::lock_guard lock(mutex_);
    auto found = shown_.find(presentation);
    if (found == shown_.end()) return;
    controller = found->second.controller;
  }
  // Read without the lock, because loading views or asking a data source for cells could lead to
  // contentChanged, which locks mutex_.
  Report report{Report::Op::presented, presentation, readPresentedContent(*controller)};
  {
    std::lock_guard lock(mutex_);
    auto& shown = shown_[presentation];
    shown.reported = report.content;
    shown.reportedYet = true;
  }
  if (reporter_) reporter_(report);
}

void SimulatedPresenter::reportUpdated(int presentation) {
  std::shared_ptr<ViewController> controller;
  {
    std::lock_guard lock(mutex_);
    auto found = shown_.find(presentation);
    if (found == shown_.end()) return;
    // Cleared before the content is read, so a change made during the read can queue another
    // update.
    found->second.updatePending = false;
    if (found->second.dismissed || !found->second.reportedYet) return;
    controller = found->second.controller;
  }
  Report report{Report::Op::updated, presentation, readPresentedContent(*controller)};
  {
    std::lock_guard lock(mutex_);
    auto& shown = shown_[presentation];
    // A change that leaves the content equal, such as hiding a view and showing it again, goes
    // unreported.
    if (shown.reported == report.content) return;
    shown.reported = report.content;
  }
  if (reporter_) reporter_(report);
}

void SimulatedPresenter::reportDismissed(int presentation) {
  std::shared_ptr<ViewController> controller;  // released outside the lock
  {
    std::lock_guard lock(mutex_);
    auto found = shown_.find(presentation);
    if (found == shown_.end()) return;
    controller = std::move(found->second.controller);
    shown_.erase(found);
  }
  if (reporter_) reporter_(Report{Report::Op::dismissed, presentation, {}});
}

std::optional<std::string> SimulatedPresenter::tapTitled(int presentation, const std::string& title) {
  PresentedContent content;
  {
    std::lock_guard lock(mutex_);
    auto found = shown_.find(presentation);
    if (found == shown_.end() || found->second.dismissed || !found->second.reportedYet) {
      return "presentation " + std::to_string(presentation) + " is not on screen";
    }
    content = found->second.reported;
  }
  const auto& actions = content.actions;
  // The first match wins among duplicates; with actions Cancel and Save, the title Save gives
  // index 1.
  if (auto action = std::find(actions.begin(), actions.end(), title); action != actions.end()) {
    return tap(presentation, Target::action, static_cast<std::size_t>(action - actions.begin()));
  }
  if (content.rows) {
    const auto& rows = *content.rows;
    if (auto row = std::find(rows.begin(), rows.end(), title); row != rows.end()) {
      return tap(presentation, Target::row, static_cast<std::size_t>(row - rows.begin()));
    }
  }
  return "presentation " + std::to_string(presentation) + " has no action or row titled \"" + title + "\"";
}

std::optional<std::string> SimulatedPresenter::tapAt(int presentation, std::size_t index) {
  PresentedContent content;
  {
    std::lock_guard lock(mutex_);
    auto found = shown_.find(presentation);
    if (found == shown_.end() || found->second.dismissed || !found->second.reportedYet) {
      return "presentation " + std::to_string(presentation) + " is not on screen";
    }
    content = found->second.reported;
  }
  // An empty table still selects rows, so the count is 0 and any index is refused, even if there
  // are buttons.
  const Target target = content.rows ? Target::row : Target::action;
  const std::size_t count = content.rows ? content.rows->size() : content.actions.size();
  if (index >= count) {
    return "presentation " + std::to_string(presentation) + " has no " + (content.rows ? "row " : "action ") +
           std::to_string(index);
  }
  return tap(presentation, target, index);
}

std::optional<std::string> SimulatedPresenter::tap(int presentation, Target target, std::size_t index) {
  dispatch::DispatchQueue::main().async([weak = weak_from_this(), presentation, target, index] {
    if (auto self = weak.lock()) self->perform(presentation, target, index);
  });
  // Means the tap was queued; perform reports a later failure on std::cerr.
  return std::nullopt;
}

std::shared_ptr<ViewController> SimulatedPresenter::controllerOnScreen(int presentation) const {
  std::lock_guard lock(mutex_);
  auto found = shown_.find(presentation);
  if (found == shown_.end() || found->second.dismissed) return nullptr;
  return found->second.controller;
}

void SimulatedPresenter::perform(int presentation, Target target, std::size_t index) {
  // The screen may have changed since the tap was queued, so it is looked up again; the local
  // pointer keeps the controller alive if the tap dismisses it.
  auto controller = controllerOnScreen(presentation);
  const bool done = controller && (target == Target::row ? tapPresentedRow(*controller, index)
                                                         : tapPresentedAction(*controller, index));
  if (!done) std::cerr << "ui: the tap on presentation " << presentation << " found nothing to tap\n";
}

}  // namespace tideway::platform::ui
