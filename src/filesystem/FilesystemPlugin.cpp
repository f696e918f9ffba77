#include "filesystem/FilesystemPlugin.hpp"

#include "filesystem/FilesystemCallOptions.hpp"
#include "filesystem/FilesystemError.hpp"
#include "filesystem/FilesystemLocationResolver.hpp"
#include "filesystem/FilesystemOperationExecutor.hpp"
#include "platform/foundation/FileManager.hpp"

namespace tideway::filesystem {

using json::JsonObject;
using host::PluginCall;

namespace {

KELFileMethod methodOf(const PluginCall& call) {
  return fileMethod(call.methodName()).value_or(KELFileMethod::getUri);
}

// Runs a method body; a FilesystemError it throws becomes the call's rejection.
template <typename Body>
void rejectingFailures(const PluginCall& call, Body&& body) {
  try {
    body();
  } catch (const FilesystemError& error) {
    reject(call, error);
  }
}

}  // namespace

FilesystemPlugin::FilesystemPlugin() : PluginBase("FilesystemPlugin", "Filesystem") {
  using host::PluginReturnType;
  auto method = [this](void (FilesystemPlugin::*body)(const PluginCall&)) {
    return [this, body](const PluginCall& call) { (this->*body)(call); };
  };
  setPluginMethods({
      {"readFile", PluginReturnType::promise, method(&FilesystemPlugin::readFile)},
      {"readFileInChunks", PluginReturnType::callback, method(&FilesystemPlugin::readFileInChunks)},
      {"writeFile", PluginReturnType::promise, method(&FilesystemPlugin::writeFile)},
      {"appendFile", PluginReturnType::promise, method(&FilesystemPlugin::appendFile)},
      {"deleteFile", PluginReturnType::promise, method(&FilesystemPlugin::deleteFile)},
      {"mkdir", PluginReturnType::promise, method(&FilesystemPlugin::mkdir)},
      {"rmdir", PluginReturnType::promise, method(&FilesystemPlugin::rmdir)},
      {"readdir", PluginReturnType::promise, method(&FilesystemPlugin::readdir)},
      {"getUri", PluginReturnType::promise, method(&FilesystemPlugin::getUri)},
      {"stat", PluginReturnType::promise, method(&FilesystemPlugin::stat)},
      {"rename", PluginReturnType::promise, method(&FilesystemPlugin::rename)},
      {"copy", PluginReturnType::promise, method(&FilesystemPlugin::copy)},
      {"checkPermissions", PluginReturnType::promise, method(&FilesystemPlugin::checkPermissions)},
      {"requestPermissions", PluginReturnType::promise, method(&FilesystemPlugin::requestPermissions)},
      {"downloadFile", PluginReturnType::promise, method(&FilesystemPlugin::downloadFile)},
  });
}

void FilesystemPlugin::load() {
  std::lock_guard lock(mutex_);
  fileService_ = std::make_shared<filelib::KELFILEManager>(platform::foundation::FileManager::defaultManager());
}

std::shared_ptr<const filelib::KELFILEManager> FilesystemPlugin::getService() {
  {
    std::lock_guard lock(mutex_);
    if (fileService_) return fileService_;
  }
  load();
  std::lock_guard lock(mutex_);
  if (!fileService_) throw FilesystemError::bridgeNotInitialised();
  return fileService_;
}

void FilesystemPlugin::execute(const FilesystemOperation& operation, const PluginCall& call) {
  std::make_shared<FilesystemOperationExecutor>(getService())->execute(operation, call);
}

// MARK: Single-path methods

void FilesystemPlugin::readFile(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto encoding = getEncoding(call);
    const auto offset = call.getInt("offset", 0);
    const auto length = call.getInt("length", -1);
    const auto service = getService();
    const auto url = FilesystemLocationResolver(service).resolveSinglePath(call);
    execute(operation::ReadFile{url, encoding, offset, length}, call);
  });
}

