#pragma once

#include <memory>

namespace tideway::platform::ui {

class ViewController;

// Decides how presented UI reaches a person: the simulation reports it on the bridge and takes taps from
// a script; a web overlay or a desktop dialog would draw it. View controllers call the presenter that is
// current when they are presented, on the main thread; it reads what to show with readPresentedContent
// and passes a person's choice back with tapAction / tapRow (PresentedContent.hpp).
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present(const std::shared_ptr<ViewController>& controller) = 0;
  // What the presented controller shows changed.
  virtual void contentChanged(const std::shared_ptr<ViewController>& controller) = 0;
  virtual void dismiss(const std::shared_ptr<ViewController>& controller) = 0;
};

// The process's presenter; absent when nothing can be shown to anyone. Any thread.
void setPresenter(std::shared_ptr<Presenter> presenter);
std::shared_ptr<Presenter> currentPresenter();

}  // namespace tideway::platform::ui
