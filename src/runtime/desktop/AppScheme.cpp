#include "runtime/desktop/AppScheme.hpp"

#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>

#include "runtime/RuntimeBridge.hpp"
#include "runtime/WebAppFiles.hpp"

namespace tideway::runtime::desktop {

namespace fs = std::filesystem;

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
  std::string target = withoutQuery(uri);
  const std::string path = target.substr(std::string(kAppOrigin).size());
  if (path.rfind(kClientPrefix, 0) == 0) {
    answerClientFile(request, path.substr(kClientPrefix.size()));
    return;
  }
  auto url = platform::foundation::URL::fromString(target);
  auto file = url ? bridge_.localURL(*url) : std::nullopt;
  std::error_code failure;
  if (file && fs::is_directory(file->path(), failure)) {
    // A folder stands for its index, which must itself map inside (it may be a link).
    if (target.back() != '/') target += '/';
    file = bridge_.localURL(*platform::foundation::URL::fromString(target + "index.html"));
  }
  if (!file || !fs::is_regular_file(file->path(), failure)) {
    finishWithText(request, 404, "Not Found", contentSecurityPolicy_);
    return;
  }
  const std::string local = file->path();
  GFile* handle = g_file_new_for_path(local.c_str());
  GFileInputStream* body = g_file_read(handle, nullptr, nullptr);
  g_object_unref(handle);
  const auto size = fs::file_size(local, failure);
  if (!body || failure) {
    if (body) g_object_unref(body);
    finishWithText(request, 404, "Not Found", contentSecurityPolicy_);
    return;
  }
  finish(request, G_INPUT_STREAM(body), static_cast<gint64>(size), 200, "OK",
         std::string(WebAppFiles::contentType(local)), contentSecurityPolicy_);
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