void FilesystemPlugin::readFileInChunks(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto encoding = getEncoding(call);
    const auto chunkSize = call.getInt("chunkSize");
    if (!chunkSize) throw FilesystemError::invalidInput(methodOf(call));
    const auto offset = call.getInt("offset", 0);
    const auto length = call.getInt("length", -1);
    const auto service = getService();
    const auto url = FilesystemLocationResolver(service).resolveSinglePath(call);
    execute(operation::ReadFileInChunks{url, encoding, *chunkSize, offset, length}, call);
  });
}

void FilesystemPlugin::writeFile(const PluginCall& call) {
  rejectingFailures(call, [&] {
    auto payload = getEncodingMapper(call);
    if (!payload) throw FilesystemError::invalidInput(methodOf(call));
    const bool recursive = call.getBool("recursive", false);
    const auto service = getService();
    const auto url = FilesystemLocationResolver(service).resolveSinglePath(call);
    execute(operation::Write{url, std::move(*payload), recursive}, call);
  });
}

void FilesystemPlugin::appendFile(const PluginCall& call) {
  rejectingFailures(call, [&] {
    auto payload = getEncodingMapper(call);
    if (!payload) throw FilesystemError::invalidInput(methodOf(call));
    const bool recursive = call.getBool("recursive", false);
    const auto service = getService();
    const auto url = FilesystemLocationResolver(service).resolveSinglePath(call);
    execute(operation::Append{url, std::move(*payload), recursive}, call);
  });
}

void FilesystemPlugin::deleteFile(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto service = getService();
    execute(operation::Delete{FilesystemLocationResolver(service).resolveSinglePath(call)}, call);
  });
}

void FilesystemPlugin::mkdir(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const bool recursive = call.getBool("recursive", false);
    const auto service = getService();
    execute(operation::Mkdir{FilesystemLocationResolver(service).resolveSinglePath(call), recursive}, call);
  });
}

void FilesystemPlugin::rmdir(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const bool recursive = call.getBool("recursive", false);
    const auto service = getService();
    execute(operation::Rmdir{FilesystemLocationResolver(service).resolveSinglePath(call), recursive}, call);
  });
}

void FilesystemPlugin::readdir(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto service = getService();
    execute(operation::Readdir{FilesystemLocationResolver(service).resolveSinglePath(call)}, call);
  });
}

void FilesystemPlugin::getUri(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto service = getService();
    execute(operation::GetUri{FilesystemLocationResolver(service).resolveSinglePath(call)}, call);
  });
}

void FilesystemPlugin::stat(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto service = getService();
    execute(operation::Stat{FilesystemLocationResolver(service).resolveSinglePath(call)}, call);
  });
}

// MARK: Two-path methods

void FilesystemPlugin::rename(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto service = getService();
    auto [source, destination] = FilesystemLocationResolver(service).resolveDualPaths(call);
    execute(operation::Rename{std::move(source), std::move(destination)}, call);
  });
}

void FilesystemPlugin::copy(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto service = getService();
    auto [source, destination] = FilesystemLocationResolver(service).resolveDualPaths(call);
    execute(operation::Copy{std::move(source), std::move(destination)}, call);
  });
}

// MARK: Permissions and download

void FilesystemPlugin::checkPermissions(const PluginCall& call) {
  call.setKeepAlive(false);
  call.resolve(JsonObject{{"publicStorage", "granted"}});
}

void FilesystemPlugin::requestPermissions(const PluginCall& call) {
  call.setKeepAlive(false);
  call.resolve(JsonObject{{"publicStorage", "granted"}});
}

void FilesystemPlugin::downloadFile(const PluginCall& call) {
  const auto url = call.getString("url");
  if (!url) {
    call.reject("Must provide a URL");
    return;
  }
  try {
    legacyImplementation_.downloadFile(call, LegacyFilesystemImplementation::makeProgressEmitter(*this, *url),
                                       bridge() ? std::optional(bridge()->config()) : std::nullopt);
  } catch (...) {
    call.reject(localizedDescription(std::current_exception()));
  }
}

}  // namespace tideway::filesystem
