/*
 * Downloads a URL into a file below one of the application's directories and finishes the plugin
 * call with the outcome. downloadFile checks the destination, builds the request and starts a
 * task; the rest happens in handleDownload, called by the shared session's completion handler or
 * through the ProgressDelegate. The two halves share no members: a DownloadContext copied into the
 * callback carries what the second needs. handleDownload goes in order from transport error
 * through status and cookies to moving the file, and each failure rejects the call and returns, so
 * later steps can rely on the earlier ones.
 */
#include "filesystem/LegacyFilesystemImplementation.hpp"

#include <filesystem>
#include <memory>

#include "filesystem/ProgressDelegate.hpp"
#include "host/CookieStore.hpp"
#include "host/HostLog.hpp"
#include "host/HttpRequestBuilder.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/FileScope.hpp"
#include "platform/foundation/PercentEncoding.hpp"
#include "platform/urlsession/URLSession.hpp"

namespace tideway::filesystem {

namespace {

using host::HostLog;
using json::JsonObject;
using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;
using platform::foundation::URL;
using platform::urlsession::HTTPURLResponse;
using platform::urlsession::URLError;
using platform::urlsession::URLSession;
using platform::urlsession::urlWithoutUserInfo;

constexpr const char* kDownloadCode = "DOWNLOAD";
constexpr double kDefaultTimeoutMilliseconds = 600000;

// URL text without escapes is escaped for a query; text that holds escapes (or malformed ones) is used
// as it is.
std::string encodedURLText(const std::string& text) {
  // Decoding serves as the test for escapes. "a b" decodes to itself and is escaped to "a%20b";
  // "a%20b" decodes to something else and is returned untouched, which avoids a doubled "a%2520b".
  // Malformed escapes make decoding fail and are left alone too.
  const auto decoded = platform::foundation::removingPercentEncoding(text);
  if (!decoded || *decoded != text) return text;
  const auto encoded = platform::foundation::addingPercentEncoding(text, platform::foundation::URLAllowedCharacters::query);
  if (!encoded) throw URLError(URLError::Code::badURL);
  return *encoded;
}

std::optional<URL> baseDirectory(const std::string& directory) {
  // Documents is the fallback for every name other than the two below, including the default
  // "DOCUMENTS" and misspelt ones.
  SearchPathDirectory which = SearchPathDirectory::documentDirectory;
  if (directory == "CACHE") which = SearchPathDirectory::cachesDirectory;
  if (directory == "LIBRARY") which = SearchPathDirectory::libraryDirectory;
  const auto urls = FileManager::defaultManager().urls(which);
  if (urls.empty()) return std::nullopt;
  return urls.front();
}

// The destination for "path": relative to the base directory, so that every step of putting the file
// there stays beneath it. Nothing for a path that holds a control character, that names the directory
// itself or that leads out of it (through "..", or a link, dangling or not).
std::optional<URL> destinationFor(const std::string& directory, const std::string& path) {
  const auto base = baseDirectory(directory);
  if (!base || path.empty() || platform::foundation::holdsControlCharacter(path)) return std::nullopt;
  const URL destination = URL::fileURLWithPath(path, false, *base);
  // Normalising exposes paths that only look like a file: "a/.." becomes "." and is refused as the
  // directory itself, while "a/../b.txt" becomes "b.txt" and goes on to the containment check.
  const std::string item = std::filesystem::path(destination.relativePath()).lexically_normal().string();
  if (item.empty() || item == "." || item == "./") return std::nullopt;
  if (!FileManager::defaultManager().isBeneathBase(destination)) return std::nullopt;
  return destination;
}

std::string describe(const std::optional<URL>& location) { return location ? location->absoluteString() : "nil"; }
std::string describe(const std::optional<HTTPURLResponse>& response) {
  return response ? response->description() : "nil";
}
std::string describe(const std::optional<URLError>& error) { return error ? error->description() : "nil"; }

// Gives domain and code next to the message, for the detail argument of a rejection.
std::string describe(const platform::foundation::Error& error) {
  return "Error(" + error.domain() + ", " + std::to_string(error.code()) + "): " + error.localizedDescription();
}

}  // namespace

void LegacyFilesystemImplementation::downloadFile(const host::PluginCall& call, ProgressEmitter emitter,
                                                  std::optional<host::HostConfiguration> config) const {
  const std::string directory = call.getString("directory", "DOCUMENTS");
  const auto path = call.getString("path");
  // A path that leaves its directory is refused before anything is fetched.
  if (!path || !destinationFor(directory, *path)) {
    call.reject("Invalid file path");
    return;
  }
  const auto url = call.getString("url");
  // Thrown instead of rejected: the caller turns exceptions from this function into the call's
  // rejection.
  if (!url) throw URLError(URLError::Code::badURL);
  const std::string method = call.getString("method", "GET");
  const JsonObject headers = call.getObject("headers").value_or(JsonObject{});
  const JsonObject params = call.getObject("params").value_or(JsonObject{});
  const auto connectTimeout = call.getDouble("connectTimeout");
  const auto readTimeout = call.getDouble("readTimeout");
  const std::string requestedURL = encodedURLText(*url);
  const bool progress = call.getBool("progress", false);

  host::HttpRequest request =
      host::HttpRequestBuilder().setUrl(requestedURL).setMethod(method).setUrlParams(params, true).openConnection().build();
  request.setRequestHeaders(headers);
  // The options are in milliseconds and the request takes seconds. connectTimeout wins over
  // readTimeout: 5000 and 20000 give 5 seconds, and with neither the default gives 600.
  request.setTimeout(connectTimeout.value_or(readTimeout.value_or(kDefaultTimeoutMilliseconds)) / 1000);
  if (const json::JsonValue* data = call.options().find("data")) {
    try {
      request.setRequestBody(*data);
    } catch (const host::HttpRequestError& error) {
      // Rejected here rather than thrown on, so that the call also carries the request error's
      // domain as its code.
      call.reject(error.localizedDescription(), host::HttpRequestError::domain, error.localizedDescription());
      return;
    }
  }
  const platform::urlsession::URLRequest urlRequest = request.getUrlRequest();

  // The callbacks run after this function has returned, so they capture copies of the context and
  // no references to locals.
  DownloadContext context{call, requestedURL, std::move(config), directory, *path};
  if (progress) {
    auto delegate = std::make_shared<ProgressDelegate>(
        [context](const auto& location, const auto& response, const auto& error) {
          handleDownload(location, response, error, context);
        },
        std::move(emitter));
    // A delegate belongs to a whole session, so a download with progress gets a session of its
    // own; without progress the shared one is enough and the emitter goes unused.
    auto session = URLSession::make(platform::urlsession::URLSessionConfiguration::defaultConfiguration(), delegate);
    session->downloadTask(urlRequest)->resume();
    session->finishTasksAndInvalidate();  // the session lets go of its delegate once the download ends
  } else {
    URLSession::shared()
        ->downloadTask(urlRequest,
                       [context](const auto& location, const auto& response, const auto& error) {
                         handleDownload(location, response, error, context);
                       })
        ->resume();
  }
}

void LegacyFilesystemImplementation::handleDownload(const std::optional<URL>& location,
                                                    const std::optional<HTTPURLResponse>& response,
                                                    const std::optional<URLError>& error,
                                                    const DownloadContext& context) {
  const host::PluginCall& call = context.call;
  // The error is looked at first, since response and location may be absent when the transfer
  // failed.
  if (error) {
    HostLog::print({"Error on download file", describe(location), describe(response), describe(error)});
    call.reject(error->localizedDescription(), kDownloadCode, error->description());
    return;
  }
  if (response) {
    // A 404 still arrives as a completed transfer with a body, so without this check the error
    // page would be stored as the requested file. Only 200 to 299 pass; 304 is rejected as well.
    if (response->statusCode < 200 || response->statusCode > 299) {
      HostLog::print({"Error downloading file:", urlWithoutUserInfo(context.url), describe(response)});
      call.reject("Error downloading file: " + context.url, kDownloadCode);
      return;
    }
    // Cookies are stored before the file is put in place, so they remain even if a later step
    // fails.
    host::CookieStore::setCookies(*response, context.config ? &*context.config : nullptr);
  }
  if (!location) {
    call.reject("Unable to get file after downloading");
    return;
  }
  // Checked again here: a symbolic link may have appeared while the body downloaded (and the file
  // manager keeps every step beneath the directory in any case).
  const auto destination = destinationFor(context.directory, context.path);
  if (!destination) {
    call.reject("Invalid file path");
    return;
  }
  HostLog::print("Attempting to write to file destination: " + destination->absoluteString());

  const FileManager& files = FileManager::defaultManager();
  try {
    // Creates the missing parents as well: for "a/b/c.txt" both "a" and "a/b" must exist before
    // the move.
    files.createDirectory(destination->deletingLastPathComponent(), true);
  } catch (const platform::foundation::Error& failure) {
    call.reject("Unable to download file: " + failure.localizedDescription(), kDownloadCode, describe(failure));
    return;
  }
  // Whatever already sits at the destination is removed so the download can take its place. This
  // comes after the status check, so a failed request leaves the existing file untouched.
  if (files.itemExists(*destination)) {
    HostLog::print("File already exists. Attempting to remove file before writing.");
    try {
      files.removeItem(*destination);
    } catch (const platform::foundation::Error& failure) {
      call.reject("Unable to remove existing file: " + failure.localizedDescription());
      return;
    }
  }
  try {
    files.moveItem(*location, *destination);
  } catch (const platform::foundation::Error& failure) {
    call.reject("Unable to download file: " + failure.localizedDescription(), kDownloadCode, describe(failure));
    return;
  }
  HostLog::print("Downloaded file successfully! " + destination->absoluteString());
  // The path in the result is the destination's URL text, not a plain file-system path.
  call.resolve(JsonObject{{"path", destination->absoluteString()}});
}

ProgressEmitter LegacyFilesystemImplementation::makeProgressEmitter(const host::PluginBase& plugin, std::string url) {
  // A weak reference keeps a running download from prolonging the plugin's life; once the plugin
  // is gone, lock yields null and further events are dropped.
  std::weak_ptr<const host::PluginBase> weakPlugin = plugin.weak_from_this();
  return [weakPlugin, url = std::move(url)](std::int64_t bytes, std::int64_t contentLength) {
    if (auto strong = weakPlugin.lock()) {
      strong->notifyListeners("progress", JsonObject{{"url", url}, {"bytes", bytes}, {"contentLength", contentLength}});
    }
  };
}

}  // namespace tideway::filesystem
