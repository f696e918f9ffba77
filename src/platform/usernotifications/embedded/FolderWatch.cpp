#include "platform/usernotifications/embedded/FolderWatch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace {
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;
}

// What the watch's thread works with; it outlives the watch until the thread is done.
struct FolderWatch::Shared {
  int inotify = -1;
  int wake = -1;
  std::weak_ptr<dispatch::DispatchQueue> queue;
  Handler handler;
  std::atomic<bool> stopped{false};

  ~Shared() {
    // Closing an inotify instance waits for the kernel to retire it: that happens here, on the thread.
    ::close(inotify);
    ::close(wake);
  }

  static void run(const std::shared_ptr<Shared>& shared) {
    alignas(inotify_event) char buffer[16 * 1024];
    while (!shared->stopped) {
      pollfd fds[2] = {{shared->inotify, POLLIN, 0}, {shared->wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const ssize_t got = ::read(shared->inotify, buffer, sizeof buffer);
      if (got <= 0) continue;
      auto queue = shared->queue.lock();
      if (!queue) return;
      for (ssize_t offset = 0; offset < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        queue->async([shared, name = std::string(event->name)] {
          if (!shared->stopped) shared->handler(name);
        });
      }
    }
  }
};

std::unique_ptr<FolderWatch> FolderWatch::make(const std::filesystem::path& folder,
                                               const std::shared_ptr<dispatch::DispatchQueue>& queue, Handler handler) {
  auto shared = std::make_shared<Shared>();
  shared->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  shared->wake = ::eventfd(0, EFD_CLOEXEC);
  if (shared->inotify < 0 || shared->wake < 0 || ::inotify_add_watch(shared->inotify, folder.c_str(), kEvents) < 0) {
    return nullptr;
  }
  shared->queue = queue;
  shared->handler = std::move(handler);
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(shared)));
}

FolderWatch::FolderWatch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  std::thread([shared = shared_] { Shared::run(shared); }).detach();
}

FolderWatch::~FolderWatch() {
  shared_->stopped = true;
  const std::uint64_t one = 1;
  (void)!::write(shared_->wake, &one, sizeof one);
}

}  // namespace tideway::platform::usernotifications::embedded
