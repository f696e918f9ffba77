#pragma once

#include <exception>
#include <memory>
#include <vector>

#include "filesystem/FilesystemError.hpp"
#include "filesystem/FilesystemOperation.hpp"
#include "filesystem/filelib/KELFILEItemAttributeModel.hpp"
#include "filesystem/filelib/KELFILEManager.hpp"
#include "host/PluginCall.hpp"
#include "platform/combine/Publisher.hpp"

namespace tideway::filesystem {

// Runs one operation against the file service and ends the call with its result, or with the coded
// rejection of what was thrown. A chunked read resolves the kept-alive call once per chunk and once more
// with {"data": ""} at the end. Made once per call (always in a shared_ptr: a chunked read's callbacks
// hold it) and not reused.
class FilesystemOperationExecutor : public std::enable_shared_from_this<FilesystemOperationExecutor> {
 public:
  explicit FilesystemOperationExecutor(std::shared_ptr<const filelib::KELFILEManager> service)
      : service_(std::move(service)) {}
  FilesystemOperationExecutor(const FilesystemOperationExecutor&) = delete;
  FilesystemOperationExecutor& operator=(const FilesystemOperationExecutor&) = delete;

  void execute(const FilesystemOperation& operation, const host::PluginCall& call);

  // The error the web application hears of, for what the operation threw.
  static FilesystemError mapError(const FilesystemOperation& operation, std::exception_ptr error);
  // The item object of one file-system item.
  static json::JsonObject toJSResult(const filelib::KELFILEItemAttributeModel& attributes,
                                     const platform::foundation::URL& url);
  // Base64 turns three bytes into four characters: a byte chunk of a multiple of three encodes to text
  // that can simply be joined.
  static std::int64_t adjustedChunkSize(std::int64_t chunkSize);

 private:
  std::optional<json::JsonObject> run(const FilesystemOperation& operation) const;
  void readFileInChunks(const operation::ReadFileInChunks& read, const host::PluginCall& call);
  void streamFile(const operation::ReadFile& read, const host::PluginCall& call);

  std::shared_ptr<const filelib::KELFILEManager> service_;
  std::vector<platform::combine::AnyCancellable> cancellables_;
};

}  // namespace tideway::filesystem
