// The executor's pure parts: the Base64 chunk size, the item object and the mapping of thrown errors.
#include <gtest/gtest.h>

#include <limits>

#include "filesystem/FilesystemOperationExecutor.hpp"
#include "filesystem/filelib/KELFILEError.hpp"
#include "json/JsonText.hpp"
#include "platform/foundation/Error.hpp"

namespace tideway::filesystem {
namespace {

using filelib::KELFILEChunkPublisherError;
using filelib::KELFILEDirectoryManagerError;
using filelib::KELFILEFileManagerError;
using filelib::KELFILEStringEncoding;
using platform::foundation::URL;
using Executor = FilesystemOperationExecutor;

// The result is the size cut to a multiple of three, plus three, so an exact multiple still moves
// up: 1024 becomes 1023 + 3 = 1026, and 6 becomes 9. The cut goes towards zero, which takes -1 to
// 0 + 3 = 3 and -4 to -3 + 3 = 0.
TEST(OperationExecutor, ByteChunkSizesBecomeTheNextMultipleOfThree) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {1024, 1026}, {1, 3}, {2, 3}, {0, 3}, {6, 9}, {4, 6}, {-1, 3}, {-4, 0},
      {kMax, kMax - 1}, {kMax - 1, kMax - 1}, {kMax - 4, kMax - 1}, {kMax - 5, kMax - 4}, {kMin, kMin + 5},
  };
  // kMax - 1 is the largest multiple of three that fits. From there on, adding three would
  // overflow, so kMax - 1 and kMax both give kMax - 1, while kMax - 4 still reaches it by the
  // ordinary sum.
  for (const auto& [chunkSize, adjusted] : cases) EXPECT_EQ(Executor::adjustedChunkSize(chunkSize), adjusted) << chunkSize;
}

TEST(OperationExecutor, ItemObjectsRoundTimestampsHalvesAwayFromZero) {
  filelib::KELFILEItemAttributeModel attributes;
  attributes.creationDateTimestamp = 1500.5;
  attributes.modificationDateTimestamp = 2499.4999;
  attributes.size = 12;
  attributes.type = filelib::KELFILEItemType::directory;
  // The name is the last part of the URL without its trailing slash, "d", while "uri" keeps the
  // slash.
  const auto item = Executor::toJSResult(attributes, *URL::fromString("file:///c/Documents/d/"));
  EXPECT_EQ(json::toJsonText(item),
            R"({"name":"d","type":"directory","size":12,"ctime":1501,"mtime":2499,"uri":"file:///c/Documents/d/"})");
  // Tells the rounding apart from adding a half and cutting down: that would turn -0.5 into 0, but
  // away from zero it is -1.
  attributes.creationDateTimestamp = -0.5;
  EXPECT_EQ(Executor::toJSResult(attributes, *URL::fromString("file:///x")).getDouble("ctime"), -1);
}

TEST(OperationExecutor, ThrownErrorsMapToTheCallsCodes) {
  // One URL in directory form and one in file form, so that a message shows which of an
  // operation's two URLs was used. Rename{other, url} must report the source, "y.txt".
  const URL url = *URL::fromString("file:///c/Documents/x/");
  const URL other = *URL::fromString("file:///c/Documents/y.txt");
  struct Case {
    FilesystemOperation operation;
    std::exception_ptr thrown;
    std::string message;
  };
  // Taking the error by its own type keeps that type inside the exception_ptr, where the mapping
  // has to recognise it.
  const auto make = [](auto error) { return std::make_exception_ptr(error); };
  // An error without a special message is wrapped with the method's name and its description, as
  // with "Exists.". GetUri is the exception: whatever was thrown, it reports an invalid path, and
  // the text "any" is dropped. A notEmpty error reads the same for Delete as for Rmdir.
  const std::vector<Case> cases = {
      {operation::Mkdir{url, false}, make(KELFILEDirectoryManagerError::alreadyExists()),
       "Directory at 'file:///c/Documents/x/' already exists, cannot be overwritten."},
      {operation::Rmdir{url, false}, make(KELFILEDirectoryManagerError::notEmpty()),
       "Cannot delete directory with children; received recursive=false but directory has contents."},
      {operation::Stat{url}, make(KELFILEFileManagerError::fileNotFound("/c/Documents/x")),
       "'stat' failed because file at 'file:///c/Documents/x/' does not exist."},
      {operation::Rename{other, url}, make(KELFILEFileManagerError::fileNotFound("/c/Documents/y.txt")),
       "'rename' failed because file at 'file:///c/Documents/y.txt' does not exist."},
      {operation::Write{url, filelib::KELFILEEncodingValueMapper::byteBuffer({}), false},
       make(KELFILEFileManagerError::missingParentFolder()),
       "Missing parent directory - possibly recursive=false was passed or parent directory creation failed."},
      {operation::Append{url, filelib::KELFILEEncodingValueMapper::byteBuffer({}), false},
       make(KELFILEFileManagerError::cantDecodeData(KELFILEStringEncoding::ascii)),
       "'appendFile' failed with: Can't decode data using encoding .ascii."},
      {operation::ReadFileInChunks{url, filelib::KELFILEEncoding::byteBuffer(), 3, 0, -1},
       make(KELFILEChunkPublisherError::cantEncodeData(KELFILEStringEncoding::utf8)),
       "'readFileInChunks' failed with: Can't encode data using encoding .utf8."},
      {operation::Copy{other, url}, make(platform::foundation::Error("NSCocoaErrorDomain", 516, "Exists.")),
       "'copy' failed with: Exists."},
      {operation::Delete{url}, make(KELFILEDirectoryManagerError::notEmpty()),
       "Cannot delete directory with children; received recursive=false but directory has contents."},
      {operation::GetUri{url}, make(std::runtime_error("any")), "Invalid 'file:///c/Documents/x/' path."},
  };
  // Comparing messages is enough to show which error was chosen; the code that belongs to each is
  // checked in FilesystemErrorTest.
  for (const auto& c : cases) EXPECT_EQ(Executor::mapError(c.operation, c.thrown).message(), c.message);
}

}  // namespace
}  // namespace tideway::filesystem
