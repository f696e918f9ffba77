#include "runtime/FolderWatch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

bool isSkippedFolder(const fs::path& name) {
  const std::string text = name.string();
  return (!text.empty() && text.front() == '.') || text == "node_modules";
}

}  // namespace

struct FolderWatch::State {
  fs::path root;
  Report report;
  int inotify = -1;
  int wake = -1;                          // written to end the thread
  std::map<int, fs::path> folders;        // watch descriptor → folder, relative to the root

  ~State() {
    if (inotify >= 0) ::close(inotify);
    if (wake >= 0) ::close(wake);
  }

  void watchTree(const fs::path& relative) {
    const int descriptor = ::inotify_add_watch(inotify, (root / relative).c_str(), kFileEvents | IN_ONLYDIR);
    if (descriptor < 0) return;
    folders[descriptor] = relative;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(root / relative, failure)) {
      if (entry.is_directory(failure) && !entry.is_symlink(failure) && !isSkippedFolder(entry.path().filename())) {
        watchTree(relative / entry.path().filename());
      }
    }
  }

  void handle(const inotify_event& event) {
    const auto folder = folders.find(event.wd);
    if (folder == folders.end() || event.len == 0) return;
    const fs::path relative = folder->second / event.name;
    if (event.mask & IN_ISDIR) {
      if (isSkippedFolder(event.name)) return;
      // Reported once it is watched: what is written in it from then on is seen.
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) watchTree(relative);
    } else if (event.mask & IN_CREATE) {
      return;  // its content comes with the write that follows
    }
    report(relative.lexically_normal().string());
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd sources[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      if (::poll(sources, 2, -1) < 0 && errno != EINTR) return;
      if (sources[1].revents) return;
      if (!(sources[0].revents & POLLIN)) continue;
      const ssize_t length = ::read(inotify, buffer, sizeof buffer);
      if (length <= 0) continue;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

std::unique_ptr<FolderWatch> FolderWatch::start(const std::string& folder, Report report, std::string& error) {
  auto state = std::make_unique<State>();
  state->root = folder;
  state->report = std::move(report);
  state->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  state->wake = ::eventfd(0, EFD_CLOEXEC);
  if (state->inotify < 0 || state->wake < 0) {
    error = std::string("cannot watch for changes: ") + std::strerror(errno);
    return nullptr;
  }
  state->watchTree({});
  if (state->folders.empty()) {
    error = "cannot watch " + folder + " for changes: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(state)));
}

FolderWatch::FolderWatch(std::unique_ptr<State> state) : state_(std::move(state)) {
  thread_ = std::thread([state = state_.get()] { state->run(); });
}

FolderWatch::~FolderWatch() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(state_->wake, &one, sizeof one);
  thread_.join();
}

}  // namespace tideway::runtime
