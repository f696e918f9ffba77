/*
 * Builds the text of two kinds of desktop entry: an application's menu entry and the login entry
 * of the notification agent. Both go the same way: execLine checks and quotes the command, a GLib
 * key file takes the keys one by one, and textOf turns it into text and frees it. The checks come
 * before the key file is made, so a refused entry returns with nothing to free. Nothing is written
 * to disk here; callers get the text, or nothing and a reason in `error`.
 */
#include "runtime/DesktopEntryText.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "runtime/AppTemplate.hpp"

namespace tideway::runtime {

namespace {

// A URL scheme: a letter, then letters, digits, "+", "-" and ".".
bool isScheme(const std::string& scheme) {
  // The cast matters: std::isalpha is undefined for negative values, which a plain char above 0x7f
  // can be.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (const unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A menu category: letters, digits, "-" and "_" (the desktop menu's names, or X-… of one's own).
bool isCategory(const std::string& category) {
  if (category.empty()) return false;
  for (const unsigned char c : category) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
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

// Bytes above 0x7f pass, so UTF-8 paths are accepted; a newline, a tab or DEL is not.
bool hasControlCharacter(const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The array borrows the strings' own buffers, so `values` must outlive the call; the key file
// makes its own copies. GLib writes the separators between the items.
void setList(GKeyFile* file, const char* key, const std::vector<std::string>& values) {
  std::vector<const gchar*> list;
  for (const auto& value : values) list.push_back(value.c_str());
  g_key_file_set_string_list(file, G_KEY_FILE_DESKTOP_GROUP, key, list.data(), list.size());
}

}  // namespace

// Two rules meet here: a backslash before the four characters that stay special inside double
// quotes, and a doubled percent sign. So /a$b/50% becomes "/a\$b/50%%", quotes included. The key
// file escapes backslashes once more when the value is stored, so that must not be done here.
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

// Arguments may hold a percent sign, because execArgument doubles it; only the program path may
// not. An empty argument still appears, as a pair of quotes.
std::optional<std::string> execLine(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string& error) {
  if (hasControlCharacter(program)) {
    error = "a desktop entry cannot hold a path with control characters";
    return std::nullopt;
  }
  // Desktops look the program up by its name as written, where a percent sign stands doubled.
  if (program.find('%') != std::string::npos) {
    error = "a desktop entry cannot start a program whose path holds \"%\": " + program;
    return std::nullopt;
  }
  std::string line = execArgument(program);
  for (const auto& argument : arguments) {
    if (hasControlCharacter(argument)) {
      error = "a desktop entry cannot hold a path with control characters";
      return std::nullopt;
    }
    line += " " + execArgument(argument);
  }
  return line;
}

// Id, schemes and categories are checked one by one and the first bad one ends the work, so
// `error` names a single problem.
std::optional<std::string> desktopEntryText(const DesktopEntry& entry, std::string& error) {
  if (appIdProblem(entry.appId)) {
    error = "\"" + entry.appId + "\" cannot name a desktop entry (letters, digits, \".\", \"_\" and \"-\")";
    return std::nullopt;
  }
  for (const auto& scheme : entry.schemes) {
    if (!isScheme(scheme)) {
      error = "\"" + scheme + "\" is not a URL scheme";
      return std::nullopt;
    }
  }
  for (const auto& category : entry.categories) {
    if (!isCategory(category)) {
      error = "\"" + category + "\" is not a menu category (such as Utility, Development or Education)";
      return std::nullopt;
    }
  }
  // The field code is appended after quoting because execArgument would turn it into "%%u", a
  // literal text. For /usr/bin/tideway and /srv/app the line is "/usr/bin/tideway" "run"
  // "/srv/app" %u.
  auto exec = execLine(entry.executable, {"run", entry.appDirectory}, error);
  if (!exec) return std::nullopt;
  *exec += " %u";
  GKeyFile* file = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  // An entry needs a name to show, so an application without one appears under its id.
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.empty() ? entry.appId.c_str() : entry.name.c_str());
  if (!entry.comment.empty()) g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_COMMENT, entry.comment.c_str());
  // The icon is named by the application's id, not by the file's path; iconFile only decides
  // whether the key is there.
  if (!entry.iconFile.empty()) g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_ICON, entry.appId.c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec->c_str());
  // This key holds a bare path, so it takes the program unquoted, unlike Exec.
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, entry.executable.c_str());
  g_key_file_set_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  setList(file, G_KEY_FILE_DESKTOP_KEY_CATEGORIES, entry.categories.empty() ? std::vector<std::string>{"Utility"} : entry.categories);
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS, entry.appId.c_str());
  // Without schemes the key is left out altogether. A scheme "notes" gives the type
  // x-scheme-handler/notes.
  if (!entry.schemes.empty()) {
    std::vector<std::string> types;
    for (const auto& scheme : entry.schemes) types.push_back("x-scheme-handler/" + scheme);
    setList(file, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, types);
  }
  return textOf(file);
}

// The word "agent" needs no quoting and is added as it is. The reason execLine gives is replaced
// by one that names the program.
std::optional<std::string> agentAutostartText(const std::string& executable, std::string& error) {
  auto exec = execLine(executable, {}, error);
  if (!exec) {
    error = "an autostart entry cannot start the program " + executable;
    return std::nullopt;
  }
  *exec += " agent";
  GKeyFile* file = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, "Tideway notifications");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_COMMENT,
                        "Shows the scheduled notifications of Tideway applications while they are closed");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec->c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, executable.c_str());
  // Keeps the agent out of the menus, where there is nothing for a person to start.
  g_key_file_set_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
  g_key_file_set_boolean(file, group, "X-GNOME-Autostart-enabled", TRUE);
  return textOf(file);
}

}  // namespace tideway::runtime
