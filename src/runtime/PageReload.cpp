/*
 * Gathers changed paths and hands them to the reload callback in one batch. Each accepted change
 * cancels the waiting work item and schedules a new one on the main queue, so the callback runs
 * only after a quiet spell.
 */
#include "runtime/PageReload.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchWorkItem.hpp"

namespace tideway::runtime {

namespace dispatch = platform::dispatch;

namespace {

bool endsWith(std::string_view text, std::string_view end) {
  // The size test comes first because the subtraction would wrap for a shorter text.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

PageReload::PageReload(std::function<void(std::vector<std::string>)> reload) : reload_(std::move(reload)) {}

PageReload::~PageReload() {
  std::lock_guard lock(mutex_);
  // The waiting item uses `this`.
  if (pending_) pending_->cancel();
}

bool PageReload::isEditorScratchFile(std::string_view name) {
  if (name.empty()) return true;
  // Hidden files (vim's .x.swp, emacs' .#x lock, gedit's .goutputstream-…), backups (x~), emacs'
  // autosave (#x#) and vim's check that it may write in a folder (4913).
  if (name.front() == '.' || name.back() == '~' || (name.front() == '#' && name.back() == '#') || name == "4913") {
    return true;
  }
  constexpr std::array<std::string_view, 8> endings{".swp", ".swo", ".swx", ".swpx", ".kate-swp", ".tmp", ".part", ".crdownload"};
  for (const auto ending : endings) {
    if (endsWith(name, ending)) return true;
  }
  return false;
}

void PageReload::changed(const std::string& relativePath) {
  const std::filesystem::path path(relativePath);
  if (isEditorScratchFile(path.filename().string())) return;
  for (const auto& part : path) {
    // Drops "build/.cache/a.js", for example.
    if (!part.empty() && part.string().front() == '.') return;  // inside a hidden folder
  }
  auto item = std::make_shared<dispatch::DispatchWorkItem>([this] {
    std::vector<std::string> changed;
    {
      // The callback runs outside the lock, so threads can report changes during a reload; those
      // start a new batch.
      std::lock_guard lock(mutex_);
      pending_.reset();
      changed.swap(changed_);
    }
    reload_(std::move(changed));
  });
  {
    std::lock_guard lock(mutex_);
    // Changes at 0, 0.1 and 0.2 seconds give one reload at about 0.35.
    if (pending_) pending_->cancel();
    pending_ = item;
    if (std::find(changed_.begin(), changed_.end(), relativePath) == changed_.end()) changed_.push_back(relativePath);
  }
  dispatch::DispatchQueue::main().asyncAfter(kQuietSeconds, item);
}

}  // namespace tideway::runtime
