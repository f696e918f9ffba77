#include "filesystem/FilesystemLocationResolver.hpp"

#include "filesystem/FilesystemCallOptions.hpp"
#include "filesystem/FilesystemError.hpp"

namespace tideway::filesystem {

using platform::foundation::URL;

namespace {

FilesystemError missingOptionError(const host::PluginCall& call) {
  return FilesystemError::invalidInput(fileMethod(call.methodName()).value_or(KELFileMethod::getUri));
}

}  // namespace

URL FilesystemLocationResolver::resolveURL(const std::string& path, const filelib::KELFILESearchPath& searchPath) const {
  try {
    return service_->getFileURL(path, searchPath);
  } catch (...) {
    // Whatever the service refused, the web application hears of the path it gave.
    throw FilesystemError::invalidPath(path);
  }
}

URL FilesystemLocationResolver::resolveSinglePath(const host::PluginCall& call) const {
  const auto path = call.getString("path");
  if (!path) throw missingOptionError(call);
  return resolveURL(*path, getSearchPath(call, "directory"));
}

std::pair<URL, URL> FilesystemLocationResolver::resolveDualPaths(const host::PluginCall& call) const {
  const auto from = call.getString("from");
  const auto to = call.getString("to");
  if (!from || !to) throw missingOptionError(call);
  const auto sourceSearchPath = getSearchPath(call, "directory");
  const auto destinationSearchPath = getSearchPath(call, "toDirectory", sourceSearchPath);
  URL source = resolveURL(*from, sourceSearchPath);
  URL destination = resolveURL(*to, destinationSearchPath);
  return {std::move(source), std::move(destination)};
}

}  // namespace tideway::filesystem
