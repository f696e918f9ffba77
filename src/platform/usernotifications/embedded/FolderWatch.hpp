#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::usernotifications::embedded {

// Hears, through inotify, of files in one folder that are created, written, closed, removed or moved
// in, and hands each file's name to a dispatch queue (held weakly). A thread of its own waits for the
// kernel; destroying the watch stops it. Made and destroyed on any thread.
class FolderWatch {
 public:
  using Handler = std::function<void(const std::string& name)>;

  // Nothing when the folder cannot be watched (it is missing, or inotify is not available).
  static std::unique_ptr<FolderWatch> make(const std::filesystem::path& folder,
                                           const std::shared_ptr<dispatch::DispatchQueue>& queue, Handler handler);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  FolderWatch(int inotify, int wake, const std::shared_ptr<dispatch::DispatchQueue>& queue, Handler handler);
  void run();

  int inotify_;
  int wake_;
  std::weak_ptr<dispatch::DispatchQueue> queue_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace tideway::platform::usernotifications::embedded
