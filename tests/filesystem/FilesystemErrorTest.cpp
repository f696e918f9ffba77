// The messages and codes the web application sees for every filesystem failure.
#include <gtest/gtest.h>

#include "filesystem/FilesystemError.hpp"
#include "filesystem/filelib/KELFILEError.hpp"
#include "platform/foundation/Error.hpp"

namespace tideway::filesystem {
namespace {

// Each case pairs an error built by one of FilesystemError's factories with the exact text and
// code it must carry. Factories that take a path or URL are also tried with an empty one, which
// changes the wording but not the code: invalidPath("") reads "Invalid path.", not "Invalid ''
// path.".
TEST(FilesystemError, MessagesAndCodes) {
  struct Case {
    FilesystemError error;
    std::string message;
    std::string code;
  };
  const std::vector<Case> cases = {
      {FilesystemError::invalidInput(KELFileMethod::writeFile), "The 'writeFile' input parameters aren't valid.",
       "TQ-PLUG-FILE-0005"},
      {FilesystemError::invalidPath("a/../../b"), "Invalid 'a/../../b' path.", "TQ-PLUG-FILE-0006"},
      {FilesystemError::invalidPath(""), "Invalid path.", "TQ-PLUG-FILE-0006"},
      {FilesystemError::fileNotFound(KELFileMethod::readFile, "file:///x/y.txt"),
       "'readFile' failed because file at 'file:///x/y.txt' does not exist.", "TQ-PLUG-FILE-0008"},
      {FilesystemError::fileNotFound(KELFileMethod::stat, ""), "'stat' failed because file does not exist.",
       "TQ-PLUG-FILE-0008"},
      {FilesystemError::directoryAlreadyExists("file:///x/d/"),
       "Directory at 'file:///x/d/' already exists, cannot be overwritten.", "TQ-PLUG-FILE-0010"},
      {FilesystemError::directoryAlreadyExists(""), "Directory already exists, cannot be overwritten.",
       "TQ-PLUG-FILE-0010"},
      {FilesystemError::operationFailed(KELFileMethod::appendFile, "Can't decode data using encoding .ascii."),
       "'appendFile' failed with: Can't decode data using encoding .ascii.", "TQ-PLUG-FILE-0013"},
      {FilesystemError::bridgeNotInitialised(), "Tideway bridge isn't initialized.", "TQ-PLUG-FILE-0004"},
      {FilesystemError::parentDirectoryMissing(),
       "Missing parent directory - possibly recursive=false was passed or parent directory creation failed.",
       "TQ-PLUG-FILE-0011"},
      {FilesystemError::cannotDeleteChildren(),
       "Cannot delete directory with children; received recursive=false but directory has contents.",
       "TQ-PLUG-FILE-0012"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // The message is streamed so that a wrong code can be traced to its case; several cases share
    // a code.
    EXPECT_EQ(c.error.codeText(), c.code) << c.message;
    // The prefix "TQ-PLUG-FILE-" takes 13 characters and the zero-padded number 4, which makes 17.
    // FilesystemPluginTest cuts a rejection after 18 characters and counts on this width.
    EXPECT_EQ(c.error.codeText().size(), 17u);
  }
}

// The lookup from text to method is exact: "ReadFile" differs only in case and finds nothing.
// "downloadFile" finds nothing either, although the plugin does answer a call of that name.
TEST(FilesystemError, MethodNames) {
  EXPECT_EQ(fileMethod("readFileInChunks"), KELFileMethod::readFileInChunks);
  EXPECT_EQ(fileMethod("copy"), KELFileMethod::copy);
  EXPECT_EQ(fileMethod("downloadFile"), std::nullopt);
  EXPECT_EQ(fileMethod("ReadFile"), std::nullopt);
  for (auto method : {KELFileMethod::readFile, KELFileMethod::mkdir, KELFileMethod::getUri, KELFileMethod::rename}) {
    EXPECT_EQ(fileMethod(rawValue(method)), method);
  }
}

// The error arrives as an exception_ptr, without a static type, so localizedDescription has to
// tell the kinds apart at run time. An ordinary std::exception contributes its what().
TEST(FilesystemError, DescriptionsOfUnderlyingErrors) {
  using filelib::KELFILEFileManagerError;
  EXPECT_EQ(localizedDescription(std::make_exception_ptr(KELFILEFileManagerError::missingParentFolder())),
            "Parent folder doesn't exist.");
  // Only the third argument reaches the text; the domain "D" and the code 1 don't.
  EXPECT_EQ(localizedDescription(std::make_exception_ptr(platform::foundation::Error("D", 1, "Platform words."))),
            "Platform words.");
  EXPECT_EQ(localizedDescription(std::make_exception_ptr(std::runtime_error("what"))), "what");
}

}  // namespace
}  // namespace tideway::filesystem
