#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/Json.hpp"
#include "platform/foundation/FileScope.hpp"

namespace tideway::runtime {

// The configuration file (--config FILE): every key optional. Relative paths are relative to the file.
// Its keys and their types are those of the schema, docs/tideway.schema.json (see ConfigSchema).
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
  // "filesystem": {"scope": [...]}: the folders raw paths may reach besides the container and resources.
  std::vector<platform::foundation::ScopeFolder> grantedFolders;
  json::JsonObject window;  // the desktop window: "title", "width", "height", "contentSecurityPolicy", "developerExtras"
  // "bridge": how much work may wait on the bridge before the transport stops taking messages (calls
  // taken but not started, bytes handed over but not written), and how many values of one device's
  // stream wait for a reader who does not read before the oldest are dropped.
  struct Bridge {
    std::size_t waitingCalls = 1024;
    std::size_t unwrittenBytes = std::size_t{64} << 20;
    std::size_t valuesPerStream = 1024;
  } bridge;
  std::string baseDirectory;  // the config file's folder; the working directory without a file
  // How the application presents itself on the desktop and in its package:
  std::string iconPath;                 // "icon": a PNG or SVG file (absolute once read)
  std::string description;              // "description": one line; the desktop entry's comment
  std::vector<std::string> categories;  // "categories": the desktop menu's categories, e.g. ["Utility"]
  std::string license;                  // "license": an SPDX expression ("MIT"), for its package
  std::string maintainer;               // "maintainer": "Name <address>", for its package

  // The version the person sees: CFBundleShortVersionString; nothing without one.
  std::optional<std::string> version() const;
  std::vector<std::string> warnings;  // keys the schema does not know, for the host to log
  json::JsonObject document;          // the whole file as read: any key, also one without a field here

  // Resolves `path` against the config file's folder.
  std::string resolvePath(const std::string& path) const;
};

// Reads the file; on failure (not JSON, or a value the schema does not allow) returns nothing and says
// why, one line per problem, each naming the file, and the line and column or the key's path.
std::optional<RuntimeConfig> loadConfig(const std::string& path, std::string& error);
// The same for a file's text; `path` names the file in messages, and relative paths are relative to it.
std::optional<RuntimeConfig> parseConfig(std::string_view text, const std::string& path, std::string& error);
RuntimeConfig defaultConfig();
std::string defaultContainerPath(const std::string& appId);
// The application's name as people see it: the bundle's display name, else its id.
std::string applicationDisplayName(const RuntimeConfig& config);

}  // namespace tideway::runtime
