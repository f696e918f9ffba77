#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tideway::platform::urlsession {

// The process's cookie jar. Every URL session sends the cookies it holds and takes in the cookies servers
// set (domain, path, expiry and secure rules apply). Cookies with an expiry date outlive the process in a
// persistent file, readable by its owner only; session cookies stay in memory.
class HTTPCookieStorage {
 public:
  static HTTPCookieStorage& shared();
  ~HTTPCookieStorage();
  HTTPCookieStorage(const HTTPCookieStorage&) = delete;
  HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

  // Where the lasting cookies are kept; the file's cookies are taken in the first time the path is named.
  // Without a path set, the first transfer uses the container's default file (when there is a container).
  void setPersistentFile(const std::string& path);
  std::string persistentFile() const;

  // Writes the lasting cookies to the persistent file (replacing it whole). False, with the reason, when
  // there is no file or it cannot be written.
  bool save(std::string* error = nullptr);

  // The cookies held now, one line each in the Netscape cookie-file format.
  std::vector<std::string> cookieLines() const;
  void removeAllCookies();

  // <container>/Library/Cookies/cookies.txt
  static std::string defaultFile(const std::string& containerPath);

  struct Engine;
  Engine& engine();

 private:
  HTTPCookieStorage();
  std::unique_ptr<Engine> engine_;
};

}  // namespace tideway::platform::urlsession
