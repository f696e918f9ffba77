/*
 * Runs a session's transfers on one thread. Each turn takes in new transfers, ends the cancelled
 * ones, lets libcurl move data, ends those that finished or sat idle, and sleeps until there is
 * something to do. Every ending goes through one function, which detaches the transfer and reports
 * it. The mutex is held only while arrivals are taken in, and the thread stops when no transfer is
 * left.
 */
#include "platform/urlsession/URLSessionCore.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace tideway::platform::urlsession {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Upper bound on one sleep, however far off the next time-out is.
constexpr std::chrono::milliseconds kLongestWait{1000};

// Groups libcurl's result codes into the session's own. A code not listed becomes unknown, worded
// from the transfer's error buffer or, when that is empty, from libcurl's general text for the
// code.
URLError errorFor(CURLcode code, const char* detail) {
  using Code = URLError::Code;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return URLError(Code::unsupportedURL);
    case CURLE_URL_MALFORMAT: return URLError(Code::badURL);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return URLError(Code::cannotFindHost);
    case CURLE_COULDNT_CONNECT: return URLError(Code::cannotConnectToHost);
    case CURLE_OPERATION_TIMEDOUT: return URLError(Code::timedOut);
    case CURLE_TOO_MANY_REDIRECTS: return URLError(Code::tooManyRedirects);
    case CURLE_WRITE_ERROR: return URLError(Code::cannotWriteToFile);
    case CURLE_ABORTED_BY_CALLBACK: return URLError(Code::cancelled);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return URLError(Code::networkConnectionLost);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return URLError(Code::badServerResponse);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return URLError(Code::secureConnectionFailed);
    default: break;
  }
  const std::string text = detail && *detail ? detail : curl_easy_strerror(code);
  return URLError(Code::unknown, "The transfer failed: " + text);
}

}  // namespace

void URLSession::Core::work() {
  for (;;) {
    bool cancelNow = false;
    {
      std::lock_guard lock(mutex);
      for (auto& transfer : arriving) {
        // The idle clock starts here, so time spent in the queue does not count against the
        // time-out.
        transfer->lastActivity = SteadyClock::now();
        curl_multi_add_handle(multi, transfer->easy);
        active.push_back(std::move(transfer));
      }
      arriving.clear();
      // Tested under the lock that start takes: a transfer queued later sees workerRunning false
      // and launches a new thread.
      if (active.empty()) {
        workerRunning = false;
        return;
      }
      cancelNow = cancelEverything;
    }
    // Before libcurl runs, so a transfer cancelled while it was queued is not performed at all.
    endCancelled(cancelNow);
    int running = 0;
    curl_multi_perform(multi, &running);
    // Before the idle check, so a transfer that completed in this turn is not reported as timed
    // out.
    endFinished();
    endIdle();
    if (!active.empty()) curl_multi_poll(multi, nullptr, 0, waitMilliseconds(), nullptr);
  }
}

// Sleeps until the nearest idle deadline. With a 60 s time-out and the last byte 59.7 s ago, 300
// ms are left and the wait is 301; with 50 s left it is 1000. The extra millisecond makes up for
// the cast rounding down, which could otherwise wake the loop just short of the deadline with a
// wait of zero.
int URLSession::Core::waitMilliseconds() const {
  const auto now = SteadyClock::now();
  auto wait = kLongestWait;
  for (const auto& transfer : active) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer->lastActivity + transfer->idleTimeout - now);
    wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
  }
  return static_cast<int>(wait.count());
}

void URLSession::Core::endCancelled(bool cancelEveryTransfer) {
  // The index moves on only when nothing was ended, because end erases the entry: ending index 1
  // of three puts the third at index 1.
  for (std::size_t i = 0; i < active.size();) {
    if (cancelEveryTransfer) active[i]->cancelRequested.store(true);
    if (active[i]->cancelRequested.load()) {
      end(i, URLError(URLError::Code::cancelled));
    } else {
      ++i;
    }
  }
}

void URLSession::Core::endFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto found = std::find_if(active.begin(), active.end(),
                                    [&](const auto& transfer) { return transfer->easy == message->easy_handle; });
    if (found == active.end()) continue;
    // Copied out because removing the easy handle, which end does, invalidates the message.
    const CURLcode result = message->data.result;
    const auto index = static_cast<std::size_t>(found - active.begin());
    if (result == CURLE_OK) {
      end(index, std::nullopt);
    } else {
      end(index, errorFor(result, (*found)->errorBuffer));
    }
  }
}

// The time-out counts from the last byte that moved, like an idle time-out, not from the start.
void URLSession::Core::endIdle() {
  const auto now = SteadyClock::now();
  for (std::size_t i = 0; i < active.size();) {
    if (now - active[i]->lastActivity >= active[i]->idleTimeout) {
      end(i, URLError(URLError::Code::timedOut));
    } else {
      ++i;
    }
  }
}

void URLSession::Core::end(std::size_t index, std::optional<URLError> error) {
  // Keeps the transfer alive after the list drops its pointer.
  std::shared_ptr<Transfer> transfer = active[index];
  active.erase(active.begin() + static_cast<std::ptrdiff_t>(index));
  curl_multi_remove_handle(multi, transfer->easy);
  std::optional<HTTPURLResponse> response = transfer->finalResponse();
  // libcurl may report success without a usable final response; that counts as a failure.
  if (!error && !response) error = URLError(URLError::Code::badServerResponse);
  transfer->release();
  report(*transfer, std::move(response), std::move(error));
}

}  // namespace tideway::platform::urlsession
