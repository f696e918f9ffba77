#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace tideway::platform::foundation {

// The kernel's reports of changes to watched folders (inotify), read by one thread that waits in `run`
// until `stop` is called from any thread. Both watchers of folders are built on it.
class FileEvents {
 public:
  // One report: the watch it came from, what happened (inotify's mask bits), the entry's name in the
  // watched folder (empty when it is about the folder itself). Returns false to stop reading.
  using Handler = std::function<bool(int watch, std::uint32_t mask, std::string_view name)>;

  // Nothing, with errno telling why, when the kernel gives no inotify instance.
  static std::unique_ptr<FileEvents> make();
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // Watches one folder for `mask`: its watch, or -1 (errno set) when it cannot be watched.
  int watch(const std::filesystem::path& folder, std::uint32_t mask);
  // Hands every report to `handle` in the order the kernel gave them, until stop (or the handler says so).
  void run(const Handler& handle);
  void stop();

 private:
  FileEvents(int inotify, int wake) : inotify_(inotify), wake_(wake) {}
  const int inotify_;
  const int wake_;  // an eventfd: readable once stop was called
};

}  // namespace tideway::platform::foundation
