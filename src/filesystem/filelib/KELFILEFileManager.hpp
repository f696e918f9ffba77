#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filesystem/filelib/KELFILEEncoding.hpp"
#include "filesystem/filelib/KELFILEItemAttributeModel.hpp"
#include "filesystem/filelib/KELFILESearchPath.hpp"
#include "platform/foundation/FileScope.hpp"
#include "platform/foundation/URL.hpp"

namespace tideway::filesystem::filelib {

class KELFILEChunkPublisher;

// File operations of the file service. Every operation may throw a library or platform error.
class KELFILEFileManager {
 public:
  using URL = platform::foundation::URL;
  virtual ~KELFILEFileManager() = default;

  // The shorter forms read from the start to the end (offset 0, length -1).
  KELFILEEncodingValueMapper readEntireFile(const URL& atURL, KELFILEEncoding withEncoding) const {
    return readEntireFile(atURL, withEncoding, 0, -1);
  }
  std::shared_ptr<KELFILEChunkPublisher> readFileInChunks(const URL& atURL, KELFILEEncoding withEncoding,
                                                          std::int64_t andChunkSize) const {
    return readFileInChunks(atURL, withEncoding, andChunkSize, 0, -1);
  }
  virtual KELFILEEncodingValueMapper readEntireFile(const URL& atURL, KELFILEEncoding withEncoding,
                                                    std::int64_t andOffset, std::int64_t andLength) const = 0;
  virtual std::shared_ptr<KELFILEChunkPublisher> readFileInChunks(const URL& atURL, KELFILEEncoding withEncoding,
                                                                  std::int64_t andChunkSize, std::int64_t andOffset,
                                                                  std::int64_t andLength) const = 0;
  // A raw path must lie in the application's file scope with `forAccess`; a directory path stays beneath
  // its directory (reading and writing both).
  virtual URL getFileURL(const std::string& atPath, const KELFILESearchPath& withSearchPath,
                         platform::foundation::FileAccess forAccess = platform::foundation::FileAccess::read) const = 0;
  virtual void deleteFile(const URL& atURL) const = 0;
  virtual void saveFile(const URL& atURL, const KELFILEEncodingValueMapper& withEncodingAndData,
                        bool includeIntermediateDirectories) const = 0;
  virtual void appendData(const KELFILEEncodingValueMapper& data, const URL& atURL,
                          bool includeIntermediateDirectories) const = 0;
  virtual KELFILEItemAttributeModel getItemAttributes(const URL& atURL) const = 0;
  virtual void renameItem(const URL& fromURL, const URL& toURL) const = 0;
  virtual void copyItem(const URL& fromURL, const URL& toURL) const = 0;
};

}  // namespace tideway::filesystem::filelib
