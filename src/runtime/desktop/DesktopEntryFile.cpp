/*
 * Installs an application for the current user by writing files below the XDG data and config
 * folders, then registering its URL schemes through GIO. The steps run in a fixed order: entry
 * text, icon, entry file, scheme handlers. The first that fails ends the installation with its
 * reason in `error`. The agent's autostart entry shares only the file writing.
 */
#include "runtime/desktop/DesktopEntryFile.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <filesystem>
#include <vector>

#include "runtime/AppIcon.hpp"
#include "runtime/DesktopEntryText.hpp"

namespace tideway::runtime::desktop {

namespace {

// When the folder cannot be made, `failure` stays null and the error names the path alone; GLib's
// own message is added only when the write fails.
std::optional<std::string> writeEntryFile(const char* base, const char* folderName, const std::string& name,
                                          const std::string& text, std::string& error) {
  gchar* folder = g_build_filename(base, folderName, nullptr);
  gchar* path = g_build_filename(folder, name.c_str(), nullptr);
  // Copied before g_free releases the path, as both the result and the error text need it.
  const std::string written = path;
  GError* failure = nullptr;
  const bool saved = g_mkdir_with_parents(folder, 0755) == 0 &&
                     g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), &failure);
  g_free(path);
  g_free(folder);
  if (!saved) {
    error = "cannot write " + written + (failure ? std::string(": ") + failure->message : std::string());
    g_clear_error(&failure);
    return std::nullopt;
  }
  return written;
}

// The icon goes where the desktop's icon theme finds it: $XDG_DATA_HOME/icons/hicolor/…/apps/<id>.
bool installIcon(const DesktopEntry& entry, std::string& error) {
  // An application without an icon is no failure: its entry is still installed.
  if (entry.iconFile.empty()) return true;
  const auto themePath = iconThemePath(entry.iconFile, entry.appId, error);
  if (!themePath) return false;
  const std::filesystem::path target = std::filesystem::path(g_get_user_data_dir()) / "icons" / *themePath;
  std::error_code failure;
  std::filesystem::create_directories(target.parent_path(), failure);
  if (!failure) std::filesystem::copy_file(entry.iconFile, target, std::filesystem::copy_options::overwrite_existing, failure);
  if (failure) {
    error = "cannot install the icon as " + target.string() + ": " + failure.message();
    return false;
  }
  // Lets a running desktop notice the new icon, as installing one into a theme does.
  const std::filesystem::path theme = std::filesystem::path(g_get_user_data_dir()) / "icons" / "hicolor";
  // The result is ignored on purpose: the icon is already in place, whether or not the folder's
  // time could be set.
  std::filesystem::last_write_time(theme, std::filesystem::file_time_type::clock::now(), failure);
  return true;
}

}  // namespace

std::optional<std::string> installDesktopEntry(const DesktopEntry& entry, std::string& error) {
  // The text comes first, so that an entry that cannot be put into words stops here before an icon
  // is copied.
  auto text = desktopEntryText(entry, error);
  if (!text || !installIcon(entry, error)) return std::nullopt;
  const std::string desktopId = entry.appId + ".desktop";
  auto file = writeEntryFile(g_get_user_data_dir(), "applications", desktopId, *text, error);
  if (!file) return std::nullopt;
  const std::string written = *file;
  GError* failure = nullptr;
  if (entry.schemes.empty()) return written;
  // GIO looks the entry up by its id in the applications folders, so the file must have been
  // written by now.
  GDesktopAppInfo* application = g_desktop_app_info_new(desktopId.c_str());
  if (!application) {
    error = "the desktop does not find the entry it was given in " + written;
    return std::nullopt;
  }
  for (const auto& scheme : entry.schemes) {
    // For a scheme "notes" the type is "x-scheme-handler/notes".
    const std::string type = "x-scheme-handler/" + scheme;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(application), type.c_str(), &failure)) {
      error = "cannot make the application the handler of " + scheme + ": URLs" +
              (failure ? std::string(": ") + failure->message : std::string());
      g_clear_error(&failure);
      g_object_unref(application);
      return std::nullopt;
    }
  }
  g_object_unref(application);
  return written;
}

std::optional<std::string> installAgentAutostartEntry(const std::string& executable, std::string& error) {
  auto text = agentAutostartText(executable, error);
  if (!text) return std::nullopt;
  return writeEntryFile(g_get_user_config_dir(), "autostart", "tideway-agent.desktop", *text, error);
}

}  // namespace tideway::runtime::desktop
