#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/SheetPresentationController.hpp"

namespace tideway::platform::ui {

class Presenter;
class View;

enum class ModalPresentationStyle { automatic, pageSheet, formSheet, fullScreen, overFullScreen, custom };

// A controller of one screen's content: its root view (loaded on first use), its title, and the
// controllers it presents over itself. The host's view controller is the root of the main window and
// presents the plugins' native UI. What reaches a person goes through the presenter that was current
// when a controller was presented (see Presenter.hpp). Main thread only, except where noted.
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  void loadViewIfNeeded();
  bool isViewLoaded() const { return viewLoaded_; }
  // The root view; loads it first when needed.
  const std::shared_ptr<View>& view();

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title);

  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
  // A controller modal in presentation cannot be dismissed by a gesture, only by its own controls.
  bool isModalInPresentation() const { return modalInPresentation_; }
  void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }
  // The sheet this controller is shown in when presented; absent for styles that are not sheets.
  SheetPresentationController* sheetPresentationController();

  // Presents `controller` over this one and runs `completion` on the main queue once it is shown. A
  // controller that already presents another, or one that is already presented, presents nothing.
  void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
  // Dismisses the controller this one presents or, when it presents none, this one from its presenter;
  // `completion` runs on the main queue afterwards.
  void dismiss(bool animated, std::function<void()> completion = {});
  const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  // True while presented through a presenter, i.e. a person can see it.
  bool isShown() const { return !presenter_.expired(); }

  // Something a person could see changed (a title, an action, a view of the tree).
  void viewContentDidChange();

 protected:
  // Creates the root view; the default is a plain view.
  virtual void loadView();
  virtual void viewDidLoad() {}
  void setView(std::shared_ptr<View> view);

 private:
  void dismissPresented();

  bool viewLoaded_ = false;
  std::shared_ptr<View> view_;
  std::optional<std::string> title_;
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::automatic;
  bool modalInPresentation_ = false;
  std::unique_ptr<SheetPresentationController> sheet_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  std::weak_ptr<Presenter> presenter_;
};

// The application's main window; the platform sets it on the delegate when it loads the main interface.
class Window {
 public:
  std::shared_ptr<ViewController> rootViewController;
  void makeKeyAndVisible();
};

}  // namespace tideway::platform::ui
