/*
 * Keeps one cookie jar for the process inside a libcurl share object, which transfers join through
 * attachCookieStorage. The jar has no direct interface, so reading, loading and clearing go
 * through short-lived easy handles attached to the same share. Cookies enter from a file the first
 * time its path is named, and save writes the lasting ones back. fileMutex guards the choice of
 * file, while libcurl guards the jar itself through the lock callbacks; where both are needed,
 * fileMutex is taken first.
 */
#include "platform/urlsession/HTTPCookieStorage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/urlsession/CurlSupport.hpp"

namespace tideway::platform::urlsession {

namespace fs = std::filesystem;

void ensureCurlInitialised() {
  // A static local is initialised once even if several threads arrive together; the others wait
  // for it.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

struct HTTPCookieStorage::Engine {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl_lock_data, so a DNS lookup does not
  // hold up cookie access.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  mutable std::mutex fileMutex;  // guards file and loaded
  std::string file;
  std::set<std::string> loaded;
  bool defaultChosen = false;

  // A handle that only reads or edits the jar.
  struct Handle {
    CURL* easy;
    explicit Handle(CURLSH* share) : easy(curl_easy_init()) {
      if (easy) curl_easy_setopt(easy, CURLOPT_SHARE, share);
    }
    ~Handle() {
      if (easy) curl_easy_cleanup(easy);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
  };

  void load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return;
    Handle handle(share);
    if (!handle.easy) return;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      // Lines starting with # are comments, except that the format marks HttpOnly cookies with the
      // prefix "#HttpOnly_"; those are real cookies and must be loaded.
      if (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0) continue;
      curl_easy_setopt(handle.easy, CURLOPT_COOKIELIST, line.c_str());
    }
  }

  // The caller holds fileMutex. Naming A, then B, then A again reads A only once, so cookies
  // removed in the meantime do not come back from it. Cookies already in the jar stay when the
  // file changes, and the next save writes them to the new one.
  void name(const std::string& path) {
    file = path;
    if (loaded.insert(path).second) load(path);
  }
};

namespace {

// libcurl calls this around each use of shared data, on whichever thread is using it. It must not
// take fileMutex, which save and load hold while they reach the jar.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HTTPCookieStorage::Engine*>(user)->locks[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<HTTPCookieStorage::Engine*>(user)->locks[data].unlock();
}

// Netscape format: domain, subdomains, path, secure, expiry, name, value; expiry 0 marks a session cookie.
bool outlivesSession(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  // After five reads `field` holds the fifth column, the expiry. A line with 1893456000 there is
  // kept, one with 0 is not, and one with fewer than five columns counts as not lasting.
  for (int i = 0; i < 5; ++i) {
    if (!std::getline(fields, field, '\t')) return false;
  }
  return field != "0";
}

bool writeOwnerOnly(const std::string& path, const std::string& text, std::string* error) {
  std::error_code failure;
  const fs::path target(path);
  fs::create_directories(target.parent_path(), failure);
  if (failure) {
    if (error) *error = failure.message();
    return false;
  }
  // The text goes to a neighbouring file first and is renamed over the target at the end, so a
  // failed write leaves the previous cookie file as it was. Being in the same directory keeps the
  // rename within one file system.
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);  // an older file of that name may have had wider rights
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  // Some file systems report a failed write only on close, so this result decides whether the
  // rename happens.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    if (error) *error = std::strerror(errno);
    ::unlink(temporary.c_str());
  }
  return ok;
}

}  // namespace

HTTPCookieStorage::HTTPCookieStorage() : engine_(std::make_unique<Engine>()) {
  ensureCurlInitialised();
  engine_->share = curl_share_init();
  // The lock callbacks and their user pointer are set before any handle joins the share; without
  // them libcurl would touch the shared data from several threads unlocked.
  curl_share_setopt(engine_->share, CURLSHOPT_LOCKFUNC, lockShare);
  curl_share_setopt(engine_->share, CURLSHOPT_UNLOCKFUNC, unlockShare);
  curl_share_setopt(engine_->share, CURLSHOPT_USERDATA, engine_.get());
  curl_share_setopt(engine_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  // Transfers share resolved host names as well as cookies.
  curl_share_setopt(engine_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

HTTPCookieStorage::~HTTPCookieStorage() {
  // Runs before engine_ is destroyed, which is needed because the cleanup still calls the lock
  // callbacks and they use the engine's mutexes.
  if (engine_->share) curl_share_cleanup(engine_->share);
}

HTTPCookieStorage& HTTPCookieStorage::shared() {
  // Never destroyed: transfer threads may still use the jar while the process exits.
  static HTTPCookieStorage* instance = std::unique_ptr<HTTPCookieStorage>(new HTTPCookieStorage()).release();
  return *instance;
}

HTTPCookieStorage::Engine& HTTPCookieStorage::engine() { return *engine_; }

void HTTPCookieStorage::setPersistentFile(const std::string& path) {
  std::lock_guard lock(engine_->fileMutex);
  // Stops attachCookieStorage from replacing this path with the container's default later.
  engine_->defaultChosen = true;
  engine_->name(path);
}

std::string HTTPCookieStorage::persistentFile() const {
  std::lock_guard lock(engine_->fileMutex);
  return engine_->file;
}

bool HTTPCookieStorage::save(std::string* error) {
  std::lock_guard lock(engine_->fileMutex);
  if (engine_->file.empty()) {
    if (error) *error = "no cookie file is set";
    return false;
  }
  std::string text = "# Cookies kept by Tideway\n";
  // cookieLines does not take fileMutex, so it can be called with the lock held; persistentFile
  // would deadlock here.
  for (const auto& line : cookieLines()) {
    if (outlivesSession(line)) text.append(line).push_back('\n');
  }
  return writeOwnerOnly(engine_->file, text, error);
}

std::vector<std::string> HTTPCookieStorage::cookieLines() const {
  std::vector<std::string> lines;
  Engine::Handle handle(engine_->share);
  if (!handle.easy) return lines;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(handle.easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return lines;
  for (const curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
  // The caller owns the list libcurl returns; its lines were copied into `lines` above.
  curl_slist_free_all(list);
  return lines;
}

void HTTPCookieStorage::removeAllCookies() {
  Engine::Handle handle(engine_->share);
  // "ALL" is libcurl's command for emptying the jar. The persistent file keeps its cookies until
  // the next save.
  if (handle.easy) curl_easy_setopt(handle.easy, CURLOPT_COOKIELIST, "ALL");
}

std::string HTTPCookieStorage::defaultFile(const std::string& containerPath) {
  return containerPath + "/Library/Cookies/cookies.txt";
}

void attachCookieStorage(CURL* easy) {
  auto& storage = HTTPCookieStorage::shared();
  auto& engine = storage.engine();
  {
    std::lock_guard lock(engine.fileMutex);
    // Without a container the flag stays false, so the next transfer looks again. The file is
    // loaded before the handle joins the share, so even the first request can send saved cookies.
    if (!engine.defaultChosen) {
      const std::string container = foundation::containerPath();
      if (!container.empty()) {
        engine.defaultChosen = true;
        engine.name(HTTPCookieStorage::defaultFile(container));
      }
    }
  }
  curl_easy_setopt(easy, CURLOPT_SHARE, engine.share);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, with no file of its own
}

}  // namespace tideway::platform::urlsession
