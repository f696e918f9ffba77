/*
 * Carries out a filesystem operation through the file service and answers the plugin call with its
 * result or a mapped error. Most operations run to completion and resolve once with a JSON object
 * or nothing. Two kinds of read answer on their own: a chunked read resolves once per chunk on a
 * kept-alive call, and a Base64 read of a file is streamed in pieces so that the content is not
 * held in memory as a whole. Failures on all paths go through one mapping from library errors to
 * the plugin's errors.
 */
#include "filesystem/FilesystemOperationExecutor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "filesystem/filelib/KELFILEChunkPublisher.hpp"
#include "filesystem/filelib/KELFILEError.hpp"
#include "host/Base64.hpp"
#include "host/Base64Blocks.hpp"

namespace tideway::filesystem {

namespace combine = platform::combine;
using filelib::KELFILEDirectoryManagerError;
using filelib::KELFILEEncodingValueMapper;
using filelib::KELFILEFileManagerError;
using json::JsonArray;
using json::JsonObject;
using host::PluginCall;
using platform::foundation::URL;

namespace {

// Merges several lambdas into one visitor whose call operators overload each other. The visitors
// here have no catch-all, so an alternative added to the variant has to be given a lambda in each
// of them.
template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// The method and the path text error messages name for an operation.
std::pair<KELFileMethod, std::string> methodAndPath(const FilesystemOperation& operation) {
  // Rename and copy are represented by their source alone.
  return std::visit(
      Overloaded{
          [](const operation::ReadFile& o) { return std::pair{KELFileMethod::readFile, o.url.absoluteString()}; },
          [](const operation::ReadFileInChunks& o) {
            return std::pair{KELFileMethod::readFileInChunks, o.url.absoluteString()};
          },
          [](const operation::Readdir& o) { return std::pair{KELFileMethod::readdir, o.url.absoluteString()}; },
          [](const operation::Stat& o) { return std::pair{KELFileMethod::stat, o.url.absoluteString()}; },
          [](const operation::GetUri& o) { return std::pair{KELFileMethod::getUri, o.url.absoluteString()}; },
          [](const operation::Write& o) { return std::pair{KELFileMethod::writeFile, o.url.absoluteString()}; },
          [](const operation::Append& o) { return std::pair{KELFileMethod::appendFile, o.url.absoluteString()}; },
          [](const operation::Mkdir& o) { return std::pair{KELFileMethod::mkdir, o.url.absoluteString()}; },
          [](const operation::Rmdir& o) { return std::pair{KELFileMethod::rmdir, o.url.absoluteString()}; },
          [](const operation::Delete& o) { return std::pair{KELFileMethod::deleteFile, o.url.absoluteString()}; },
          [](const operation::Rename& o) { return std::pair{KELFileMethod::rename, o.source.absoluteString()}; },
          [](const operation::Copy& o) { return std::pair{KELFileMethod::copy, o.source.absoluteString()}; },
      },
      operation);
}

// The kind of content decides the form: bytes leave as Base64, text leaves as it is.
std::string contentText(const KELFILEEncodingValueMapper& content) {
  return content.isByteBuffer() ? host::base64Encode(content.bytes().data(), content.bytes().size()) : content.text();
}

JsonObject uriResult(const URL& url) { return JsonObject{{"uri", url.absoluteString()}}; }

// {"data": text}, without copying what may be a large text.
JsonObject dataResult(std::string text) {
  JsonObject result;
  result.set("data", std::move(text));
  return result;
}

// File content goes out as Base64 in pieces of a multiple of three bytes, so that their texts join.
constexpr std::size_t kPiece = 3 << 18;  // 768 KiB of bytes, 1 MiB of text

// Sized for one full piece; shorter pieces use only the front of it.
std::string textBuffer() { return std::string(host::base64::encodedSize(kPiece), '\0'); }

// Writes the Base64 text of `bytes` piece by piece through `text` (room for one piece); false once the
// reader is gone.
bool writeBase64(std::span<const std::uint8_t> bytes, std::string& text, const host::StreamedText::Write& write) {
  // Only the last piece may be shorter, so padding can appear only at the very end. 2,000,000
  // bytes go out as 786,432, 786,432 and 427,136. With no bytes, nothing is written and the result
  // is true.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t size = host::base64::encode(bytes.data() + at, std::min(kPiece, bytes.size() - at), text.data());
    // The view points into the shared buffer, which the next piece overwrites, so it is valid only
    // during this call.
    if (!write(std::string_view(text.data(), size))) return false;
  }
  return true;
}

}  // namespace

