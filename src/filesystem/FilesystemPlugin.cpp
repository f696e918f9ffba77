/*
 * Turns the web application's file calls into operations and runs them against one shared file
 * service. A file method reads its options, fetches the service, resolves the location with it and
 * passes the finished operation to execute, whose executor answers the call. Failures raised
 * before that surface as FilesystemError and become rejections in rejectingFailures. Permission
 * calls are answered on the spot, and downloads bypass both the service and the executor. The
 * service pointer is the state the file methods share; getService reads it under the mutex and has
 * load create it when it is missing.
 */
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

// Names the method for invalidInput errors. The methods that use it are registered under names the
// lookup knows, so getUri only stands in for a name without an entry, such as "downloadFile".
KELFileMethod methodOf(const PluginCall& call) {
  return fileMethod(call.methodName()).value_or(KELFileMethod::getUri);
}

// Runs a method body; a FilesystemError it throws becomes the call's rejection.
template <typename Body>
void rejectingFailures(const PluginCall& call, Body&& body) {
  // Spans option parsing, getService and path resolution as well as the hand-over to the executor.
  // Exceptions of other types pass through to the caller.
  try {
    body();
  } catch (const FilesystemError& error) {
    reject(call, error);
  }
}

}  // namespace

FilesystemPlugin::FilesystemPlugin() : PluginBase("FilesystemPlugin", "Filesystem") {
  using enum host::PluginReturnType;
  // The file operations must keep the spelling of the KELFileMethod table, or methodOf falls back
  // to getUri. readFileInChunks is the one callback entry because it resolves its call repeatedly,
  // while a promise settles only once.
  setPluginMethods({
      {"readFile", promise, bind(this, &FilesystemPlugin::readFile)},
      {"readFileInChunks", callback, bind(this, &FilesystemPlugin::readFileInChunks)},
      {"writeFile", promise, bind(this, &FilesystemPlugin::writeFile)},
      {"appendFile", promise, bind(this, &FilesystemPlugin::appendFile)},
      {"deleteFile", promise, bind(this, &FilesystemPlugin::deleteFile)},
      {"mkdir", promise, bind(this, &FilesystemPlugin::mkdir)},
      {"rmdir", promise, bind(this, &FilesystemPlugin::rmdir)},
      {"readdir", promise, bind(this, &FilesystemPlugin::readdir)},
      {"getUri", promise, bind(this, &FilesystemPlugin::getUri)},
      {"stat", promise, bind(this, &FilesystemPlugin::stat)},
      {"rename", promise, bind(this, &FilesystemPlugin::rename)},
      {"copy", promise, bind(this, &FilesystemPlugin::copy)},
      {"checkPermissions", promise, bind(this, &FilesystemPlugin::checkPermissions)},
      {"requestPermissions", promise, bind(this, &FilesystemPlugin::requestPermissions)},
      {"downloadFile", promise, bind(this, &FilesystemPlugin::downloadFile)},
  });
}

void FilesystemPlugin::load() {
  std::lock_guard lock(mutex_);
  // A repeated load replaces the pointer; whoever still holds the former manager keeps it alive
  // through their own shared_ptr.
  fileService_ = std::make_shared<filelib::KELFILEManager>(platform::foundation::FileManager::defaultManager());
}

std::shared_ptr<const filelib::KELFILEManager> FilesystemPlugin::getService() {
  {
    // This scope has to close before load runs: load locks the same non-recursive mutex, so
    // calling it with the lock held would deadlock.
    std::lock_guard lock(mutex_);
    if (fileService_) return fileService_;
  }
  // Two threads may both arrive here. The later load then replaces the earlier manager, and each
  // caller still leaves with a usable one.
  load();
  std::lock_guard lock(mutex_);
  if (!fileService_) throw FilesystemError::bridgeNotInitialised();
  return fileService_;
}

void FilesystemPlugin::execute(const FilesystemOperation& operation, const PluginCall& call) {
  // Asks for the service again instead of taking the caller's, so the operation runs on whatever
  // load stored last.
  std::make_shared<FilesystemOperationExecutor>(getService())->execute(operation, call);
}

// MARK: Single-path methods

void FilesystemPlugin::readFile(const PluginCall& call) {
  rejectingFailures(call, [&] {
    const auto encoding = getEncoding(call);
    const auto offset = call.getInt("offset", 0);
    // An omitted length travels on as -1, which keeps it distinct from an explicit 0.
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
    // Unlike offset and length, chunkSize has no default: a call without it is rejected before its
    // path is resolved.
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
    // Without a payload the call ends here, before any path is resolved or operation built. The
    // payload is not const so that it can be moved into the operation below.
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
    // Bound by value and not const, so both URLs can be moved into the operation.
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
  // Clearing keep-alive makes the resolve below the call's last answer. The reply is a constant;
  // no permission state is queried.
  call.setKeepAlive(false);
  call.resolve(JsonObject{{"publicStorage", "granted"}});
}

void FilesystemPlugin::requestPermissions(const PluginCall& call) {
  call.setKeepAlive(false);
  call.resolve(JsonObject{{"publicStorage", "granted"}});
}

void FilesystemPlugin::downloadFile(const PluginCall& call) {
  // Checked here although the download code reads "url" again: there a missing one throws, while
  // here the call gets its own message.
  const auto url = call.getString("url");
  if (!url) {
    call.reject("Must provide a URL");
    return;
  }
  try {
    // The emitter gets the URL text exactly as the caller wrote it, so listeners can match events
    // to their request even when the download itself uses an escaped form. Without a bridge the
    // configuration stays empty.
    legacyImplementation_.downloadFile(call, LegacyFilesystemImplementation::makeProgressEmitter(*this, *url),
                                       bridge() ? std::optional(bridge()->config()) : std::nullopt);
  } catch (...) {
    // Reached only by failures thrown while the download is being started; later ones are rejected
    // from the session's callbacks.
    call.reject(localizedDescription(std::current_exception()));
  }
}

}  // namespace tideway::filesystem
