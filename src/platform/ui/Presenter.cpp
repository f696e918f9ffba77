/*
 * Keeps one process-wide presenter behind a mutex; callers get their own shared_ptr, so replacing
 * the presenter does not end one in use.
 */
#include "platform/ui/Presenter.hpp"

#include <mutex>

namespace tideway::platform::ui {

namespace {
std::mutex presenterMutex;
std::shared_ptr<Presenter> processPresenter;
}  // namespace

void setPresenter(std::shared_ptr<Presenter> presenter) {
  std::lock_guard lock(presenterMutex);
  processPresenter = std::move(presenter);
}

std::shared_ptr<Presenter> currentPresenter() {
  std::lock_guard lock(presenterMutex);
  return processPresenter;
}

}  // namespace tideway::platform::ui
