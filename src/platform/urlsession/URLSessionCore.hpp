#pragma once

// For this folder's sources only: what a URL session shares with its tasks and its worker thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/urlsession/CurlSupport.hpp"
#include "platform/urlsession/DownloadTransfer.hpp"
#include "platform/urlsession/URLSession.hpp"

namespace tideway::platform::urlsession {

// A session's shared part, kept alive by the session, its tasks and its worker: the delegate and the queue
// its callbacks run on, the count of tasks not yet reported, and the libcurl multi handle. The worker
// thread runs while transfers are active and ends when none is. What `mutex` guards is marked; `active`
// belongs to the worker.
struct URLSession::Core : std::enable_shared_from_this<URLSession::Core> {
  using Transfer = URLSessionDownloadTask::Transfer;

  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();

  std::shared_ptr<URLSessionDownloadDelegate> currentDelegate();
  // A task was reported (or dropped without running); the delegate goes with the last one after invalidate.
  void taskEnded();
  void invalidate();
  // The worker ends every transfer on its next turn.
  void cancelAll();
  void wake();

  // Sets the transfer up and hands it to the worker, starting the worker when it is not running. A
  // transfer that cannot be set up is reported at once.
  void start(const std::shared_ptr<Transfer>& transfer);

  // The worker thread (URLSessionWorker.cpp): adds arriving transfers to the multi handle, drives them,
  // and ends each one that was cancelled, finished or idle for too long, until none is left.
  void work();
  int waitMilliseconds() const;
  void endCancelled(bool cancelEveryTransfer);
  void endFinished();
  void endIdle();
  void end(std::size_t index, std::optional<URLError> error);

  // Reporting, from any thread; the callbacks run on the delegate queue.
  void reportProgress(Transfer& transfer, std::int64_t bytes, std::int64_t total, std::int64_t expected);
  void report(Transfer& transfer, std::optional<HTTPURLResponse> response, std::optional<URLError> error);

  URLSessionConfiguration configuration;
  std::shared_ptr<dispatch::DispatchQueue> queue;
  CURLM* multi = nullptr;
  std::atomic<std::uint64_t> nextIdentifier{1};

  std::mutex mutex;  // guards what follows
  std::shared_ptr<URLSessionDownloadDelegate> delegate;
  bool invalidated = false;
  std::size_t liveTasks = 0;  // created and not yet reported
  std::vector<std::shared_ptr<Transfer>> arriving;
  bool workerRunning = false;
  bool cancelEverything = false;

  std::vector<std::shared_ptr<Transfer>> active;  // worker only
};

}  // namespace tideway::platform::urlsession
