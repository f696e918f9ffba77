#include "runtime/desktop/DesktopEntryFile.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cctype>
#include <vector>

namespace tideway::runtime::desktop {

namespace {

// The id names the file: letters, digits, ".", "_" and "-", not starting with a dot.
bool isEntryId(const std::string& id) {
  if (id.empty() || id.size() > 255 || id.front() == '.') return false;
  for (const unsigned char c : id) {
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// A URL scheme: a letter, then letters, digits, "+", "-" and ".".
bool isScheme(const std::string& scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (const unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool hasControlCharacter(const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The entry's text; the key file goes.
std::string textOf(GKeyFile* file) {
  gsize length = 0;
  gchar* data = g_key_file_to_data(file, &length, nullptr);
  std::string text(data, length);
  g_free(data);
  g_key_file_free(file);
  return text;
}

// Writes `text` to base/folder/name (making the folder); the file's path.
std::optional<std::string> writeEntryFile(const char* base, const char* folderName, const std::string& name,
                                          const std::string& text, std::string& error) {
  gchar* folder = g_build_filename(base, folderName, nullptr);
  gchar* path = g_build_filename(folder, name.c_str(), nullptr);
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

}  // namespace

std::string execArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');  // a literal percent sign, not a field code
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::optional<std::string> desktopEntryText(const DesktopEntry& entry, std::string& error) {
  if (!isEntryId(entry.appId)) {
    error = "\"" + entry.appId + "\" cannot name a desktop entry (letters, digits, \".\", \"_\" and \"-\")";
    return std::nullopt;
  }
  for (const auto& scheme : entry.schemes) {
    if (!isScheme(scheme)) {
      error = "\"" + scheme + "\" is not a URL scheme";
      return std::nullopt;
    }
  }
  if (hasControlCharacter(entry.executable) || hasControlCharacter(entry.appDirectory)) {
    error = "a desktop entry cannot hold a path with control characters";
    return std::nullopt;
  }
  // Desktops look the program up by its name as written, where a percent sign stands doubled.
  if (entry.executable.find('%') != std::string::npos) {
    error = "a desktop entry cannot start a program whose path holds \"%\": " + entry.executable;
    return std::nullopt;
  }
  const std::string exec = execArgument(entry.executable) + " run " + execArgument(entry.appDirectory) + " %u";
  GKeyFile* file = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.empty() ? entry.appId.c_str() : entry.name.c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, entry.executable.c_str());
  g_key_file_set_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS, entry.appId.c_str());
  if (!entry.schemes.empty()) {
    std::vector<std::string> types;
    for (const auto& scheme : entry.schemes) types.push_back("x-scheme-handler/" + scheme);
    std::vector<const gchar*> list;
    for (const auto& type : types) list.push_back(type.c_str());
    g_key_file_set_string_list(file, group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, list.data(), list.size());
  }
  return textOf(file);
}

std::optional<std::string> installDesktopEntry(const DesktopEntry& entry, std::string& error) {
  auto text = desktopEntryText(entry, error);
  if (!text) return std::nullopt;
  const std::string desktopId = entry.appId + ".desktop";
  auto file = writeEntryFile(g_get_user_data_dir(), "applications", desktopId, *text, error);
  if (!file) return std::nullopt;
  const std::string written = *file;
  GError* failure = nullptr;
  if (entry.schemes.empty()) return written;
  GDesktopAppInfo* application = g_desktop_app_info_new(desktopId.c_str());
  if (!application) {
    error = "the desktop does not find the entry it was given in " + written;
    return std::nullopt;
  }
  for (const auto& scheme : entry.schemes) {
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

std::optional<std::string> agentAutostartText(const std::string& executable, std::string& error) {
  if (hasControlCharacter(executable) || executable.find('%') != std::string::npos) {
    error = "an autostart entry cannot start the program " + executable;
    return std::nullopt;
  }
  const std::string exec = execArgument(executable) + " agent";
  GKeyFile* file = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, "Tideway notifications");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_COMMENT,
                        "Shows the scheduled notifications of Tideway applications while they are closed");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, executable.c_str());
  g_key_file_set_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  g_key_file_set_boolean(file, group, "X-GNOME-Autostart-enabled", TRUE);
  return textOf(file);
}

std::optional<std::string> installAgentAutostartEntry(const std::string& executable, std::string& error) {
  auto text = agentAutostartText(executable, error);
  if (!text) return std::nullopt;
  return writeEntryFile(g_get_user_config_dir(), "autostart", "tideway-agent.desktop", *text, error);
}

}  // namespace tideway::runtime::desktop
