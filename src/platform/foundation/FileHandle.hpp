#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::platform::foundation {

// An open file: reads and writes at a current offset. Every failing operation throws an Error. The file
// is closed by close() or, at the latest, when the handle goes. A URL relative to a base directory is
// opened beneath that directory only (FileManager.hpp).
class FileHandle {
 public:
  static std::unique_ptr<FileHandle> forReadingFrom(const URL& url);
  // The file must exist; writing starts at its beginning.
  static std::unique_ptr<FileHandle> forWritingTo(const URL& url);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  void seek(std::uint64_t offset);
  std::uint64_t seekToEnd();
  // Up to `count` bytes from the current offset; nothing at the end of the file. Never reserves more
  // memory than the file still holds.
  std::optional<Data> read(std::uint64_t count);
  std::optional<Data> readToEnd();
  // Fills `into` with up to `room` bytes from the current offset (fewer only at the end of the file);
  // how many. For reading a large file in pieces through one buffer.
  std::size_t readInto(std::uint8_t* into, std::size_t room);
  // The size of an open regular file; nothing for anything else.
  std::optional<std::uint64_t> regularFileSize();
  void write(const Data& data);
  void close();

 private:
  FileHandle(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  static std::unique_ptr<FileHandle> open(const URL& url, int flags, bool writing);
  int checkedDescriptor(bool writing) const;
  int descriptor_;
  std::string path_;
};

}  // namespace tideway::platform::foundation
