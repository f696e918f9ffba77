#pragma once

// For this folder's sources only: libcurl set-up shared by the URL sessions and the cookie storage.
#include <curl/curl.h>

namespace tideway::platform::urlsession {

// Initialises libcurl once per process, before the first handle.
void ensureCurlInitialised();

// Gives a transfer handle the process's cookie jar (and loads the container's cookie file on first use).
void attachCookieStorage(CURL* easy);

}  // namespace tideway::platform::urlsession
