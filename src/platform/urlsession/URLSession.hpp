#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/urlsession/HTTPURLResponse.hpp"
#include "platform/urlsession/URLError.hpp"
#include "platform/urlsession/URLRequest.hpp"

namespace tideway::platform::urlsession {

class URLSessionDownloadTask;

// How a session's transfers behave.
struct URLSessionConfiguration {
  // Where bodies are streamed while they download; empty: the container's tmp/ (the system's temporary
  // folder when there is no container).
  std::string temporaryDirectory;

  static URLSessionConfiguration defaultConfiguration() { return {}; }
};

// Told about a download task's progress and end, on the session's delegate queue, one call at a time.
class URLSessionDownloadDelegate {
 public:
  static constexpr std::int64_t transferSizeUnknown = -1;

  virtual ~URLSessionDownloadDelegate() = default;
  // Bytes arrived: this many now, so many in all, out of the announced length (transferSizeUnknown).
  virtual void didWriteData(URLSessionDownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                            std::int64_t totalBytesExpectedToWrite);
  // The body is complete in the file at `location`, which is removed once this returns: move it away here.
  // Called for every response that arrived whole, whatever its status code.
  virtual void didFinishDownloadingTo(URLSessionDownloadTask& task, const foundation::URL& location) = 0;
  // The task ended; `error` is empty after a successful download (which didFinishDownloadingTo saw).
  virtual void didCompleteWithError(URLSessionDownloadTask& task, const std::optional<URLError>& error);
};

// A URL session over libcurl: its transfers run on a worker thread of the session, their bodies stream to
// a temporary file, and their callbacks run on the session's delegate queue (a serial queue of its own
// unless one is given). Only http and https, at most 10 redirects. While a transfer is in flight the
// process is not quiescent.
class URLSession : public std::enable_shared_from_this<URLSession> {
 public:
  using CompletionHandler = std::function<void(const std::optional<foundation::URL>& location,
                                               const std::optional<HTTPURLResponse>& response,
                                               const std::optional<URLError>& error)>;

  // The process's session: no delegate, callbacks on its own serial queue.
  static std::shared_ptr<URLSession> shared();
  static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                          std::shared_ptr<URLSessionDownloadDelegate> delegate,
                                          std::shared_ptr<dispatch::DispatchQueue> delegateQueue = nullptr);
  // Dropping the session lets its tasks finish (as finishTasksAndInvalidate).
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // A task that reports to the session's delegate.
  std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request);
  // A task that reports once, to `completion`, on the delegate queue; the file at the location is removed
  // once `completion` returns.
  std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request, CompletionHandler completion);

  // No new tasks; the running ones finish, then the session lets go of its delegate.
  void finishTasksAndInvalidate();
  // As finishTasksAndInvalidate, and cancels the running tasks.
  void invalidateAndCancel();

  const std::shared_ptr<dispatch::DispatchQueue>& delegateQueue() const;

  struct Core;

 private:
  explicit URLSession(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

// One download: created suspended, started by resume, ended by completion or cancel.
class URLSessionDownloadTask : public std::enable_shared_from_this<URLSessionDownloadTask> {
 public:
  enum class State { suspended, running, canceling, completed };

  ~URLSessionDownloadTask();
  URLSessionDownloadTask(const URLSessionDownloadTask&) = delete;
  URLSessionDownloadTask& operator=(const URLSessionDownloadTask&) = delete;

  void resume();
  // Ends the task with a `cancelled` error unless it ended already.
  void cancel();

  std::uint64_t taskIdentifier() const;
  State state() const;
  const URLRequest& originalRequest() const;
  // The final response once its header arrived; the error once the task failed.
  std::optional<HTTPURLResponse> response() const;
  std::optional<URLError> error() const;
  std::int64_t countOfBytesReceived() const;

  struct Transfer;

 private:
  friend class URLSession;
  URLSessionDownloadTask(std::shared_ptr<URLSession::Core> session, URLRequest request, std::uint64_t identifier,
                         URLSession::CompletionHandler completion);
  std::shared_ptr<URLSession::Core> session_;
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace tideway::platform::urlsession
