#include "platform/foundation/FileEvents.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace tideway::platform::foundation {

std::unique_ptr<FileEvents> FileEvents::make() {
  const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) return nullptr;
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    const int failure = errno;
    ::close(inotify);
    errno = failure;
    return nullptr;
  }
  return std::unique_ptr<FileEvents>(new FileEvents(inotify, wake));
}

// Closing an inotify instance waits for the kernel to retire its watches: it happens on the thread
// that lets go of this object.
FileEvents::~FileEvents() {
  ::close(inotify_);
  ::close(wake_);
}

int FileEvents::watch(const std::filesystem::path& folder, std::uint32_t mask) {
  return ::inotify_add_watch(inotify_, folder.c_str(), mask);
}

void FileEvents::run(const Handler& handle) {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd sources[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (::poll(sources, 2, -1) < 0 && errno != EINTR) return;
    if (sources[1].revents) return;
    if (!(sources[0].revents & POLLIN)) continue;
    const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
    if (length <= 0) continue;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The kernel pads a name with zero bytes up to an aligned length.
      const std::string_view name = event->len == 0 ? std::string_view() : std::string_view(event->name);
      if (!handle(event->wd, event->mask, name)) return;
    }
  }
}

void FileEvents::stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

}  // namespace tideway::platform::foundation
