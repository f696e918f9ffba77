/*
 * Creates sessions and their download tasks. A session is a thin handle: its state sits in a core
 * that its tasks and the worker thread share, so it can be dropped while transfers go on.
 * Destroying or invalidating it only marks that core, which lets go of the delegate once the last
 * counted task has ended.
 */
#include "platform/urlsession/URLSession.hpp"

#include "platform/urlsession/URLSessionCore.hpp"

namespace tideway::platform::urlsession {

void URLSessionDownloadDelegate::didWriteData(URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t) {}
void URLSessionDownloadDelegate::didCompleteWithError(URLSessionDownloadTask&, const std::optional<URLError>&) {}

URLSession::URLSession(std::shared_ptr<Core> core) : core_(std::move(core)) {}

URLSession::~URLSession() { core_->invalidate(); }

std::shared_ptr<URLSession> URLSession::shared() {
  // Never destroyed: its worker may still be finishing a transfer while the process exits.
  static auto* instance = std::make_unique<std::shared_ptr<URLSession>>(
                              make(URLSessionConfiguration::defaultConfiguration(), nullptr,
                                   dispatch::DispatchQueue::makeSerial("urlsession.shared")))
                              .release();
  return *instance;
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDownloadDelegate> delegate,
                                             std::shared_ptr<dispatch::DispatchQueue> delegateQueue) {
  // libcurl's global set-up has to come before curl_multi_init below.
  ensureCurlInitialised();
  auto core = std::make_shared<Core>();
  core->configuration = std::move(configuration);
  core->delegate = std::move(delegate);
  core->queue = delegateQueue ? std::move(delegateQueue) : dispatch::DispatchQueue::makeSerial("urlsession.delegate");
  core->multi = curl_multi_init();
  return std::shared_ptr<URLSession>(new URLSession(std::move(core)));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request) {
  return downloadTask(std::move(request), nullptr);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request, CompletionHandler completion) {
  {
    std::lock_guard lock(core_->mutex);
    // Counted before the task exists and balanced by one taskEnded, either after the task's report
    // or when a task that stayed suspended is destroyed. A missed count would release the delegate
    // too early or keep it for good.
    ++core_->liveTasks;
  }
  const auto identifier = core_->nextIdentifier.fetch_add(1);
  return std::shared_ptr<URLSessionDownloadTask>(
      new URLSessionDownloadTask(core_, std::move(request), identifier, std::move(completion)));
}

void URLSession::finishTasksAndInvalidate() { core_->invalidate(); }

void URLSession::invalidateAndCancel() {
  core_->invalidate();
  // Returns without waiting: the worker ends the transfers on its next turn and their errors
  // arrive later on the delegate queue.
  core_->cancelAll();
}

const std::shared_ptr<dispatch::DispatchQueue>& URLSession::delegateQueue() const { return core_->queue; }

}  // namespace tideway::platform::urlsession
