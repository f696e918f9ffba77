#include "runtime/desktop/AppScheme.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>

#include "platform/foundation/Beneath.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/WebAppFiles.hpp"

namespace tideway::runtime::desktop {

namespace fs = std::filesystem;
using platform::foundation::FileDescriptor;
using platform::foundation::URL;

namespace {

SoupMessageHeaders* headers(const std::string& contentSecurityPolicy) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", contentSecurityPolicy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  return headers;
}

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, guint status, const char* reason,
            const std::string& contentType, const std::string& contentSecurityPolicy) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  // The headers replace what the response had, the content type among them: it goes in with them.
  SoupMessageHeaders* all = headers(contentSecurityPolicy);
  soup_message_headers_replace(all, "Content-Type", contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response, all);
  webkit_uri_scheme_response_set_content_type(response, contentType.substr(0, contentType.find(';')).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finishWithText(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& policy) {
  GInputStream* body = g_memory_input_stream_new_from_data(g_strdup(reason), static_cast<gssize>(std::strlen(reason)), g_free);
  finish(request, body, static_cast<gint64>(std::strlen(reason)), status, reason, "text/plain; charset=utf-8", policy);
  g_object_unref(body);
}

std::string withoutQuery(const std::string& uri) { return uri.substr(0, uri.find_first_of("?#")); }

constexpr std::string_view kClientPrefix = "/_tideway/";

// A file the page loads, open: its content is read from this descriptor, never again by name.
struct PageFile {
  FileDescriptor descriptor;
  gint64 size = 0;
  std::string name;  // what decides the content type
};

// The item that lies at `path` beneath the base of `file` (a URL the bridge mapped), opened by the
// kernel beneath that folder, so that what the bridge checked is what is read: a link swapped in since
// cannot lead out. Without blocking, as a FIFO put there would have the open wait.
FileDescriptor openBeneathItsFolder(const URL& file, const std::string& path) {
  return FileDescriptor(platform::foundation::openURL(file, path, O_RDONLY | O_NONBLOCK));
}

// The regular file a mapped URL stands for; a folder stands for its index, which must itself lie
// beneath the folder (it may be a link).
std::optional<PageFile> openPageFile(const URL& file) {
  const std::string path = file.baseURL() ? file.relativePath() : file.path();
  PageFile page{openBeneathItsFolder(file, path), 0, file.path()};
  struct stat info {};
  if (!page.descriptor.isOpen() || ::fstat(page.descriptor.get(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) {
    const std::string index = path.empty() ? "index.html" : path + "/index.html";
    page.descriptor = openBeneathItsFolder(file, index);
    page.name = (fs::path(file.path()) / "index.html").string();
    if (!page.descriptor.isOpen() || ::fstat(page.descriptor.get(), &info) != 0) return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  ::fcntl(page.descriptor.get(), F_SETFL, ::fcntl(page.descriptor.get(), F_GETFL) & ~O_NONBLOCK);
  // The name of what was opened, links followed: its extension gives the type.
  std::error_code failure;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(page.descriptor.get()), failure);
  if (!failure) page.name = opened.string();
  page.size = static_cast<gint64>(info.st_size);
  return page;
}

}  // namespace

bool isAppURL(const std::string& uri) { return uri.rfind(std::string(kAppOrigin) + "/", 0) == 0; }

AppScheme::AppScheme(const RuntimeBridge& bridge, std::string contentSecurityPolicy)
    : bridge_(bridge), contentSecurityPolicy_(std::move(contentSecurityPolicy)) {}

void AppScheme::answer(WebKitURISchemeRequest* request) const {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!isAppURL(uri)) {
    finishWithText(request, 403, "Forbidden", contentSecurityPolicy_);
    return;
  }
  if (method && std::strcmp(method, "GET") != 0) {
    finishWithText(request, 405, "Method Not Allowed", contentSecurityPolicy_);
    return;
  }
  const std::string target = withoutQuery(uri);
  const std::string path = target.substr(std::string(kAppOrigin).size());
  if (path.rfind(kClientPrefix, 0) == 0) {
    answerClientFile(request, path.substr(kClientPrefix.size()));
    return;
  }
  const auto url = URL::fromString(target);
  const auto file = url ? bridge_.localURL(*url) : std::nullopt;
  auto page = file ? openPageFile(*file) : std::nullopt;
  if (!page) {
    finishWithText(request, 404, "Not Found", contentSecurityPolicy_);
    return;
  }
  GInputStream* body = g_unix_input_stream_new(page->descriptor.release(), TRUE);
  finish(request, body, page->size, 200, "OK", std::string(WebAppFiles::contentType(page->name)), contentSecurityPolicy_);
  g_object_unref(body);
}

// The JS client, compiled into Tideway.
void AppScheme::answerClientFile(WebKitURISchemeRequest* request, const std::string& name) const {
  const auto contents = WebAppFiles::clientFile(name);
  if (!contents) {
    finishWithText(request, 404, "Not Found", contentSecurityPolicy_);
    return;
  }
  GInputStream* body = g_memory_input_stream_new_from_data(contents->data(), static_cast<gssize>(contents->size()), nullptr);
  finish(request, body, static_cast<gint64>(contents->size()), 200, "OK", std::string(WebAppFiles::contentType(name)),
         contentSecurityPolicy_);
  g_object_unref(body);
}

}  // namespace tideway::runtime::desktop
