#pragma once

#include <string>

#include "runtime/RuntimeBridge.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tideway::runtime::desktop {

// The scheme of kAppOrigin.
inline constexpr const char* kAppScheme = "tideway";

// What a page may load, unless the application's configuration says otherwise: its own files only, no
// plug-ins, no framing by others.
inline constexpr const char* kDefaultContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "base-uri 'self'; form-action 'self'; frame-ancestors 'none'";

// True for a URL of the application's own origin.
bool isAppURL(const std::string& uri);

// Answers the web view's requests for tideway://localhost/…: the web application's files and the
// application's files in its container, as the host bridge maps them (never anything outside those
// folders), and the JS client under /_tideway/, with the content security policy on every answer.
class AppScheme {
 public:
  AppScheme(const RuntimeBridge& bridge, std::string contentSecurityPolicy);
  void answer(WebKitURISchemeRequest* request) const;

 private:
  void answerClientFile(WebKitURISchemeRequest* request, const std::string& name) const;
  const RuntimeBridge& bridge_;
  std::string contentSecurityPolicy_;
};

}  // namespace tideway::runtime::desktop
