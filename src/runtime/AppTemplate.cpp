/*
 * Writes a new application folder from templates compiled into the program, and derives or checks
 * the id and name that go into it. Creation refuses a bad id, a bad name or an occupied folder
 * before it touches the disk, then fills the placeholders of each template in memory and writes
 * the result. Names and paths are escaped to suit the target file's extension. The defaults are
 * computed from the folder's last component alone, without looking at the disk.
 */
#include "runtime/AppTemplate.hpp"

#include <glib.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "json/JsonText.hpp"
#include "runtime/RuntimeFiles.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  // The search resumes after the inserted value, so a value that contains its own placeholder is
  // not expanded again and cannot loop forever.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// Text as it stands inside a JSON string.
std::string inJson(const std::string& text) {
  const std::string quoted = json::toJsonText(json::JsonValue(text));
  // Drops the outer quotes, since the template has its own: a"b is quoted as "a\"b" and comes back
  // as a\"b.
  return quoted.substr(1, quoted.size() - 2);
}

std::string inHtml(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  // GLib allocated the escaped copy, so it is released with g_free once `out` holds the text.
  g_free(escaped);
  return out;
}

// A value as the file it goes into needs it written.
std::string forFile(const std::string& fileName, const std::string& value) {
  const std::string extension = fs::path(fileName).extension().string();
  if (extension == ".json") return inJson(value);
  if (extension == ".html" || extension == ".svg") return inHtml(value);
  return value;
}

bool isFreshFolder(const fs::path& folder, std::string& error) {
  std::error_code failure;
  // A path that does not exist yet passes; createApp() makes the folder later.
  if (!fs::exists(folder, failure)) return true;
  if (!fs::is_directory(folder, failure)) {
    error = folder.string() + " is there and is not a folder";
    return false;
  }
  if (!fs::is_empty(folder, failure)) {
    error = folder.string() + " is not empty; create writes a new application into a new or empty folder";
    return false;
  }
  return true;
}

// "$schema" is a URI: the schema's file URL.
std::string schemaLine() {
  const auto schema = RuntimeFiles::configSchema();
  // An empty result makes the placeholder vanish; otherwise the line brings its own indent, comma
  // and newline, so the template's next key can follow directly.
  if (!schema) return {};
  gchar* uri = g_filename_to_uri(schema->c_str(), nullptr, nullptr);
  if (!uri) return {};
  const std::string line = "  \"$schema\": \"" + inJson(uri) + "\",\n";
  g_free(uri);
  return line;
}

// The folder's own name, also when written with a final slash.
std::string folderName(const std::string& folder) {
  fs::path path = fs::path(folder).lexically_normal();
  // "work/hello-app/" has an empty last component after normalising; its parent path ends in
  // "hello-app".
  if (path.filename().empty()) path = path.parent_path();
  return path.filename().string();
}

}  // namespace

std::string defaultAppId(const std::string& folder) {
  std::string name;
  // "Hello_App 2.0" gives "org.example.hello_app2-0": the space is dropped and the dot becomes a
  // hyphen, so the folder adds a single component to the id. The unsigned type matters because
  // isalnum is undefined for negative values.
  for (const unsigned char c : folderName(folder)) {
    if (std::isalnum(c)) name.push_back(static_cast<char>(std::tolower(c)));
    else if (c == '-' || c == '_' || c == '.') name.push_back(c == '.' ? '-' : static_cast<char>(c));
  }
  return "org.example." + (name.empty() ? std::string("app") : name);
}

std::string defaultAppName(const std::string& folder) {
  std::string name;
  bool wordStart = true;
  // Runs of separators become one space and leading ones vanish: "my--web_app" gives "My Web App".
  // Only the first letter of a word changes, so "myAPI" gives "MyAPI".
  for (const char c : folderName(folder)) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') {
      if (!name.empty() && name.back() != ' ') name.push_back(' ');
      wordStart = true;
      continue;
    }
    name.push_back(wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    wordStart = false;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "My App" : name;
}

std::optional<std::string> appIdProblem(const std::string& appId) {
  const std::string rule = " (letters, digits, \".\", \"_\" and \"-\", such as org.example.app)";
  // The empty test must come first, as front() on an empty string is undefined.
  if (appId.empty() || appId.size() > 255 || appId.front() == '.' || appId.front() == '-') {
    return "\"" + appId + "\" cannot be an application id" + rule;
  }
  for (const unsigned char c : appId) {
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return "\"" + appId + "\" cannot be an application id" + rule;
  }
  return std::nullopt;
}

bool createApp(const NewApp& app, std::string& error) {
  if (auto problem = appIdProblem(app.appId)) {
    error = *problem;
    return false;
  }
  for (const unsigned char c : app.name) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so names in other scripts pass,
    // while a tab (0x09) is refused.
    if (c < 0x20 || c == 0x7f) {
      error = "the application's name cannot hold control characters";
      return false;
    }
  }
  const fs::path folder = app.folder;
  if (!isFreshFolder(folder, error)) return false;
  const auto client = RuntimeFiles::webClientFolder();
  const std::string clientFolder = client ? client->string() : "/usr/share/tideway/web";
  std::error_code failure;
  // A failure here shows up as the first file that cannot be written.
  fs::create_directories(folder, failure);
  for (const auto& file : appTemplateFiles()) {
    std::string text(file.contents);
    const std::string name(file.name);
    replaceAll(text, "@SCHEMA_LINE@", schemaLine());
    // Goes in unescaped: the characters appIdProblem() lets through need no escaping in JSON or
    // markup.
    replaceAll(text, "@APP_ID@", app.appId);
    replaceAll(text, "@APP_NAME@", forFile(name, app.name));
    replaceAll(text, "@CLIENT_DIR@", forFile(name, clientFolder));
    std::ofstream out(folder / name, std::ios::binary);
    out << text;
    // Without the flush, a late write error would surface only in the stream's destructor, where
    // it is lost.
    if (!out.flush()) {
      error = "cannot write " + (folder / name).string();
      return false;
    }
  }
  return true;
}

}  // namespace tideway::runtime
