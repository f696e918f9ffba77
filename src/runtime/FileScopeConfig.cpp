/*
 * Turns the configuration's folder grants into absolute folders with an access level, and puts
 * together the scope the application runs under. readFileScope takes the entries in order and has
 * `expanded` work out what each path means for this user; the first bad entry fails the whole
 * block, while a folder the user has not set is only skipped. fileScopeOf then joins granted
 * folders to the three that are there for every application.
 */
#include "runtime/FileScopeConfig.hpp"

#include <glib.h>

#include <array>
#include <filesystem>
#include <utility>

#include "host/HostLog.hpp"
#include "runtime/RuntimeConfig.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;
using platform::foundation::FileAccess;
using platform::foundation::ScopeFolder;

namespace {

// The names stand without the "$", which is cut off before they are compared.
constexpr std::array<std::pair<std::string_view, GUserDirectory>, 8> kUserFolders{{
    {"XDG_DESKTOP_DIR", G_USER_DIRECTORY_DESKTOP},
    {"XDG_DOCUMENTS_DIR", G_USER_DIRECTORY_DOCUMENTS},
    {"XDG_DOWNLOAD_DIR", G_USER_DIRECTORY_DOWNLOAD},
    {"XDG_MUSIC_DIR", G_USER_DIRECTORY_MUSIC},
    {"XDG_PICTURES_DIR", G_USER_DIRECTORY_PICTURES},
    {"XDG_PUBLICSHARE_DIR", G_USER_DIRECTORY_PUBLIC_SHARE},
    {"XDG_TEMPLATES_DIR", G_USER_DIRECTORY_TEMPLATES},
    {"XDG_VIDEOS_DIR", G_USER_DIRECTORY_VIDEOS},
}};

// Has three outcomes: a path, an error, or neither, which means a valid name with no folder behind
// it for this user.
struct Expanded {
  std::optional<std::string> path;  // nothing: the folder grants nothing on this machine
  std::string error;
};

// "~/x", "$XDG_MUSIC_DIR/x", "/x" or "x" (beside the configuration file) as an absolute path.
Expanded expanded(const std::string& path, const RuntimeConfig& config) {
  // Splits at the first slash, and `rest` keeps that slash: "$XDG_MUSIC_DIR/live" gives
  // "$XDG_MUSIC_DIR" and "/live". A path without a slash is all head, so "~" alone leaves `rest`
  // empty.
  const std::size_t slash = std::min(path.find('/'), path.size());
  const std::string head = path.substr(0, slash);
  const std::string rest = path.substr(slash);
  if (head == "~") return {std::string(g_get_home_dir()) + rest, {}};
  // An absolute path has an empty head and goes this way too. Something like "~bob/x" does not: it
  // matches no table entry and ends in the error below.
  if (head.empty() || (head.front() != '$' && head.front() != '~')) return {config.resolvePath(path), {}};
  for (const auto& [name, folder] : kUserFolders) {
    if (head.substr(1) != name) continue;
    const char* found = g_get_user_special_dir(folder);
    // xdg-user-dirs turns a folder off by setting it to the home folder.
    const auto home = fs::path(g_get_home_dir()).lexically_normal() / "";
    // Both sides are normalised and end in a slash, so /home/me and /home/me/ count as the same
    // folder. Without this check a switched-off music folder would grant the whole home folder.
    if (!found || fs::path(found).lexically_normal() / "" == home) return {std::nullopt, {}};
    return {std::string(found) + rest, {}};
  }
  return {std::nullopt, "unknown folder " + head + " (a user folder is written $XDG_<NAME>_DIR, the home folder ~)"};
}

}  // namespace

// The schema has checked the block's shape; what is left to check is what a path means here.
std::optional<std::vector<ScopeFolder>> readFileScope(const json::JsonObject& root, const RuntimeConfig& config,
                                                      std::string& error) {
  std::vector<ScopeFolder> folders;
  const auto filesystem = root.getObject("filesystem");
  const auto scope = filesystem ? filesystem->getArray("scope") : std::nullopt;
  // No block is not a failure: the result is an empty list, whereas nullopt means an error was
  // set.
  if (!scope) return folders;
  for (std::size_t i = 0; i < scope->size(); ++i) {
    const std::string where = "filesystem.scope[" + std::to_string(i) + "]";
    const json::JsonObject* entry = (*scope)[i].asObject();
    const auto path = entry ? entry->getString("path") : std::nullopt;
    if (!path || path->empty() || platform::foundation::holdsControlCharacter(*path)) {
      error = where + ".path: expected the folder's path";
      return std::nullopt;
    }
    const Expanded folder = expanded(*path, config);
    if (!folder.error.empty()) {
      error = where + ".path: " + folder.error;
      return std::nullopt;
    }
    // A warning rather than an error, since the same configuration can be right for another user.
    if (!folder.path) {
      host::HostLog::warning(where + ": " + *path + " is not set for this user; it grants nothing");
      continue;
    }
    // Only the exact word "readwrite" gives write access; a missing or different value falls back
    // to reading.
    const bool writable = entry->getString("access") == "readwrite";
    folders.push_back({*folder.path, writable ? FileAccess::readWrite : FileAccess::read});
  }
  return folders;
}

platform::foundation::FileScope fileScopeOf(const RuntimeConfig& config, const std::string& webFolder) {
  std::vector<ScopeFolder> folders{{config.containerPath, FileAccess::readWrite},
                                   {config.resourcesPath, FileAccess::read},
                                   {webFolder, FileAccess::read}};
  // Copies the granted folders, so the configuration keeps its own list.
  folders.insert(folders.end(), config.grantedFolders.begin(), config.grantedFolders.end());
  return platform::foundation::FileScope(std::move(folders));
}

}  // namespace tideway::runtime
