/*
 * Decides which granted folder an absolute path falls in and whether the wanted access is allowed
 * there. The constructor normalises the folders once, and locate() then matches paths against them
 * by text alone. The scope in force sits behind a mutex, and current() hands out copies of it.
 */
#include "platform/foundation/FileScope.hpp"

#include <filesystem>
#include <mutex>

#include "platform/foundation/Beneath.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/SandboxDirectories.hpp"

namespace tideway::platform::foundation {

namespace fs = std::filesystem;

namespace {

std::mutex mutex;
std::optional<FileScope>& storage() {
  static std::optional<FileScope> scope;
  return scope;
}

// The path without runs of "/", "." components and a trailing "/"; ".." components stay.
std::string tidied(const std::string& path) {
  std::string out;
  for (const auto& component : pathComponents(path)) out += "/" + component;
  return out.empty() ? "/" : out;
}

// The character after the prefix must be a slash, so "/data" holds "/data/x" but not "/database".
bool holds(const std::string& folder, const std::string& path) {
  if (folder == "/") return true;
  return path.rfind(folder, 0) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

FileScope::FileScope(std::vector<ScopeFolder> folders) {
  for (auto& folder : folders) {
    if (folder.path.empty()) continue;
    std::error_code error;
    const std::string absolute = tidied(fs::absolute(folder.path, error).lexically_normal().string());
    folders_.push_back({absolute, folder.access});
    // canonical() fails for a folder that does not exist yet; such a folder is known by its given
    // path only.
    const fs::path resolved = fs::canonical(absolute, error);
    if (!error && resolved.string() != absolute) folders_.push_back({resolved.string(), folder.access});
  }
}

FileScope FileScope::standard(const std::string& containerPath, const std::string& resourcePath) {
  return FileScope({{containerPath, FileAccess::readWrite}, {resourcePath, FileAccess::read}});
}

FileScope FileScope::current() {
  {
    // The lock ends with this block, so the default scope is worked out outside it, anew on each
    // call.
    std::lock_guard lock(mutex);
    if (storage()) return *storage();
  }
  return standard(containerPath(), Bundle::main().resourcePath());
}

void FileScope::setCurrent(std::optional<FileScope> scope) {
  std::lock_guard lock(mutex);
  storage() = std::move(scope);
}

std::optional<FileScope::Location> FileScope::locate(const std::string& path, FileAccess access) const {
  if (path.empty() || path.front() != '/' || holdsControlCharacter(path)) return std::nullopt;
  const std::string tidy = tidied(path);
  const ScopeFolder* innermost = nullptr;
  for (const auto& folder : folders_) {
    // The longest match wins. The strict comparison keeps the earlier of two equal paths, so the
    // first grant for a folder decides.
    if (holds(folder.path, tidy) && (!innermost || folder.path.size() > innermost->path.size())) innermost = &folder;
  }
  if (!innermost || (access == FileAccess::readWrite && innermost->access != FileAccess::readWrite)) return std::nullopt;
  // Skips the folder and its slash: for "/data" this is 6, so "/data/a/b" gives "a/b", while
  // "/data" itself is too short and gives "".
  const std::size_t start = innermost->path == "/" ? 1 : innermost->path.size() + 1;
  return Location{*innermost, tidy.size() > start ? tidy.substr(start) : std::string()};
}

bool holdsControlCharacter(std::string_view text) {
  // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and pass for
  // control characters.
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace tideway::platform::foundation
