#include "platform/urlsession/URLSession.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Activity.hpp"
#include "platform/foundation/ASCIICase.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/urlsession/CurlSupport.hpp"

namespace tideway::platform::urlsession {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
constexpr long kBufferSize = 256 * 1024;
constexpr std::chrono::milliseconds kLongestWait{1000};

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

bool isTokenCharacter(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenCharacter(c); });
}

// A field value may not end the header line early: that would let it write fields of its own.
bool isFieldValue(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::chrono::milliseconds idleTimeoutFor(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) seconds = URLRequest::defaultTimeoutInterval;
  const double milliseconds = std::min(seconds * 1000.0, static_cast<double>(INT_MAX));
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(milliseconds)));
}

std::string temporaryDirectoryFor(const URLSessionConfiguration& configuration) {
  if (!configuration.temporaryDirectory.empty()) return configuration.temporaryDirectory;
  return foundation::FileManager::defaultManager().temporaryDirectory().path();
}

}  // namespace

void URLSessionDownloadDelegate::didWriteData(URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t) {}
void URLSessionDownloadDelegate::didCompleteWithError(URLSessionDownloadTask&, const std::optional<URLError>&) {}

// One task's transfer. The fields under "worker" belong to the session's worker thread once the transfer
// is handed to it.
struct URLSessionDownloadTask::Transfer {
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

  ~Transfer() { release(); }

  void release() {
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    if (headerList) curl_slist_free_all(headerList);
    headerList = nullptr;
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct URLSession::Core : std::enable_shared_from_this<URLSession::Core> {
  using Transfer = URLSessionDownloadTask::Transfer;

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

  ~Core() {
    if (multi) curl_multi_cleanup(multi);
  }

  std::shared_ptr<URLSessionDownloadDelegate> currentDelegate() {
    std::lock_guard lock(mutex);
    return delegate;
  }

  void taskEnded() {
    std::lock_guard lock(mutex);
    if (liveTasks > 0) --liveTasks;
    if (invalidated && liveTasks == 0) delegate.reset();
  }

  void invalidate() {
    std::lock_guard lock(mutex);
    invalidated = true;
    if (liveTasks == 0) delegate.reset();
  }

  // The worker ends every transfer on its next turn.
  void cancelAll() {
    std::lock_guard lock(mutex);
    cancelEverything = true;
    if (workerRunning) curl_multi_wakeup(multi);
  }

  void wake() {
    std::lock_guard lock(mutex);
    if (workerRunning) curl_multi_wakeup(multi);
  }

  // ---- starting -------------------------------------------------------------------------------------

  void start(const std::shared_ptr<Transfer>& transfer) {
    if (auto problem = prepare(*transfer)) {
      transfer->release();
      report(*transfer, std::nullopt, std::move(*problem));
      return;
    }
    std::lock_guard lock(mutex);
    arriving.push_back(transfer);
    if (workerRunning) {
      curl_multi_wakeup(multi);
      return;
    }
    workerRunning = true;
    std::thread([self = shared_from_this()] { self->work(); }).detach();
  }

  std::optional<URLError> prepare(Transfer& transfer) {
    const URLRequest& request = transfer.request;
    std::string method = request.httpMethod.empty() ? "GET" : request.httpMethod;
    if (!isToken(method)) return URLError(URLError::Code::badURL, "The request's method is not valid.");

    const std::string directory = temporaryDirectoryFor(configuration);
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    std::string name = directory + "/download-XXXXXX.tmp";
    transfer.fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (transfer.fd < 0) return URLError(URLError::Code::cannotCreateFile);
    transfer.temporaryPath = name;

    transfer.easy = curl_easy_init();
    if (!transfer.easy) return URLError(URLError::Code::unknown);
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tideway");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Core::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Core::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Core::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    transfer.idleTimeout = idleTimeoutFor(request.timeoutInterval);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.idleTimeout.count()));
    setMethodAndBody(easy, method, request.httpBody);
    setHeaderFields(transfer);
    attachCookieStorage(easy);
    return std::nullopt;
  }

  // POST and GET keep libcurl's own handling (a POST that is redirected with 301/302/303 becomes a GET);
  // other methods are sent as they are named.
  static void setMethodAndBody(CURL* easy, const std::string& method, const std::optional<std::string>& body) {
    if (method == "GET" && !body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      return;
    }
    if (method == "HEAD" && !body) {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      return;
    }
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (body || method == "POST") {
      const std::string& bytes = body ? *body : std::string();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, bytes.c_str());
    }
  }

  static void setHeaderFields(Transfer& transfer) {
    bool expectGiven = false;
    for (const auto& [name, value] : transfer.request.allHTTPHeaderFields) {
      if (!isToken(name) || !isFieldValue(value)) continue;
      if (foundation::equalsIgnoringASCIICase(name, "expect")) expectGiven = true;
      // "Name;" is how libcurl is told to send a field with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
    }
    // Without this libcurl waits for a "100 Continue" before sending a body, which many servers never send.
    if (!expectGiven) transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
    curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, transfer.headerList);
  }