// Goes up to the next multiple of three, so that each full chunk encodes without padding and the
// texts can be joined. A size that already is a multiple moves up as well: 1000 and 999 both give
// 1002, and 0 gives 3.
std::int64_t FilesystemOperationExecutor::adjustedChunkSize(std::int64_t chunkSize) {
  constexpr std::int64_t kLargestMultipleOfThree =
      std::numeric_limits<std::int64_t>::max() - std::numeric_limits<std::int64_t>::max() % 3;
  const std::int64_t roundedDown = chunkSize - chunkSize % 3;
  // Adding three to the largest multiple would overflow the signed type, so that value is returned
  // unchanged.
  return roundedDown > kLargestMultipleOfThree - 3 ? kLargestMultipleOfThree : roundedDown + 3;
}

// The size is passed as a double, which is exact up to 2^53, and the two timestamps are rounded to
// whole numbers.
JsonObject FilesystemOperationExecutor::toJSResult(const filelib::KELFILEItemAttributeModel& attributes,
                                                   const URL& url) {
  return JsonObject{
      {"name", url.lastPathComponent()},
      {"type", attributes.type == filelib::KELFILEItemType::directory ? "directory" : "file"},
      {"size", static_cast<double>(attributes.size)},
      {"ctime", std::round(attributes.creationDateTimestamp)},
      {"mtime", std::round(attributes.modificationDateTimestamp)},
      {"uri", url.absoluteString()},
  };
}

// The two special reads are sorted out first because they resolve the call themselves. What is
// left, text reads of a whole file included, goes through `run`.
void FilesystemOperationExecutor::execute(const FilesystemOperation& operation, const PluginCall& call) {
  if (const auto* chunked = std::get_if<operation::ReadFileInChunks>(&operation)) {
    readFileInChunks(*chunked, call);
    return;
  }
  if (const auto* read = std::get_if<operation::ReadFile>(&operation); read && read->encoding.isByteBuffer()) {
    streamFile(*read, call);
    return;
  }
  // Stays empty for operations that have nothing to report, which then resolve without data.
  std::optional<JsonObject> result;
  try {
    result = run(operation);
  } catch (...) {
    // Only the operation itself is inside the try block, so an exception thrown while resolving is
    // not turned into a second answer.
    reject(call, mapError(operation, std::current_exception()));
    return;
  }
  call.setKeepAlive(false);
  if (result) {
    call.resolve(std::move(*result));
  } else {
    call.resolve();
  }
}

