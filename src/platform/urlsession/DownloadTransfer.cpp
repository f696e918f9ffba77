/*
 * Carries one download on a libcurl easy handle whose body streams into a temporary file. prepare
 * creates the file and configures the handle, giving the callbacks the Transfer itself as their
 * user pointer. While libcurl runs, onBody writes the bytes, onHeader gathers the fields of the
 * current response, and onProgress reports new bytes and answers cancellation; arriving data
 * renews lastActivity. finalResponse queries the handle, so it has to come before release.
 */
#include "platform/urlsession/DownloadTransfer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "platform/foundation/ASCIICase.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/urlsession/URLSessionCore.hpp"

namespace tideway::platform::urlsession {

namespace {

using Transfer = URLSessionDownloadTask::Transfer;
using SteadyClock = Transfer::SteadyClock;

constexpr long kMaxRedirects = 10;
constexpr long kBufferSize = 256 * 1024;

// Takes an unsigned char because std::isalnum is undefined for the negative values a plain char
// can hold.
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

// Header lines arrive with their line end still on, so this strips CR and LF as well as blanks;
// text made only of those gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Turns seconds into whole milliseconds between 1 and INT_MAX: 2.5 gives 2500, 0.0001 rounds to 0
// and is raised to 1, and 3000000 is cut to 2147483647. Zero, negative and non-finite values take
// the default interval.
std::chrono::milliseconds idleTimeoutFor(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) seconds = URLRequest::defaultTimeoutInterval;
  const double milliseconds = std::min(seconds * 1000.0, static_cast<double>(INT_MAX));
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(milliseconds)));
}

std::string temporaryDirectoryFor(const URLSessionConfiguration& configuration) {
  if (!configuration.temporaryDirectory.empty()) return configuration.temporaryDirectory;
  return foundation::FileManager::defaultManager().temporaryDirectory().path();
}

// POST and GET keep libcurl's own handling (a POST that is redirected with 301/302/303 becomes a GET);
// other methods are sent as they are named.
void setMethodAndBody(CURL* easy, const std::string& method, const std::optional<std::string>& body) {
  if (method == "GET" && !body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (method == "HEAD" && !body) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  // Replaces only the method's name in the request line. A PUT with a body is thus sent by
  // libcurl's POST handling under the name PUT, and a DELETE without one by its GET handling.
  if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  // A POST without a body still sets an empty one of size 0; otherwise libcurl would try to read
  // the body from its read callback.
  if (body || method == "POST") {
    const std::string& bytes = body ? *body : std::string();
    // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once; without it
    // libcurl would measure the text with strlen and cut a body at its first zero byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, bytes.c_str());
  }
}

void setHeaderFields(Transfer& transfer) {
  bool expectGiven = false;
  for (const auto& [name, value] : transfer.request.allHTTPHeaderFields) {
    // A field with an unusable name or value is left out and the request goes ahead without it.
    if (!isToken(name) || !isFieldValue(value)) continue;
    if (foundation::equalsIgnoringASCIICase(name, "expect")) expectGiven = true;
    // "Name;" is how libcurl is told to send a field with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
  }
  // Without this libcurl waits for a "100 Continue" before sending a body, which many servers never send.
  if (!expectGiven) transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
  // libcurl keeps this pointer and does not copy the list, so the list has to live as long as the
  // handle uses it.
  curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, transfer.headerList);
}

