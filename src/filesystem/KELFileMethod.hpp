#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tideway::filesystem {

// The file operations that error messages name; the raw value is the plugin method's name.
enum class KELFileMethod { readFile, readFileInChunks, writeFile, appendFile, deleteFile, mkdir, rmdir, readdir, stat, getUri, rename, copy };

std::string rawValue(KELFileMethod method);
// Nothing for a name that is none of the twelve.
std::optional<KELFileMethod> fileMethod(std::string_view rawValue);

}  // namespace tideway::filesystem