// Lets the service's exceptions pass to the caller, which maps them.
std::optional<JsonObject> FilesystemOperationExecutor::run(const FilesystemOperation& operation) const {
  const auto& service = *service_;
  return std::visit(
      Overloaded{
          [&](const operation::ReadFile& o) -> std::optional<JsonObject> {
            return dataResult(contentText(service.readEntireFile(o.url, o.encoding, o.offset, o.length)));
          },
          [&](const operation::ReadFileInChunks&) -> std::optional<JsonObject> { return std::nullopt; },
          [&](const operation::Readdir& o) -> std::optional<JsonObject> {
            JsonArray files;
            // The attributes are fetched entry by entry, and an exception for one of them ends the
            // whole listing instead of leaving that entry out.
            for (const auto& entry : service.listDirectory(o.url)) {
              files.emplace_back(toJSResult(service.getItemAttributes(entry), entry));
            }
            return JsonObject{{"files", std::move(files)}};
          },
          [&](const operation::Stat& o) -> std::optional<JsonObject> {
            return toJSResult(service.getItemAttributes(o.url), o.url);
          },
          [&](const operation::GetUri& o) -> std::optional<JsonObject> { return uriResult(o.url); },
          [&](const operation::Write& o) -> std::optional<JsonObject> {
            service.saveFile(o.url, o.encodingMapper, o.recursive);
            return uriResult(o.url);
          },
          [&](const operation::Append& o) -> std::optional<JsonObject> {
            service.appendData(o.encodingMapper, o.url, o.recursive);
            return std::nullopt;
          },
          [&](const operation::Mkdir& o) -> std::optional<JsonObject> {
            service.createDirectory(o.url, o.recursive);
            return std::nullopt;
          },
          [&](const operation::Rmdir& o) -> std::optional<JsonObject> {
            service.removeDirectory(o.url, o.recursive);
            return std::nullopt;
          },
          [&](const operation::Delete& o) -> std::optional<JsonObject> {
            service.deleteFile(o.url);
            return std::nullopt;
          },
          [&](const operation::Rename& o) -> std::optional<JsonObject> {
            service.renameItem(o.source, o.destination);
            return std::nullopt;
          },
          [&](const operation::Copy& o) -> std::optional<JsonObject> {
            service.copyItem(o.source, o.destination);
            // A copy reports where the new item is, whereas a rename answers without data.
            return uriResult(o.destination);
          },
      },
      operation);
}

// A failure to set up the publisher rejects at once, while one during reading arrives through the
// completion. Either way the call is answered through the same mapping.
void FilesystemOperationExecutor::readFileInChunks(const operation::ReadFileInChunks& read, const PluginCall& call) {
  const FilesystemOperation operation = read;
  // Text chunks keep the requested size, as they are not encoded as Base64.
  const std::int64_t chunkSize = read.encoding.isByteBuffer() ? adjustedChunkSize(read.chunkSize) : read.chunkSize;
  std::shared_ptr<filelib::KELFILEChunkPublisher> publisher;
  try {
    publisher = service_->readFileInChunks(read.url, read.encoding, chunkSize, read.offset, read.length);
  } catch (...) {
    reject(call, mapError(operation, std::current_exception()));
    return;
  }
  // Requires the executor to be owned by a shared_ptr, otherwise this throws. The callbacks then
  // hold it for as long as they exist.
  auto self = shared_from_this();
  // Every chunk and the completion arrive inside this subscribe, before execute returns.
  cancellables_.push_back(combine::sink<KELFILEEncodingValueMapper>(
      *publisher,
      [self, call, operation](combine::Completion completion) {
        if (completion.isFinished()) {
          // Has to precede the resolve, so that this answer closes the call. Its empty text
          // follows the last chunk and tells the web application that the content is complete.
          call.setKeepAlive(false);
          call.resolve(JsonObject{{"data", ""}});
        } else {
          reject(call, mapError(operation, completion.error));
        }
      },
      [self, call, text = std::make_shared<std::string>()](KELFILEEncodingValueMapper chunk) {
        // Keeps the call open beyond this answer, since more chunks or the completion will follow.
        call.setKeepAlive(true);
        if (!chunk.isByteBuffer()) {
          call.resolve(dataResult(chunk.text()));
          return;
        }
        // Encoded from the reader's buffer through one text buffer per call, straight to the transport.
        if (text->empty()) *text = textBuffer();
        // The producer takes over the chunk and shares the text buffer, so both live as long as it
        // does. The buffer is allocated at the first chunk of bytes and reused for the later ones.
        auto produce = [chunk = std::move(chunk), text](const host::StreamedText::Write& write) {
          writeBase64(chunk.bytes(), *text, write);
          // A reader that has gone away is not an error, so the outcome of the writing is dropped
          // and no rejection is given.
          return std::optional<host::CallRejection>();
        };
        call.resolve(host::StreamedText{"data", std::move(produce), true});
      }));
}

