#include "platform/usernotifications/embedded/FolderWatch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace {
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;
}

std::unique_ptr<FolderWatch> FolderWatch::make(const std::filesystem::path& folder,
                                               const std::shared_ptr<dispatch::DispatchQueue>& queue, Handler handler) {
  const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) return nullptr;
  if (::inotify_add_watch(inotify, folder.c_str(), kEvents) < 0) {
    ::close(inotify);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    ::close(inotify);
    return nullptr;
  }
  return std::unique_ptr<FolderWatch>(new FolderWatch(inotify, wake, queue, std::move(handler)));
}

FolderWatch::FolderWatch(int inotify, int wake, const std::shared_ptr<dispatch::DispatchQueue>& queue, Handler handler)
    : inotify_(inotify), wake_(wake), queue_(queue), handler_(std::move(handler)) {
  thread_ = std::thread([this] { run(); });
}

FolderWatch::~FolderWatch() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(inotify_);
  ::close(wake_);
}

void FolderWatch::run() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
    if (got <= 0) continue;
    auto queue = queue_.lock();
    if (!queue) return;
    for (ssize_t offset = 0; offset < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      queue->async([handler = handler_, name = std::string(event->name)] { handler(name); });
    }
  }
}

}  // namespace tideway::platform::usernotifications::embedded
