/*
 * Writes the shared cookie storage to a file in the application's container once a response has
 * carried a Set-Cookie field.
 */
#include "host/CookieStore.hpp"

#include "host/HostLog.hpp"
#include "platform/urlsession/HTTPCookieStorage.hpp"

namespace tideway::host {

using platform::urlsession::HTTPCookieStorage;

std::string CookieStore::cookieFile(const HostConfiguration& config) {
  return HTTPCookieStorage::defaultFile(config.containerPath);
}

void CookieStore::setCookies(const platform::urlsession::HTTPURLResponse& response, const HostConfiguration* config) {
  if (response.values("Set-Cookie").empty()) return;
  if (!config || config->containerPath.empty()) return;
  auto& storage = HTTPCookieStorage::shared();
  // The response's cookies are not read here; the file is named first so that the save knows its
  // place.
  storage.setPersistentFile(cookieFile(*config));
  std::string error;
  if (!storage.save(&error)) HostLog::warning("The cookies could not be saved: " + error);
}

}  // namespace tideway::host