// ---- libcurl callbacks (worker thread) --------------------------------------------------------------

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t total = size * count;
  std::size_t done = 0;
  // write may take only part of the data, so the rest is offered again until libcurl's whole block
  // is in the file.
  while (done < total) {
    const ssize_t written = ::write(transfer.fd, data + done, total - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 0;  // libcurl ends the transfer with a write error
    done += static_cast<std::size_t>(written);
  }
  transfer.lastActivity = SteadyClock::now();
  return total;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t total = size * count;
  const std::string_view line(data, total);
  transfer.lastActivity = SteadyClock::now();
  if (line.rfind("HTTP/", 0) == 0) {
    transfer.incoming = HTTPURLResponse{};  // a new response (after an interim one or a redirect)
    return total;
  }
  const auto colon = line.find(':');
  // The blank line that closes a header has no colon and adds nothing. Repeated fields are kept as
  // separate entries in order of arrival.
  if (colon != std::string_view::npos && colon > 0) {
    transfer.incoming.allHeaderFields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return total;
}

int onProgress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Any value but 0 makes libcurl abort the transfer. It calls this function regularly even when
  // no data moves, so a stalled download can be cancelled too.
  if (transfer.cancelRequested.load()) return 1;
  static_cast<void>(sent);
  // `received` is a running total for the current body. With 5000 reported, a call with 200 means
  // a new body: the count restarts at 0 and 200 bytes are reported, where a plain difference would
  // be -4800.
  if (received < transfer.reported) transfer.reported = 0;  // a redirect started a new body
  if (received > transfer.reported) {
    const std::int64_t bytes = received - transfer.reported;
    transfer.reported = received;
    transfer.received.store(received);
    transfer.lastActivity = SteadyClock::now();
    // A task with a completion handler gets no progress reports, and neither does one whose
    // session is gone.
    if (!transfer.completion) {
      if (auto session = transfer.session.lock()) {
        session->reportProgress(transfer, bytes, received,
                                expected > 0 ? expected : URLSessionDownloadDelegate::transferSizeUnknown);
      }
    }
  }
  return 0;
}

}  // namespace

std::optional<URLError> Transfer::prepare(const URLSessionConfiguration& configuration) {
  std::string method = request.httpMethod.empty() ? "GET" : request.httpMethod;
  if (!isToken(method)) return URLError(URLError::Code::badURL, "The request's method is not valid.");

  const std::string directory = temporaryDirectoryFor(configuration);
  std::error_code ignored;
  // A failure here is not checked because creating the file below then fails and returns the
  // error.
  std::filesystem::create_directories(directory, ignored);
  std::string name = directory + "/download-XXXXXX.tmp";
  // The 4 is the length of ".tmp", which mkostemps must leave alone. It writes the chosen
  // characters into `name`, so the real path is known only after the call.
  fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return URLError(URLError::Code::cannotCreateFile);
  temporaryPath = name;

  easy = curl_easy_init();
  if (!easy) return URLError(URLError::Code::unknown);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps a server from redirecting the download to another kind of URL, such as a local file.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Stops libcurl from using signals for time-outs, which would affect the whole process and not
  // just the worker thread.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // libcurl writes into this member for as long as the handle exists; the Transfer cannot be
  // copied or moved, so its address holds.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tideway");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  // The progress callback runs only when NOPROGRESS is 0; without it cancelRequested would go
  // unread.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  idleTimeout = idleTimeoutFor(request.timeoutInterval);
  // At least 1 by idleTimeoutFor, which matters because libcurl reads 0 as its own default
  // time-out.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idleTimeout.count()));
  setMethodAndBody(easy, method, request.httpBody);
  setHeaderFields(*this);
  attachCookieStorage(easy);
  return std::nullopt;
}

std::optional<HTTPURLResponse> Transfer::finalResponse() {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // The code stays 0 when no response came, for example after a failed connection.
  if (status <= 0) return std::nullopt;
  // Moves the gathered fields out, so a second call would return a response without them.
  HTTPURLResponse arrived = std::move(incoming);
  arrived.statusCode = static_cast<int>(status);
  const char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) arrived.url = url;
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    arrived.expectedContentLength = length;
  }
  return arrived;
}

// Can be called early and again by the destructor, since each resource is reset once freed. The
// handle goes before the header list because it still points to it.
void Transfer::release() {
  if (easy) curl_easy_cleanup(easy);
  easy = nullptr;
  if (headerList) curl_slist_free_all(headerList);
  headerList = nullptr;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace tideway::platform::urlsession
