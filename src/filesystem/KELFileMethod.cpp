/*
 * Translates between file operations and plugin method names by scanning one table, where the
 * first match wins in either direction.
 */
#include "filesystem/KELFileMethod.hpp"

#include <array>
#include <utility>

namespace tideway::filesystem {

namespace {

// A new enumerator needs a row here and a larger count; without its row, rawValue gives empty text
// and fileMethod does not recognise the name.
constexpr std::array<std::pair<KELFileMethod, std::string_view>, 12> kNames{{
    {KELFileMethod::readFile, "readFile"},
    {KELFileMethod::readFileInChunks, "readFileInChunks"},
    {KELFileMethod::writeFile, "writeFile"},
    {KELFileMethod::appendFile, "appendFile"},
    {KELFileMethod::deleteFile, "deleteFile"},
    {KELFileMethod::mkdir, "mkdir"},
    {KELFileMethod::rmdir, "rmdir"},
    {KELFileMethod::readdir, "readdir"},
    {KELFileMethod::stat, "stat"},
    {KELFileMethod::getUri, "getUri"},
    {KELFileMethod::rename, "rename"},
    {KELFileMethod::copy, "copy"},
}};

}  // namespace

std::string rawValue(KELFileMethod method) {
  for (const auto& [candidate, name] : kNames) {
    if (candidate == method) return std::string(name);
  }
  return {};
}

std::optional<KELFileMethod> fileMethod(std::string_view rawValue) {
  for (const auto& [method, name] : kNames) {
    // The comparison is exact and case-sensitive: "readfile" finds nothing.
    if (name == rawValue) return method;
  }
  return std::nullopt;
}

}  // namespace tideway::filesystem
