#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tideway::runtime {

// Watches a folder and every folder beneath it (inotify; folders made later are watched too) and
// reports each file written, moved in or out, or removed, by its path relative to the folder. Hidden
// folders (.git) and node_modules are not watched. Reports come from the watch's own thread.
class FolderWatch {
 public:
  using Report = std::function<void(const std::string& relativePath)>;

  // Nothing, and why in `error`, when the folder cannot be watched.
  static std::unique_ptr<FolderWatch> start(const std::string& folder, Report report, std::string& error);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  struct State;

 private:
  explicit FolderWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tideway::runtime
