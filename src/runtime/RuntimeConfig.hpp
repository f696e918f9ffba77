#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"

namespace tideway::runtime {

// The configuration file (--config FILE): every key optional. Relative paths are relative to the file.
struct RuntimeConfig {
  std::string appId = "org.tideway.app";
  std::optional<json::JsonObject> bundleInfo;  // "bundle" less "localizations" and "strings"; absent: no information dictionary
  std::vector<std::string> localizations;
  // "bundle": {"strings": {"<localization>": {"<key>": "<text>"}}}: the application's string tables.
  std::map<std::string, std::map<std::string, std::string>> stringTables;
  std::string resourcesPath;  // holds www/ and public/
  json::JsonObject plugins;   // settings blocks by JS name
  std::string containerPath;  // default: $XDG_DATA_HOME/tideway/<appId> (or ~/.local/share/...)
  json::JsonObject bluetooth;
  json::JsonObject notifications;
  json::JsonObject ui;  // "presenter": "sim" (default) or "none"
  json::JsonObject window;  // the desktop window: "title", "width", "height", "contentSecurityPolicy", "developerExtras"
  std::string baseDirectory;  // the config file's folder; the working directory without a file

  // Resolves `path` against the config file's folder.
  std::string resolvePath(const std::string& path) const;
};

// Reads the file; on failure returns nothing and says why.
std::optional<RuntimeConfig> loadConfig(const std::string& path, std::string& error);
RuntimeConfig defaultConfig();
std::string defaultContainerPath(const std::string& appId);
// The application's name as people see it: the bundle's display name, else its id.
std::string applicationDisplayName(const RuntimeConfig& config);

}  // namespace tideway::runtime
