/*
 * Splits a URL's text into scheme, host and query by loading it into a libcurl URL handle and
 * reading the parts back one at a time. The handle lives only for the one parse call.
 */
#include "platform/urlsession/URLComponents.hpp"

#include <memory>

#include "platform/foundation/ASCIICase.hpp"
#include "platform/urlsession/CurlSupport.hpp"

namespace tideway::platform::urlsession {

namespace {

struct URLHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// Copies one part out, since libcurl allocates the text and wants it back through curl_free. A
// part the URL lacks comes back as nothing.
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(const std::string& text) {
  ensureCurlInitialised();
  std::unique_ptr<CURLU, URLHandleDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  // Any scheme is read here; which ones may be fetched is for the caller to say.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  URLComponents components;
  components.scheme = foundation::asciiLowercased(part(handle.get(), CURLUPART_SCHEME).value_or(""));
  components.host = part(handle.get(), CURLUPART_HOST).value_or("");
  components.query = part(handle.get(), CURLUPART_QUERY);
  if (components.scheme.empty() || components.host.empty()) return std::nullopt;
  return components;
}

}  // namespace tideway::platform::urlsession
