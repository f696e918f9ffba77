/*
 * Carries transfers from their tasks to the worker thread and their results back to the delegate
 * queue. Starting a transfer prepares it, queues it and launches a worker if none runs; reporting
 * records the outcome and posts the callback. After each callback the live-task count drops, and
 * an invalidated session releases its delegate at zero.
 */
#include "platform/urlsession/URLSessionCore.hpp"

#include <unistd.h>

#include <thread>

namespace tideway::platform::urlsession {

// The worker's thread holds a shared pointer to the core, so this cannot run while the worker
// still uses the multi handle.
URLSession::Core::~Core() {
  if (multi) curl_multi_cleanup(multi);
}

std::shared_ptr<URLSessionDownloadDelegate> URLSession::Core::currentDelegate() {
  // The returned copy keeps the delegate alive through a callback even if the member is reset
  // meanwhile.
  std::lock_guard lock(mutex);
  return delegate;
}

void URLSession::Core::taskEnded() {
  std::lock_guard lock(mutex);
  if (liveTasks > 0) --liveTasks;
  if (invalidated && liveTasks == 0) delegate.reset();
}

void URLSession::Core::invalidate() {
  std::lock_guard lock(mutex);
  invalidated = true;
  if (liveTasks == 0) delegate.reset();
}

void URLSession::Core::cancelAll() {
  std::lock_guard lock(mutex);
  // Stays set, so transfers started afterwards are cancelled as well.
  cancelEverything = true;
  if (workerRunning) curl_multi_wakeup(multi);
}

void URLSession::Core::wake() {
  std::lock_guard lock(mutex);
  if (workerRunning) curl_multi_wakeup(multi);
}

void URLSession::Core::start(const std::shared_ptr<Transfer>& transfer) {
  if (auto problem = transfer->prepare(configuration)) {
    transfer->release();
    report(*transfer, std::nullopt, std::move(*problem));
    return;
  }
  // Queuing and the workerRunning test share one lock with the worker's decision to stop, so a
  // transfer cannot be queued for a worker that has just left.
  std::lock_guard lock(mutex);
  arriving.push_back(transfer);
  if (workerRunning) {
    curl_multi_wakeup(multi);
    return;
  }
  workerRunning = true;
  std::thread([self = shared_from_this()] { self->work(); }).detach();
}

// ---- reporting ----------------------------------------------------------------------------------------

void URLSession::Core::reportProgress(Transfer& transfer, std::int64_t bytes, std::int64_t total,
                                      std::int64_t expected) {
  queue->async([self = shared_from_this(), task = transfer.runningTask, bytes, total, expected] {
    if (auto delegate = self->currentDelegate()) delegate->didWriteData(*task, bytes, total, expected);
  });
}

void URLSession::Core::report(Transfer& transfer, std::optional<HTTPURLResponse> response,
                              std::optional<URLError> error) {
  {
    // Recorded before the callback is posted, so a callback that asks its task sees it completed.
    std::lock_guard lock(transfer.mutex);
    transfer.state = URLSessionDownloadTask::State::completed;
    transfer.response = response;
    transfer.error = error;
  }
  std::optional<foundation::URL> location;
  if (!error && !transfer.temporaryPath.empty()) location = foundation::URL::fileURLWithPath(transfer.temporaryPath);
  std::shared_ptr<dispatch::ActivityHold> hold(std::move(transfer.hold));
  // Moving runningTask out breaks the ownership cycle between task and transfer; the block now
  // keeps the task, and the activity hold, until the callback is done.
  queue->async([self = shared_from_this(), task = std::move(transfer.runningTask), completion = transfer.completion,
                path = transfer.temporaryPath, location, response, error, hold] {
    // As a destructor this also runs when the callback throws.
    struct Cleanup {
      Core& core;
      const std::string& path;
      ~Cleanup() {
        if (!path.empty()) ::unlink(path.c_str());  // whatever the callback did not move away
        core.taskEnded();
      }
    } cleanup{*self, path};
    if (completion) {
      completion(location, response, error);
    } else if (auto delegate = self->currentDelegate(); delegate && task) {
      if (location) delegate->didFinishDownloadingTo(*task, *location);
      delegate->didCompleteWithError(*task, error);
    }
  });
}

}  // namespace tideway::platform::urlsession
