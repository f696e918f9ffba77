#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::usernotifications::embedded {

// Hears, through inotify, of files in one folder that are created, written, closed, removed or moved
// in, and hands each file's name to a dispatch queue (held weakly). A thread of its own waits for the
// kernel. Once the watch is destroyed no handler runs any more (one already queued is skipped); the
// thread lets go of the kernel's watch on its own, as that can take the kernel a while. Made and
// destroyed on any thread; destroy it on the queue it reports to for the skip to hold.
class FolderWatch {
 public:
  using Handler = std::function<void(const std::string& name)>;

  // Nothing when the folder cannot be watched (it is missing, or inotify is not available).
  static std::unique_ptr<FolderWatch> make(const std::filesystem::path& folder,
                                           const std::shared_ptr<dispatch::DispatchQueue>& queue, Handler handler);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  struct Shared;

 private:
  explicit FolderWatch(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace tideway::platform::usernotifications::embedded
