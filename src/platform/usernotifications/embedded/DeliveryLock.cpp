#include "platform/usernotifications/embedded/DeliveryLock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace tideway::platform::usernotifications::embedded {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

DeliveryLock::DeliveryLock(fs::path folder) : folder_(std::move(folder)) {}

DeliveryLock::~DeliveryLock() {
  release();
  if (fd_ >= 0) ::close(fd_);
}

// The file stays open between tries: a try that fails closes nothing, so it is no event in the folder.
namespace {
constexpr const char* kAgentHolder = "agent\n";
constexpr const char* kApplicationHolder = "application\n";
}  // namespace

bool DeliveryLock::lockNow(Holder holder) {
  if (held_) return true;
  if (fd_ < 0) {
    std::error_code ignored;
    fs::create_directories(folder_, ignored);
    fd_ = ::open((folder_ / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
  }
  held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  if (held_) {
    const char* name = holder == Holder::agent ? kAgentHolder : kApplicationHolder;
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, name, std::strlen(name), 0) < 0) {
      // Only a hint for whoever waits; the lock holds all the same.
    }
  }
  return held_;
}

bool DeliveryLock::heldByAgent() const {
  char holder[32] = {};
  return fd_ >= 0 && ::pread(fd_, holder, sizeof holder - 1, 0) > 0 && std::strcmp(holder, kAgentHolder) == 0;
}

bool DeliveryLock::tryTake() {
  if (held_) return true;
  if (wanted()) return false;  // the application is about to take it
  return lockNow(Holder::agent);
}

bool DeliveryLock::takeForApplication(std::chrono::milliseconds patience) {
  if (lockNow(Holder::application)) return true;
  if (!heldByAgent()) return false;
  tookFromAgent_ = true;
  const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify >= 0) ::inotify_add_watch(inotify, folder_.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE);
  std::ofstream(folder_ / kWantedFile).flush();
  const auto deadline = SteadyClock::now() + patience;
  bool taken = false;
  // Each event in the folder (the holder closing the lock file, or removing the request) is a chance.
  while (!(taken = lockNow(Holder::application))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0 || inotify < 0) break;
    pollfd p{inotify, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) > 0) {
      char drain[4096];
      while (::read(inotify, drain, sizeof drain) > 0) {
      }
    }
  }
  if (inotify >= 0) ::close(inotify);
  withdrawRequest();
  return taken;
}

// Whoever waits for the lock hears of it: opening and closing the file is an event in the folder.
void DeliveryLock::release() {
  if (!held_) return;
  ::flock(fd_, LOCK_UN);
  held_ = false;
  const int announce = ::open((folder_ / kLockFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (announce >= 0) ::close(announce);
}

// A request older than any wait is what an application left when it ended while waiting.
bool DeliveryLock::wanted() const {
  std::error_code failure;
  const auto made = fs::last_write_time(folder_ / kWantedFile, failure);
  if (failure) return false;
  return fs::file_time_type::clock::now() - made < kStaleRequest;
}

void DeliveryLock::withdrawRequest() const {
  std::error_code ignored;
  fs::remove(folder_ / kWantedFile, ignored);
}

}  // namespace tideway::platform::usernotifications::embedded
