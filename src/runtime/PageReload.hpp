#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tideway::platform::dispatch {
class DispatchWorkItem;
}

namespace tideway::runtime {

// `tideway dev`'s reload rule: a change to a file of the application reloads the page once the files
// have been quiet for a moment (an editor's save, a build's output, a checkout are many changes), and
// the scratch files editors write beside a file (swap, backup, lock and autosave files) change nothing.
// The reload runs on the main queue, timed by the dispatch clock. Any thread may report a change.
class PageReload {
 public:
  static constexpr double kQuietSeconds = 0.15;

  // `reload` gets the files that changed since the last reload, in the order they first changed.
  explicit PageReload(std::function<void(std::vector<std::string> changed)> reload);
  ~PageReload();
  PageReload(const PageReload&) = delete;
  PageReload& operator=(const PageReload&) = delete;

  // A file changed (its path relative to the application's folder).
  void changed(const std::string& relativePath);

  // Whether a file of that name is an editor's scratch file, not one of the application's.
  static bool isEditorScratchFile(std::string_view name);

 private:
  std::function<void(std::vector<std::string>)> reload_;
  std::mutex mutex_;  // guards what follows
  std::shared_ptr<platform::dispatch::DispatchWorkItem> pending_;
  std::vector<std::string> changed_;
};

}  // namespace tideway::runtime
