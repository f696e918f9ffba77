#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/PresentedContent.hpp"
#include "platform/ui/Presenter.hpp"

namespace tideway::platform::ui {

// The presenter of the simulated platform: a script plays the person. It numbers each presentation from
// 1, reports what is shown when it comes up, each visible change, and when it goes away, and takes taps
// on an action or a row by title or by position. Reports are made on the main queue, after the work
// that presented or changed the screen, so that one report shows the screen as that work left it.
class SimulatedPresenter : public Presenter, public std::enable_shared_from_this<SimulatedPresenter> {
 public:
  struct Report {
    enum class Op { presented, updated, dismissed };
    Op op;
    int presentation;
    PresentedContent content;  // empty for dismissed
  };
  using Reporter = std::function<void(const Report&)>;

  explicit SimulatedPresenter(Reporter reporter);
  SimulatedPresenter(const SimulatedPresenter&) = delete;
  SimulatedPresenter& operator=(const SimulatedPresenter&) = delete;

  void present(const std::shared_ptr<ViewController>& controller) override;
  void contentChanged(const std::shared_ptr<ViewController>& controller) override;
  void dismiss(const std::shared_ptr<ViewController>& controller) override;

  // A person taps the action or row titled `title` (actions first), or the one at `index` (a row when the
  // screen shows a table, else an action). Any thread: checked against what was last reported, then done
  // on the main queue. Returns why it cannot be done, or nothing.
  std::optional<std::string> tapTitled(int presentation, const std::string& title);
  std::optional<std::string> tapAt(int presentation, std::size_t index);

 private:
  struct Shown {
    std::shared_ptr<ViewController> controller;
    PresentedContent reported;
    bool reportedYet = false;
    bool updatePending = false;
    bool dismissed = false;
  };
  enum class Target { action, row };

  std::optional<int> numberOf(const ViewController& controller) const;
  void reportPresented(int presentation);
  void reportUpdated(int presentation);
  void reportDismissed(int presentation);
  std::optional<std::string> tap(int presentation, Target target, std::size_t index);
  void perform(int presentation, Target target, std::size_t index);
  std::shared_ptr<ViewController> controllerOnScreen(int presentation) const;
  void later(void (SimulatedPresenter::*step)(int), int presentation);

  Reporter reporter_;
  mutable std::mutex mutex_;
  int nextNumber_ = 1;
  std::map<int, Shown> shown_;
};

}  // namespace tideway::platform::ui
