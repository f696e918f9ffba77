/*
 * Follows a folder tree with one inotify watch per folder and passes on changed paths. `start`
 * watches the whole tree on the caller's thread before the object's own thread begins to read
 * events; from then on that thread alone uses the folder map and calls the report.
 */
#include "runtime/FolderWatch.hpp"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/foundation/FileEvents.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

// A file counts as written when its writer closes it, so a long write gives one report, not many.
constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

// Applies to folders beneath the root; the root itself is not tested, and hidden files are still
// reported.
bool isSkippedFolder(const fs::path& name) {
  const std::string text = name.string();
  return (!text.empty() && text.front() == '.') || text == "node_modules";
}

}  // namespace

struct FolderWatch::State {
  fs::path root;
  Report report;
  std::unique_ptr<platform::foundation::FileEvents> events;
  std::map<int, fs::path> folders;  // watch → folder, relative to the root

  // The watch is set before the listing, so a subfolder made in between is not missed. If it is
  // seen twice, inotify returns the same descriptor and the map entry is just rewritten. Symbolic
  // links are not followed, which rules out endless loops.
  void watchTree(const fs::path& relative) {
    const int descriptor = events->watch(root / relative, kFileEvents | IN_ONLYDIR);
    if (descriptor < 0) return;
    folders[descriptor] = relative;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(root / relative, failure)) {
      if (entry.is_directory(failure) && !entry.is_symlink(failure) && !isSkippedFolder(entry.path().filename())) {
        watchTree(relative / entry.path().filename());
      }
    }
  }

  bool handle(int watch, std::uint32_t mask, std::string_view name) {
    const auto folder = folders.find(watch);
    // An event without a name is about the watched folder itself, not something in it.
    if (folder == folders.end() || name.empty()) return true;
    const fs::path relative = folder->second / name;
    if (mask & IN_ISDIR) {
      if (isSkippedFolder(name)) return true;
      // Reported once it is watched: what is written in it from then on is seen.
      if (mask & (IN_CREATE | IN_MOVED_TO)) watchTree(relative);
    } else if (mask & IN_CREATE) {
      return true;  // its content comes with the write that follows
    }
    report(relative.lexically_normal().string());
    return true;
  }
};

std::unique_ptr<FolderWatch> FolderWatch::start(const std::string& folder, Report report, std::string& error) {
  auto state = std::make_unique<State>();
  state->root = folder;
  state->report = std::move(report);
  state->events = platform::foundation::FileEvents::make();
  if (!state->events) {
    error = std::string("cannot watch for changes: ") + std::strerror(errno);
    return nullptr;
  }
  state->watchTree({});
  // Empty only when the root could not be watched; a subfolder that fails is left out without
  // failing the start.
  if (state->folders.empty()) {
    error = "cannot watch " + folder + " for changes: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

// The thread borrows the state by raw pointer, which holds because the destructor joins it before
// the state goes.
FolderWatch::FolderWatch(std::unique_ptr<State> state) : state_(std::move(state)) {
  thread_ = std::thread([state = state_.get()] {
    state->events->run([state](int watch, std::uint32_t mask, std::string_view name) {
      return state->handle(watch, mask, name);
    });
  });
}

// Stopping must come first, or the join would wait for a loop that never ends. The object must not
// be destroyed from inside its own report, as a thread cannot join itself.
FolderWatch::~FolderWatch() {
  state_->events->stop();
  thread_.join();
}

}  // namespace tideway::runtime
