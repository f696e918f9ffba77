#pragma once

#include <map>
#include <memory>

#include "platform/ui/Presenter.hpp"

typedef struct _GtkWindow GtkWindow;

namespace tideway::platform::ui::gtk {

// Draws presented UI in dialog windows over the main window. An alert: its title, its message and one
// button per action, cancel-style actions last. Any other screen (the device list sheet, say): its title
// with a spinner while its activity indicator runs, the rows of its table as a list that grows with
// it, and its buttons. What a person clicks goes back through tapPresentedAction / tapPresentedRow on
// the main queue; closing an alert's window chooses its cancel action, and a screen that is modal in
// presentation cannot be closed that way. Main thread only.
class DesktopPresenter : public Presenter, public std::enable_shared_from_this<DesktopPresenter> {
 public:
  // `parent`: the window the dialogs belong to (may be null).
  explicit DesktopPresenter(GtkWindow* parent);
  ~DesktopPresenter() override;
  DesktopPresenter(const DesktopPresenter&) = delete;
  DesktopPresenter& operator=(const DesktopPresenter&) = delete;

  void present(const std::shared_ptr<ViewController>& controller) override;
  void contentChanged(const std::shared_ptr<ViewController>& controller) override;
  void dismiss(const std::shared_ptr<ViewController>& controller) override;

  // The window that shows `controller`, while it is shown.
  GtkWindow* windowOf(const ViewController& controller) const;

  struct Shown;

 private:
  GtkWindow* parent_ = nullptr;
  std::map<const ViewController*, std::unique_ptr<Shown>> shown_;
};

}  // namespace tideway::platform::ui::gtk
