#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tideway::platform::foundation {

enum class FileAccess { read, readWrite };

// A folder of the file scope and what may be done in it.
struct ScopeFolder {
  std::string path;  // absolute, without a trailing "/"
  FileAccess access = FileAccess::read;
  friend bool operator==(const ScopeFolder&, const ScopeFolder&) = default;
};

// What the application may reach by raw path or file URL: its container (read and write), its bundle's
// resource folder (read only) and the folders its configuration grants. Paths given relative to a
// sandbox directory are not looked up here: they stay beneath their directory.
class FileScope {
 public:
  FileScope() = default;
  explicit FileScope(std::vector<ScopeFolder> folders);

  // The scope in force: the one the runtime set at start-up; until then the container and the main
  // bundle's resource folder.
  static FileScope current();
  static void setCurrent(std::optional<FileScope> scope);  // nothing: back to the container and resources
  // The container (read and write) and the resources (read only), where they are set.
  static FileScope standard(const std::string& containerPath, const std::string& resourcePath);

  // Where an absolute path lies in the scope: the innermost folder whose path is the path's or begins
  // it ("//" and "." aside), and the rest of the path below it. Only that folder counts: a folder
  // granted for reading inside one granted for writing makes its files read only. Nothing when no
  // folder holds the path or the folder does not allow `access`. A folder reached through a symbolic
  // link is known by its resolved path too.
  struct Location {
    ScopeFolder folder;
    std::string relativePath;  // "" for the folder itself; may hold "..", which the kernel resolves
  };
  std::optional<Location> locate(const std::string& path, FileAccess access) const;
  const std::vector<ScopeFolder>& folders() const { return folders_; }

 private:
  std::vector<ScopeFolder> folders_;
};

// Whether the text holds a NUL or another control character (below U+0020, or U+007F): no path of the
// system may; a NUL would cut it short where the kernel reads it.
bool holdsControlCharacter(std::string_view text);

}  // namespace tideway::platform::foundation
