/*
 * Runs a detached thread that waits for inotify events on one folder and posts file names to a
 * dispatch queue, where the handler runs. The thread and the queued tasks share one state object,
 * so the watch can be destroyed without waiting for them; the stopped flag in it keeps later
 * events from reaching the handler.
 */
#include "platform/usernotifications/embedded/FolderWatch.hpp"

#include <sys/inotify.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/FileEvents.hpp"

namespace tideway::platform::usernotifications::embedded {

namespace {
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;
}

// What the watch's thread works with; it outlives the watch until the thread is done (and lets go of
// the kernel's watch there).
struct FolderWatch::Shared {
  std::unique_ptr<foundation::FileEvents> events;
  std::weak_ptr<dispatch::DispatchQueue> queue;
  Handler handler;
  std::atomic<bool> stopped{false};

  static void run(const std::shared_ptr<Shared>& shared) {
    shared->events->run([&shared](int, std::uint32_t, std::string_view name) {
      auto queue = shared->queue.lock();
      if (!queue || shared->stopped) return false;
      // An event without a name concerns the folder itself, so there is no file to report.
      if (!name.empty()) {
        queue->async([shared, name = std::string(name)] {
          // Checked again here because the watch may be destroyed after the task was queued and
          // before it runs.
          if (!shared->stopped) shared->handler(name);
        });
      }
      return true;
    });
  }
};

std::unique_ptr<FolderWatch> FolderWatch::make(const std::filesystem::path& folder,
                                               const std::shared_ptr<dispatch::DispatchQueue>& queue, Handler handler) {
  auto shared = std::make_shared<Shared>();
  shared->events = foundation::FileEvents::make();
  if (!shared->events || shared->events->watch(folder, kEvents) < 0) return nullptr;
  shared->queue = queue;
  shared->handler = std::move(handler);
  // The state is complete before the constructor starts the thread, which reads it without a lock.
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(shared)));
}

FolderWatch::FolderWatch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  std::thread([shared = shared_] { Shared::run(shared); }).detach();
}

FolderWatch::~FolderWatch() {
  shared_->stopped = true;
  shared_->events->stop();
}

}  // namespace tideway::platform::usernotifications::embedded
