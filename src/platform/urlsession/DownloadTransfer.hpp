#pragma once

// For this folder's sources only: one download task's transfer and its libcurl handle.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Activity.hpp"
#include "platform/urlsession/CurlSupport.hpp"
#include "platform/urlsession/URLSession.hpp"

namespace tideway::platform::urlsession {

// One task's transfer: the request, what the task reports about it, and the libcurl handle that carries it,
// whose body streams into a temporary file. The fields under "worker" belong to the session's worker thread
// once the transfer is handed to it; the rest are guarded by `mutex` or atomic.
struct URLSessionDownloadTask::Transfer {
  using SteadyClock = std::chrono::steady_clock;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { release(); }

  // Opens the temporary file and sets the handle up from the request (method, body, header fields,
  // time-outs, cookies); the error that ends the task when it cannot.
  std::optional<URLError> prepare(const URLSessionConfiguration& configuration);
  // The last response whose header arrived, with its status, final URL and announced length; nothing
  // when no status line arrived.
  std::optional<HTTPURLResponse> finalResponse();
  // Frees the handle, its header list and the file descriptor (the file itself stays).
  void release();

  std::uint64_t identifier = 0;
  URLRequest request;
  URLSession::CompletionHandler completion;

  mutable std::mutex mutex;
  State state = State::suspended;
  std::optional<HTTPURLResponse> response;
  std::optional<URLError> error;
  std::atomic<std::int64_t> received{0};
  std::atomic<bool> cancelRequested{false};

  // worker
  std::weak_ptr<URLSession::Core> session;
  std::shared_ptr<URLSessionDownloadTask> runningTask;  // the task stays alive while it runs
  std::unique_ptr<dispatch::ActivityHold> hold;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  int fd = -1;
  std::string temporaryPath;
  HTTPURLResponse incoming;  // the response whose header is arriving
  std::int64_t reported = 0;
  SteadyClock::time_point lastActivity;
  std::chrono::milliseconds idleTimeout{0};
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

}  // namespace tideway::platform::urlsession