namespace {

// A file's content read piece by piece through one buffer and encoded through one more.
struct ContentStream {
  std::unique_ptr<platform::foundation::FileHandle> file;
  // Has no initial value and must be set before the first `readNext`.
  std::uint64_t left;  // bytes still wanted
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kPiece);
  std::string text = textBuffer();
  // How many bytes at the front of `bytes` belong to the current piece; what lies behind them may
  // be left from an earlier read.
  std::size_t filled = 0;

  void readNext() {
    // Capped by what is still wanted, so a read with a length does not run past it. For 1,000,000
    // bytes the first piece takes 786,432 and the second the remaining 213,568.
    filled = file->readInto(bytes.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, left)));
    left -= filled;
  }
  // A short piece is taken as the end of the file, so `readInto` must fill the buffer whenever
  // enough bytes remain. A file that ends exactly on a piece boundary, read without a length,
  // costs one more read of zero bytes, for which nothing is written.
  bool atEnd() const { return filled < kPiece || left == 0; }
};

}  // namespace

// The file is opened and its first piece read before anything is written, so a file that cannot be
// read is a plain rejection; a read that fails later ends the streamed answer as a rejection.
void FilesystemOperationExecutor::streamFile(const operation::ReadFile& read, const PluginCall& call) {
  const FilesystemOperation operation = read;
  // Shared because the producer below keeps using the file and buffers, and may be copied as part
  // of a std::function.
  auto stream = std::make_shared<ContentStream>();
  try {
    stream->file = service_->openForReading(read.url, read.offset);
    // Without a positive length the count is the largest possible number, which leaves a short
    // piece as the sign that the file has ended.
    stream->left = read.length > 0 ? static_cast<std::uint64_t>(read.length) : std::numeric_limits<std::uint64_t>::max();
    stream->readNext();
  } catch (...) {
    reject(call, mapError(operation, std::current_exception()));
    return;
  }
  call.setKeepAlive(false);
  call.resolve(host::StreamedText{
      "data", [stream, operation](const host::StreamedText::Write& write) -> std::optional<host::CallRejection> {
        try {
          for (;;) {
            // The piece in the buffer is written before the end is tested, so the one read before
            // the answer began and the last, short one both go out. A departed reader ends the
            // loop in the same way as the end of the file.
            if (!writeBase64({stream->bytes.data(), stream->filled}, stream->text, write) || stream->atEnd()) {
              return std::nullopt;
            }
            stream->readNext();
          }
        } catch (...) {
          const FilesystemError error = mapError(operation, std::current_exception());
          // The answer has already begun, so the failure is returned to the transport instead of
          // being passed to `reject`.
          return host::CallRejection{error.message(), error.codeText()};
        }
      }});
}

// The exception must not be null, since it is thrown again here to find its type; only getUri
// returns before that.
FilesystemError FilesystemOperationExecutor::mapError(const FilesystemOperation& operation, std::exception_ptr error) {
  const auto [method, path] = methodAndPath(operation);
  // For getUri the cause does not matter: each failure is reported as an invalid path.
  if (std::holds_alternative<operation::GetUri>(operation)) return FilesystemError::invalidPath(path);
  try {
    std::rethrow_exception(error);
  } catch (const KELFILEDirectoryManagerError& directoryError) {
    if (directoryError.kind() == KELFILEDirectoryManagerError::Case::alreadyExists) {
      return FilesystemError::directoryAlreadyExists(path);
    }
    // Every directory error other than alreadyExists is reported as a directory that still has
    // contents.
    return FilesystemError::cannotDeleteChildren();
  } catch (const KELFILEFileManagerError& fileError) {
    // Other kinds of file error match neither test, leave the handler and get the general message
    // below.
    if (fileError.kind() == KELFILEFileManagerError::Case::fileNotFound) return FilesystemError::fileNotFound(method, path);
    if (fileError.kind() == KELFILEFileManagerError::Case::missingParentFolder) {
      return FilesystemError::parentDirectoryMissing();
    }
  } catch (...) {
  }
  // Needs the original exception once more to take its text, which `localizedDescription` does by
  // throwing it again.
  return FilesystemError::operationFailed(method, localizedDescription(error));
}

}  // namespace tideway::filesystem
