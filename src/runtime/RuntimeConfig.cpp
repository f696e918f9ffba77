/*
 * Turns a JSON configuration text into a RuntimeConfig. loadConfig only reads the file and passes
 * its text to parseConfig, which checks it against the schema, parses it, starts from
 * defaultConfig and overwrites what the text sets. The order matters there: the base folder comes
 * before any relative path is resolved, and the app id before the default container path is built
 * from it. Failures return nothing and put the reason in `error`; schema warnings travel inside
 * the result.
 */
#include "runtime/RuntimeConfig.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/JsonText.hpp"
#include "runtime/ConfigSchema.hpp"
#include "runtime/FileScopeConfig.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;

std::string RuntimeConfig::resolvePath(const std::string& path) const {
  if (path.empty() || fs::path(path).is_absolute()) return path;
  return (fs::path(baseDirectory) / path).lexically_normal().string();
}

// An empty version string counts as no version, so a caller that gets a value can show it.
std::optional<std::string> RuntimeConfig::version() const {
  if (!bundleInfo) return std::nullopt;
  auto version = bundleInfo->getString("CFBundleShortVersionString");
  if (!version || version->empty()) return std::nullopt;
  return version;
}

// A variable set to the empty string is treated as unset. With only HOME=/home/u and the id
// org.tideway.app, the result is /home/u/.local/share/tideway/org.tideway.app. The path is only
// computed; no folder is created.
std::string defaultContainerPath(const std::string& appId) {
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = fs::temp_directory_path().string();
  }
  return (fs::path(base) / "tideway" / appId).string();
}

namespace {

// Counts of at least one; anything else keeps the default.
void readCount(const json::JsonObject& object, std::string_view key, std::size_t& count) {
  if (const auto value = object.getInt(key); value && *value >= 1) count = static_cast<std::size_t>(*value);
}

// `limits` arrives holding the defaults, so a missing key leaves its limit alone, and so does
// {"waitingCalls": 0}, which keeps 1024.
void readBridge(const json::JsonObject& bridge, RuntimeConfig::Bridge& limits) {
  readCount(bridge, "waitingCalls", limits.waitingCalls);
  readCount(bridge, "unwrittenBytes", limits.unwrittenBytes);
  readCount(bridge, "valuesPerStream", limits.valuesPerStream);
}

}  // namespace

RuntimeConfig defaultConfig() {
  RuntimeConfig config;
  config.baseDirectory = fs::current_path().string();
  config.containerPath = defaultContainerPath(config.appId);
  return config;
}

std::optional<RuntimeConfig> loadConfig(const std::string& path, std::string& error) {
  // Binary mode hands the bytes on untranslated.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the configuration file " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return parseConfig(text.str(), path, error);
}

std::optional<RuntimeConfig> parseConfig(std::string_view text, const std::string& path, std::string& error) {
  const ConfigCheck check = checkConfig(text);
  if (!check.errors.empty()) {
    // Cleared first because the loop uses an empty `error` to tell the first problem, which gets
    // no newline before it. Two problems in a.json read "a.json: ...", newline, "a.json: ...".
    error.clear();
    for (const auto& failure : check.errors) error += (error.empty() ? "" : "\n") + path + ": " + failure;
    return std::nullopt;
  }
  std::string parseError;
  const auto document = json::parseJson(text, {}, &parseError);
  if (!document || !document->asObject()) {
    error = path + ": " + (document ? "the configuration must be a JSON object" : parseError);
    return std::nullopt;
  }
  const json::JsonObject& root = *document->asObject();

  RuntimeConfig config = defaultConfig();
  // Made absolute before the parent is taken: a bare "app.json" has an empty parent path, while
  // its absolute form yields the working directory. The resolvePath calls below depend on this
  // value.
  config.baseDirectory = fs::absolute(path).parent_path().string();
  for (const auto& warning : check.warnings) config.warnings.push_back(path + ": " + warning);
  if (auto appId = root.getString("appId")) config.appId = *appId;
  if (auto bundle = root.getObject("bundle")) {
    if (auto localizations = bundle->getArray("localizations")) {
      config.localizations = json::stringElements(*localizations).value_or(std::vector<std::string>{});
    }
    // Removed whether or not it held an array, so that bundleInfo ends up with the information
    // dictionary's own keys only.
    bundle->erase("localizations");
    if (auto tables = bundle->getObject("strings")) {
      for (std::size_t i = 0; i < tables->size(); ++i) {
        const json::JsonObject* table = tables->valueAt(i).asObject();
        // Skipping here, before the map is indexed, keeps a malformed table from creating a
        // localization. A table that is an empty object still creates one, with no texts.
        if (!table) continue;
        auto& strings = config.stringTables[tables->keys()[i]];
        for (std::size_t j = 0; j < table->size(); ++j) {
          if (auto text = table->valueAt(j).asString()) strings[table->keys()[j]] = *text;
        }
      }
    }
    bundle->erase("strings");
    config.bundleInfo = std::move(*bundle);
  }
  if (auto resources = root.getString("resources")) config.resourcesPath = config.resolvePath(*resources);
  if (auto plugins = root.getObject("plugins")) config.plugins = std::move(*plugins);
  // Computed again even without a "container" key, because defaultConfig built its path from the
  // default app id and "appId" may have changed it since.
  config.containerPath = root.getString("container").has_value() ? config.resolvePath(*root.getString("container"))
                                                                 : defaultContainerPath(config.appId);
  if (auto bluetooth = root.getObject("bluetooth")) config.bluetooth = std::move(*bluetooth);
  if (auto notifications = root.getObject("notifications")) config.notifications = std::move(*notifications);
  if (auto ui = root.getObject("ui")) config.ui = std::move(*ui);
  if (auto window = root.getObject("window")) config.window = std::move(*window);
  if (auto icon = root.getString("icon")) config.iconPath = config.resolvePath(*icon);
  if (auto description = root.getString("description")) config.description = *description;
  if (auto license = root.getString("license")) config.license = *license;
  if (auto maintainer = root.getString("maintainer")) config.maintainer = *maintainer;
  if (auto categories = root.getArray("categories")) {
    config.categories = json::stringElements(*categories).value_or(std::vector<std::string>{});
  }
  if (auto bridge = root.getObject("bridge")) readBridge(*bridge, config.bridge);
  std::string scopeError;
  // Runs after the resources and container paths are settled, since it is handed the config as
  // filled so far. A scope that can't be read fails the whole configuration.
  auto granted = readFileScope(root, config, scopeError);
  if (!granted) {
    error = path + ": " + scopeError;
    return std::nullopt;
  }
  config.grantedFolders = std::move(*granted);
  config.document = root;
  return config;
}

// A missing bundle, a missing name and an empty name all fall back to the app id.
std::string applicationDisplayName(const RuntimeConfig& config) {
  if (config.bundleInfo) {
    if (auto name = config.bundleInfo->getString("CFBundleDisplayName"); name && !name->empty()) return *name;
  }
  return config.appId;
}

}  // namespace tideway::runtime
