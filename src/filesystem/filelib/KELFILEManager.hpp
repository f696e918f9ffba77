#pragma once

#include <memory>
#include <optional>

#include "filesystem/filelib/KELFILEDirectoryManager.hpp"
#include "filesystem/filelib/KELFILEFileManager.hpp"
#include "platform/foundation/FileHandle.hpp"
#include "platform/foundation/FileManager.hpp"

namespace tideway::filesystem::filelib {

// The file service: resolves paths in the sandbox directories (or raw paths and URLs) to URLs and runs
// every file operation of the filesystem plugin on real files through the platform's file manager. It
// keeps no state beyond that handle; copies are interchangeable.
//
// A resolved URL is relative to its directory (a sandbox directory, or the folder of the file scope that
// holds a raw path), and the file manager reaches it beneath that directory only.
class KELFILEManager : public KELFILEDirectoryManager, public KELFILEFileManager {
 public:
  explicit KELFILEManager(platform::foundation::FileManager& fileManager) : fileManager_(&fileManager) {}

  using KELFILEFileManager::readEntireFile;
  using KELFILEFileManager::readFileInChunks;

  void createDirectory(const URL& atURL, bool includeIntermediateDirectories) const override;
  void removeDirectory(const URL& atURL, bool includeIntermediateDirectories) const override;
  std::vector<URL> listDirectory(const URL& atURL) const override;

  // The file opened for reading in pieces from `andOffset` (its content streamed as it is read); throws
  // what readEntireFile throws for a file that cannot be read.
  std::unique_ptr<platform::foundation::FileHandle> openForReading(const URL& atURL, std::int64_t andOffset) const;
  KELFILEEncodingValueMapper readEntireFile(const URL& atURL, KELFILEEncoding withEncoding, std::int64_t andOffset,
                                            std::int64_t andLength) const override;
  std::shared_ptr<KELFILEChunkPublisher> readFileInChunks(const URL& atURL, KELFILEEncoding withEncoding,
                                                          std::int64_t andChunkSize, std::int64_t andOffset,
                                                          std::int64_t andLength) const override;
  URL getFileURL(const std::string& atPath, const KELFILESearchPath& withSearchPath,
                 platform::foundation::FileAccess forAccess = platform::foundation::FileAccess::read) const override;
  void deleteFile(const URL& atURL) const override;
  void saveFile(const URL& atURL, const KELFILEEncodingValueMapper& withEncodingAndData,
                bool includeIntermediateDirectories) const override;
  void appendData(const KELFILEEncodingValueMapper& data, const URL& atURL,
                  bool includeIntermediateDirectories) const override;
  KELFILEItemAttributeModel getItemAttributes(const URL& atURL) const override;
  void renameItem(const URL& fromURL, const URL& toURL) const override;
  void copyItem(const URL& fromURL, const URL& toURL) const override;

  // The steps of path resolution, open for tests.
  std::optional<URL> fetchURL(KELFILEDirectoryType directory) const;
  URL fixPathComponentsIfNeeded(const URL& url) const;
  void assertContained(const URL& url, const URL& within) const;

 private:
  URL resolveRawURL(const std::string& path, platform::foundation::FileAccess access) const;
  URL resolveDirectoryURL(const std::string& path, KELFILEDirectoryType directory) const;
  std::optional<URL> fetchNotSyncedLibrary() const;
  bool exists(const URL& url) const;
  KELFILEEncodingValueMapper readPartialFile(const URL& url, KELFILEEncoding encoding, std::int64_t offset,
                                             std::int64_t length) const;
  bool shouldPerformDualPathOperation(const URL& fromURL, const URL& toURL) const;
  platform::foundation::FileManager* fileManager_;
};

// A URL's path with its escapes removed; the path as it stands when they do not decode.
std::string urlPath(const platform::foundation::URL& url);

// Runs of two or more "/" become one, except a run that starts right after a ":".
std::string collapseSlashRuns(const std::string& text);

}  // namespace tideway::filesystem::filelib
