#pragma once

#include <memory>
#include <mutex>

#include "filesystem/FilesystemOperation.hpp"
#include "filesystem/LegacyFilesystemImplementation.hpp"
#include "filesystem/filelib/KELFILEManager.hpp"
#include "host/PluginBase.hpp"

namespace tideway::filesystem {

// The "Filesystem" plugin: file access inside the application's sandbox. Each method reads its options,
// resolves its location, builds one operation and hands it to a new executor, which ends the call.
// Methods work synchronously on the plugin's queue; downloads answer from the URL session's callbacks.
class FilesystemPlugin final : public host::PluginBase {
 public:
  FilesystemPlugin();
  void load() override;

 private:
  void readFile(const host::PluginCall& call);
  void readFileInChunks(const host::PluginCall& call);
  void writeFile(const host::PluginCall& call);
  void appendFile(const host::PluginCall& call);
  void deleteFile(const host::PluginCall& call);
  void mkdir(const host::PluginCall& call);
  void rmdir(const host::PluginCall& call);
  void readdir(const host::PluginCall& call);
  void getUri(const host::PluginCall& call);
  void stat(const host::PluginCall& call);
  void rename(const host::PluginCall& call);
  void copy(const host::PluginCall& call);
  void checkPermissions(const host::PluginCall& call);
  void requestPermissions(const host::PluginCall& call);
  void downloadFile(const host::PluginCall& call);

  // The file service; loads it again when it is missing. Throws bridgeNotInitialised without one.
  std::shared_ptr<const filelib::KELFILEManager> getService();
  void execute(const FilesystemOperation& operation, const host::PluginCall& call);

  LegacyFilesystemImplementation legacyImplementation_;
  std::mutex mutex_;
  std::shared_ptr<const filelib::KELFILEManager> fileService_;  // absent until load
};

}  // namespace tideway::filesystem
