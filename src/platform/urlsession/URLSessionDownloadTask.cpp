/*
 * Drives a download task's states: suspended, running, perhaps canceling, then completed. State
 * and results live in a transfer shared with the worker and guarded by its own mutex. Resuming
 * hands the transfer to the session's core; cancelling either reports at once, if the task never
 * started, or leaves a flag for the worker.
 */
#include "platform/urlsession/URLSession.hpp"

#include "platform/urlsession/URLSessionCore.hpp"

namespace tideway::platform::urlsession {

URLSessionDownloadTask::URLSessionDownloadTask(std::shared_ptr<URLSession::Core> session, URLRequest request,
                                               std::uint64_t identifier, URLSession::CompletionHandler completion)
    : session_(std::move(session)), transfer_(std::make_shared<Transfer>()) {
  transfer_->identifier = identifier;
  transfer_->request = std::move(request);
  transfer_->completion = std::move(completion);
  transfer_->session = session_;
}

URLSessionDownloadTask::~URLSessionDownloadTask() {
  // A task that never ran still counted as one of the session's tasks.
  if (state() == State::suspended) session_->taskEnded();
}

void URLSessionDownloadTask::resume() {
  {
    std::lock_guard lock(transfer_->mutex);
    // A second resume, or one after cancel, does nothing.
    if (transfer_->state != State::suspended) return;
    transfer_->state = State::running;
  }
  // The transfer now owns its task, so the caller may drop its pointer while the download runs.
  // The report gives this reference up.
  transfer_->runningTask = shared_from_this();
  transfer_->hold = std::make_unique<dispatch::ActivityHold>();
  session_->start(transfer_);
}

void URLSessionDownloadTask::cancel() {
  bool neverStarted = false;
  {
    std::lock_guard lock(transfer_->mutex);
    if (transfer_->state == State::completed || transfer_->state == State::canceling) return;
    // Read under the same lock that sets the new state, so resume and cancel cannot both claim a
    // suspended task.
    neverStarted = transfer_->state == State::suspended;
    transfer_->state = State::canceling;
  }
  if (neverStarted) {
    // The report needs the task to call the delegate; with a null one the delegate would hear
    // nothing.
    transfer_->runningTask = shared_from_this();
    transfer_->hold = std::make_unique<dispatch::ActivityHold>();
    session_->report(*transfer_, std::nullopt, URLError(URLError::Code::cancelled));
    return;
  }
  // Set before the wake-up, so the woken worker finds it. The state stays canceling until the
  // report makes it completed.
  transfer_->cancelRequested.store(true);
  session_->wake();
}

std::uint64_t URLSessionDownloadTask::taskIdentifier() const { return transfer_->identifier; }

URLSessionDownloadTask::State URLSessionDownloadTask::state() const {
  std::lock_guard lock(transfer_->mutex);
  return transfer_->state;
}

const URLRequest& URLSessionDownloadTask::originalRequest() const { return transfer_->request; }

std::optional<HTTPURLResponse> URLSessionDownloadTask::response() const {
  std::lock_guard lock(transfer_->mutex);
  return transfer_->response;
}

std::optional<URLError> URLSessionDownloadTask::error() const {
  std::lock_guard lock(transfer_->mutex);
  return transfer_->error;
}

std::int64_t URLSessionDownloadTask::countOfBytesReceived() const { return transfer_->received.load(); }

}  // namespace tideway::platform::urlsession
