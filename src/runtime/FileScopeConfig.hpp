#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"
#include "platform/foundation/FileScope.hpp"

namespace tideway::runtime {

struct RuntimeConfig;

// The folders "filesystem": {"scope": [{"path": "~/Music", "access": "read"}, ...]} grants. A path is
// absolute, "~" or "~/...", a user folder "$XDG_<NAME>_DIR" or "$XDG_<NAME>_DIR/..." (the names
// xdg-user-dirs defines: DESKTOP, DOCUMENTS, DOWNLOAD, MUSIC, PICTURES, PUBLICSHARE, TEMPLATES, VIDEOS),
// or relative to the configuration file; "access" is "read" (the default) or "readwrite". The block's
// shape is the schema's to check (docs/tideway.schema.json); a path that names no folder (an unknown
// "$" name, a control character) fails, and `error` names its entry. A user folder this user has not set
// (or has set to the home folder, which turns it off) grants nothing and is logged.
std::optional<std::vector<platform::foundation::ScopeFolder>> readFileScope(const json::JsonObject& root,
                                                                            const RuntimeConfig& config,
                                                                            std::string& error);

// The scope the application runs with: the container (read and write), the resources and the folder of
// the web application it serves or shows (read only), and the folders the configuration grants.
platform::foundation::FileScope fileScopeOf(const RuntimeConfig& config, const std::string& webFolder);

}  // namespace tideway::runtime
