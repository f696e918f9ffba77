/*
 * Describes each file operation as a plain struct of its inputs and joins them in one variant, so
 * that an executor can choose the work by type.
 */
#pragma once

#include <cstdint>
#include <variant>

#include "filesystem/filelib/KELFILEEncoding.hpp"
#include "platform/foundation/URL.hpp"

namespace tideway::filesystem {

// One file operation of the plugin, with what it works on. A plugin method builds one and hands it to
// an executor.
namespace operation {
using platform::foundation::URL;
struct ReadFile {
  URL url;
  filelib::KELFILEEncoding encoding;
  std::int64_t offset;
  // For a Base64 read, zero or a negative number means up to the end of the file.
  std::int64_t length;
};
struct ReadFileInChunks {
  URL url;
  filelib::KELFILEEncoding encoding;
  // A request, not a promise: for Base64 the executor changes it to a multiple of three.
  std::int64_t chunkSize;
  std::int64_t offset;
  std::int64_t length;
};
struct Readdir { URL url; };
struct Stat { URL url; };
struct GetUri { URL url; };
struct Write {
  URL url;
  filelib::KELFILEEncodingValueMapper encodingMapper;
  bool recursive;
};
struct Append {
  URL url;
  filelib::KELFILEEncodingValueMapper encodingMapper;
  bool recursive;
};
struct Mkdir {
  URL url;
  bool recursive;
};
struct Rmdir {
  URL url;
  bool recursive;
};
struct Delete { URL url; };
// Error messages for a rename or copy are given the source, not the destination.
struct Rename {
  URL source;
  URL destination;
};
struct Copy {
  URL source;
  URL destination;
};
}  // namespace operation

using FilesystemOperation =
    std::variant<operation::ReadFile, operation::ReadFileInChunks, operation::Readdir, operation::Stat,
                 operation::GetUri, operation::Write, operation::Append, operation::Mkdir, operation::Rmdir,
                 operation::Delete, operation::Rename, operation::Copy>;

}  // namespace tideway::filesystem
