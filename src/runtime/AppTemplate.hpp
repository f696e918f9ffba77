#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/WebClientFiles.hpp"

namespace tideway::runtime {

// `tideway create DIR`: a small working application, written from the files of templates/app/, which
// are compiled into Tideway. Their placeholders: @APP_ID@, @APP_NAME@, @CLIENT_DIR@ (the JS client's
// folder of this runtime, for the editor's types) and @SCHEMA_LINE@ (the "$schema" key, when this
// runtime has its configuration's schema).
struct NewApp {
  std::string folder;  // must not exist, or be empty
  std::string appId;   // letters, digits, ".", "_" and "-"
  std::string name;    // what the person sees
};

const std::vector<EmbeddedFile>& appTemplateFiles();

// What --id and --name default to for a folder: "org.example.<folder>" and the folder's words,
// capitalised ("hello-app" → "Hello App").
std::string defaultAppId(const std::string& folder);
std::string defaultAppName(const std::string& folder);

// Nothing when the id can name an application (its desktop entry, its package), else why not.
std::optional<std::string> appIdProblem(const std::string& appId);

// Writes the application; false, and why in `error`, when the folder is not new or empty, the id or
// name cannot be used, or a file cannot be written.
bool createApp(const NewApp& app, std::string& error);

}  // namespace tideway::runtime