  // ---- the worker ----------------------------------------------------------------------------------

  void work() {
    for (;;) {
      bool cancelNow = false;
      {
        std::lock_guard lock(mutex);
        for (auto& transfer : arriving) {
          transfer->lastActivity = SteadyClock::now();
          curl_multi_add_handle(multi, transfer->easy);
          active.push_back(std::move(transfer));
        }
        arriving.clear();
        if (active.empty()) {
          workerRunning = false;
          return;
        }
        cancelNow = cancelEverything;
      }
      endCancelled(cancelNow);
      int running = 0;
      curl_multi_perform(multi, &running);
      endFinished();
      endIdle();
      if (!active.empty()) curl_multi_poll(multi, nullptr, 0, waitMilliseconds(), nullptr);
    }
  }

  int waitMilliseconds() const {
    const auto now = SteadyClock::now();
    auto wait = kLongestWait;
    for (const auto& transfer : active) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          transfer->lastActivity + transfer->idleTimeout - now);
      wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
    }
    return static_cast<int>(wait.count());
  }

  void endCancelled(bool cancelEveryTransfer) {
    for (std::size_t i = 0; i < active.size();) {
      if (cancelEveryTransfer) active[i]->cancelRequested.store(true);
      if (active[i]->cancelRequested.load()) {
        end(i, URLError(URLError::Code::cancelled));
      } else {
        ++i;
      }
    }
  }

  void endFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto found = std::find_if(active.begin(), active.end(),
                                      [&](const auto& transfer) { return transfer->easy == message->easy_handle; });
      if (found == active.end()) continue;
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
  void endIdle() {
    const auto now = SteadyClock::now();
    for (std::size_t i = 0; i < active.size();) {
      if (now - active[i]->lastActivity >= active[i]->idleTimeout) {
        end(i, URLError(URLError::Code::timedOut));
      } else {
        ++i;
      }
    }
  }

  void end(std::size_t index, std::optional<URLError> error) {
    std::shared_ptr<Transfer> transfer = active[index];
    active.erase(active.begin() + static_cast<std::ptrdiff_t>(index));
    curl_multi_remove_handle(multi, transfer->easy);
    std::optional<HTTPURLResponse> response = finalResponse(*transfer);
    if (!error && !response) error = URLError(URLError::Code::badServerResponse);
    transfer->release();
    report(*transfer, std::move(response), std::move(error));
  }

  static std::optional<HTTPURLResponse> finalResponse(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) return std::nullopt;
    HTTPURLResponse response = std::move(transfer.incoming);
    response.statusCode = static_cast<int>(status);
    const char* url = nullptr;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) response.url = url;
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      response.expectedContentLength = length;
    }
    return response;
  }

  // ---- libcurl callbacks (worker thread) ------------------------------------------------------------

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    std::size_t done = 0;
    while (done < total) {
      const ssize_t written = ::write(transfer.fd, data + done, total - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return 0;  // libcurl ends the transfer with a write error
      done += static_cast<std::size_t>(written);
    }
    transfer.lastActivity = SteadyClock::now();
    return total;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    const std::string_view line(data, total);
    transfer.lastActivity = SteadyClock::now();
    if (line.rfind("HTTP/", 0) == 0) {
      transfer.incoming = HTTPURLResponse{};  // a new response (after an interim one or a redirect)
      return total;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      transfer.incoming.allHeaderFields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return total;
  }

  static int onProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancelRequested.load()) return 1;
    static_cast<void>(sent);
    if (received < transfer.reported) transfer.reported = 0;  // a redirect started a new body
    if (received > transfer.reported) {
      const std::int64_t bytes = received - transfer.reported;
      transfer.reported = received;
      transfer.received.store(received);
      transfer.lastActivity = SteadyClock::now();
      if (!transfer.completion) {
        if (auto session = transfer.session.lock()) {
          session->reportProgress(transfer, bytes, received,
                                  expected > 0 ? expected : URLSessionDownloadDelegate::transferSizeUnknown);
        }
      }
    }
    return 0;
  }

  // ---- reporting (any thread; the callbacks run on the delegate queue) -------------------------------

  void reportProgress(Transfer& transfer, std::int64_t bytes, std::int64_t total, std::int64_t expected) {
    queue->async([self = shared_from_this(), task = transfer.runningTask, bytes, total, expected] {
      if (auto delegate = self->currentDelegate()) delegate->didWriteData(*task, bytes, total, expected);
    });
  }

  void report(Transfer& transfer, std::optional<HTTPURLResponse> response, std::optional<URLError> error) {
    {
      std::lock_guard lock(transfer.mutex);
      transfer.state = URLSessionDownloadTask::State::completed;
      transfer.response = response;
      transfer.error = error;
    }
    std::optional<foundation::URL> location;
    if (!error && !transfer.temporaryPath.empty()) location = foundation::URL::fileURLWithPath(transfer.temporaryPath);
    std::shared_ptr<dispatch::ActivityHold> hold(std::move(transfer.hold));
    queue->async([self = shared_from_this(), task = std::move(transfer.runningTask), completion = transfer.completion,
                  path = transfer.temporaryPath, location, response, error, hold] {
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
};

// ---- URLSession -------------------------------------------------------------------------------------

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
    ++core_->liveTasks;
  }
  const auto identifier = core_->nextIdentifier.fetch_add(1);
  return std::shared_ptr<URLSessionDownloadTask>(
      new URLSessionDownloadTask(core_, std::move(request), identifier, std::move(completion)));
}

void URLSession::finishTasksAndInvalidate() { core_->invalidate(); }

void URLSession::invalidateAndCancel() {
  core_->invalidate();
  core_->cancelAll();
}

const std::shared_ptr<dispatch::DispatchQueue>& URLSession::delegateQueue() const { return core_->queue; }

// ---- URLSessionDownloadTask -------------------------------------------------------------------------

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
    if (transfer_->state != State::suspended) return;
    transfer_->state = State::running;
  }
  transfer_->runningTask = shared_from_this();
  transfer_->hold = std::make_unique<dispatch::ActivityHold>();
  session_->start(transfer_);
}

void URLSessionDownloadTask::cancel() {
  bool neverStarted = false;
  {
    std::lock_guard lock(transfer_->mutex);
    if (transfer_->state == State::completed || transfer_->state == State::canceling) return;
    neverStarted = transfer_->state == State::suspended;
    transfer_->state = State::canceling;
  }
  if (neverStarted) {
    transfer_->runningTask = shared_from_this();
    transfer_->hold = std::make_unique<dispatch::ActivityHold>();
    session_->report(*transfer_, std::nullopt, URLError(URLError::Code::cancelled));
    return;
  }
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
