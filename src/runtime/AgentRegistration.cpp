/*
 * Keeps one small JSON file per application under the user's configuration folder and reads it
 * back. Writing checks the id, fills a neighbouring file and renames it into place; listing gives
 * sorted paths that can go to the reader one by one. Reading and writing report failure as an
 * empty result with a message, while listing returns just what it could reach.
 */
#include "runtime/AgentRegistration.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/Json.hpp"
#include "json/JsonText.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

fs::path configHome() {
  // A variable that is set but empty counts as unset. With only HOME=/home/user the result is
  // /home/user/.config.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
  return fs::temp_directory_path();
}

// The id names the file: no folder and nothing hidden can come of it.
bool namesAFile(const std::string& appId) {
  return !appId.empty() && appId.front() != '.' && appId.find('/') == std::string::npos && appId.size() < 250;
}

}  // namespace

std::string registrationFolder() { return (configHome() / "tideway" / "apps").string(); }

std::optional<std::string> writeRegistration(const AgentRegistration& registration, std::string& error) {
  if (!namesAFile(registration.appId)) {
    error = "\"" + registration.appId + "\" cannot name a registration file";
    return std::nullopt;
  }
  json::JsonObject text{{"appId", registration.appId},
                        {"appDirectory", registration.appDirectory},
                        {"container", registration.containerPath}};
  // An absent path leaves the key out, so reading gives an empty optional again and not an empty
  // string.
  if (registration.configPath) text.set("config", *registration.configPath);
  const fs::path folder = registrationFolder();
  const fs::path file = folder / (registration.appId + ".json");
  std::error_code failure;
  // The error code is not looked at here: without the folder, opening the temporary file fails and
  // that is reported.
  fs::create_directories(folder, failure);
  // Being in the same folder keeps the rename within one file system, and the ".new" ending keeps
  // registrationFiles() from listing a half-written file.
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << json::toJsonText(text) << "\n";
    // Flushing brings a buffered write error out before the rename, so an earlier registration
    // stays as it was.
    if (!out.flush()) {
      error = "cannot write " + temporary.string();
      return std::nullopt;
    }
  }
  // Whole or not at all, for an agent that reads the folder as it changes.
  fs::rename(temporary, file, failure);
  if (failure) {
    error = "cannot write " + file.string() + ": " + failure.message();
    return std::nullopt;
  }
  return file.string();
}

std::optional<AgentRegistration> readRegistration(const std::string& path, std::string& error) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const auto parsed = json::parseJson(text.str());
  // Points into `parsed`, which must stay alive until the fields are copied out.
  const json::JsonObject* object = parsed ? parsed->asObject() : nullptr;
  if (!in || !object || !object->getString("appId") || !object->getString("container")) {
    error = path + " is not an application's registration";
    return std::nullopt;
  }
  return AgentRegistration{*object->getString("appId"), object->getString("appDirectory").value_or(""),
                           object->getString("config"), *object->getString("container")};
}

std::vector<std::string> registrationFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code failure;
  // The error-code forms do not throw: a folder that cannot be opened gives an empty list.
  for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end; entry.increment(failure)) {
    if (entry->path().extension() == ".json" && entry->is_regular_file(failure)) files.push_back(entry->path().string());
  }
  // Directory order is unspecified; sorting makes it repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tideway::runtime
