/*
 * Loads views on first use and keeps the presentation chain, telling a presenter when a controller
 * comes up, changes or goes away. presented_ owns the next controller, while presenting_ and
 * presenter_ are held weakly. Content changes travel from the root view to viewContentDidChange
 * and on to the presenter recorded at presentation.
 */
#include "platform/ui/ViewController.hpp"

#include <iostream>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Presenter.hpp"
#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

namespace {
void completeOnMain(std::function<void()> completion) {
  if (completion) dispatch::DispatchQueue::main().async(std::move(completion));
}
}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
  if (view_) view_->setOwningViewController(nullptr);
}

void ViewController::loadViewIfNeeded() {
  if (viewLoaded_) return;
  // Set before loading, so a call to view() from loadView or viewDidLoad does not start loading
  // again.
  viewLoaded_ = true;
  loadView();
  if (!view_) setView(std::make_shared<View>());
  viewDidLoad();
}

const std::shared_ptr<View>& ViewController::view() {
  loadViewIfNeeded();
  return view_;
}

void ViewController::loadView() { setView(std::make_shared<View>()); }

void ViewController::setView(std::shared_ptr<View> view) {
  // The old root must stop reporting to this controller once it is replaced.
  if (view_) view_->setOwningViewController(nullptr);
  view_ = std::move(view);
  if (view_) view_->setOwningViewController(this);
}

void ViewController::setTitle(std::optional<std::string> title) {
  if (title_ == title) return;
  title_ = std::move(title);
  viewContentDidChange();
}

SheetPresentationController* ViewController::sheetPresentationController() {
  switch (modalPresentationStyle_) {
    case ModalPresentationStyle::automatic:
    case ModalPresentationStyle::pageSheet:
    case ModalPresentationStyle::formSheet:
      // Made on first request and kept, so detents set before presenting are there when the
      // content is read.
      if (!sheet_) sheet_ = std::make_unique<SheetPresentationController>();
      return sheet_.get();
    default:
      return nullptr;
  }
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool, std::function<void()> completion) {
  if (!controller || controller.get() == this) return;
  if (presented_) {
    std::cerr << "ui: a view controller that already presents another cannot present a second one\n";
    return;
  }
  if (controller->presentingViewController()) {
    std::cerr << "ui: the view controller is already presented\n";
    return;
  }
  presented_ = controller;
  controller->presenting_ = weak_from_this();
  // Loaded before presenter_ is set, so changes made in viewDidLoad send no contentChanged.
  controller->loadViewIfNeeded();
  auto presenter = currentPresenter();
  // Remembered so that updates and the dismissal go to this presenter even if setPresenter
  // installs another.
  controller->presenter_ = presenter;
  if (presenter) presenter->present(controller);
  completeOnMain(std::move(completion));
}

void ViewController::dismiss(bool, std::function<void()> completion) {
  // A controller that presents another closes that one and stays; otherwise the controller
  // presenting it closes it.
  if (presented_) {
    dismissPresented();
  } else if (auto presenting = presentingViewController()) {
    presenting->dismissPresented();
  }
  completeOnMain(std::move(completion));
}

void ViewController::dismissPresented() {
  auto controller = std::move(presented_);
  presented_.reset();
  if (!controller) return;
  controller->dismissPresented();  // whatever it presents goes first
  controller->presenting_.reset();
  auto presenter = controller->presenter_.lock();
  controller->presenter_.reset();
  if (presenter) presenter->dismiss(controller);
}

void ViewController::viewContentDidChange() {
  auto presenter = presenter_.lock();
  if (!presenter) return;
  if (auto self = weak_from_this().lock()) presenter->contentChanged(self);
}

void Window::makeKeyAndVisible() {
  if (rootViewController) rootViewController->loadViewIfNeeded();
}

}  // namespace tideway::platform::ui
