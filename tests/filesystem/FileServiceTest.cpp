// The file service on a real container: path resolution and every file operation, with the library's
// error values.
#include <filesystem>

#include "SandboxFixture.hpp"
#include "filesystem/filelib/KELFILEError.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileManager.hpp"

namespace tideway::filesystem {
namespace {

namespace fs = std::filesystem;
using filelib::KELFILEDirectoryManagerError;
using filelib::KELFILEDirectoryType;
using filelib::KELFILEEncoding;
using filelib::KELFILEEncodingValueMapper;
using filelib::KELFILEFileManagerError;
using filelib::KELFILEItemAttributeModel;
using filelib::KELFILEItemType;
using filelib::KELFILESearchPath;
using filelib::KELFILEStringEncoding;
using platform::foundation::Data;

// Exercises the file service on a container on disk, from turning a path and a search path into a
// URL to reading, writing, removing, listing, describing, renaming and copying. The resolution
// tests call getFileURL, while the tests of the operations take ready URLs from the fixture, so
// they don't depend on resolution. Expected failures are caught by type through thrownBy, which
// keeps the library's own error values apart from platform errors. Slash collapsing and the
// attribute model are tested without a container.
const KELFILEEncoding kUTF8 = KELFILEEncoding::string(KELFILEStringEncoding::utf8);
KELFILESearchPath in(KELFILEDirectoryType type) { return KELFILESearchPath::directory(type); }
// Takes the bytes one for one without checking them as text, so "\xff" can be expected back from a
// read.
Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

using FileServiceTest = SandboxTest;

TEST(SlashRuns, CollapseExceptRightAfterAColon) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///a//b///c", "file://a/b/c"},  // the scheme's third slash goes too; the caller restores it
      {"https://h//a", "https://h/a"},
      {"file:////a", "file://a"},
      {"a//", "a/"},
      {"//a", "/a"},
      {"x:/a", "x:/a"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(filelib::collapseSlashRuns(text), expected) << text;
}

TEST_F(FileServiceTest, ResolvesPathsInDirectoriesAndRawPaths) {
  // The result depends on the disk: "file" and "sub" have no extension, and only what exists there
  // decides whether the URL ends in a slash.
  put("Documents/file", "x");
  fs::create_directories(pathOf("Documents/sub"));
  struct Case {
    KELFILESearchPath searchPath;
    std::string path;
    std::string expected;
  };
  // A leading slash doesn't escape the directory: "/abs.txt" lands inside Documents. In the last
  // case the doubled slash before a.txt collapses, yet the URL keeps the three slashes of its
  // scheme.
  const std::vector<Case> cases = {
      {in(KELFILEDirectoryType::document), "notes", textOf("Documents/notes/")},  // missing, no extension
      {in(KELFILEDirectoryType::document), "notes.txt", textOf("Documents/notes.txt")},
      {in(KELFILEDirectoryType::document), "file", textOf("Documents/file")},  // an existing regular file
      {in(KELFILEDirectoryType::document), "sub", textOf("Documents/sub/")},
      {in(KELFILEDirectoryType::document), "a/b.txt", textOf("Documents/a/b.txt")},
      {in(KELFILEDirectoryType::document), "/abs.txt", textOf("Documents/abs.txt")},
      {in(KELFILEDirectoryType::document), "", textOf("Documents/")},
      {in(KELFILEDirectoryType::document), "my file.txt", textOf("Documents/my%20file.txt")},
      {in(KELFILEDirectoryType::cache), "a//b///c.txt", textOf("Library/Caches/a/b/c.txt")},
      {in(KELFILEDirectoryType::library), "x.json", textOf("Library/x.json")},
      {in(KELFILEDirectoryType::notSyncedLibrary), "x.json", textOf("Library/NoCloud/x.json")},
      {in(KELFILEDirectoryType::temporary), "t.bin", textOf("tmp/t.bin")},
      {KELFILESearchPath::raw(), pathOf("Documents/a.txt"), textOf("Documents/a.txt")},
      {KELFILESearchPath::raw(), "file://" + pathOf("Documents") + "//a.txt", textOf("Documents/a.txt")},
  };
  for (const auto& c : cases) {
    // Compares the URL's text rather than its path, so the closing slash and the %20 for a space
    // are checked too.
    EXPECT_EQ(service_->getFileURL(c.path, c.searchPath).absoluteString(), c.expected) << c.path;
  }
}

TEST_F(FileServiceTest, RefusesPathsThatLeaveTheirDirectory) {
  fs::create_directories(pathOf("Documents2"));
  // Library is inside the container but outside Documents, so this link shows that the limit is
  // the named directory, not the whole container.
  fs::create_directory_symlink(pathOf("Library"), pathOf("Documents/link"));
  // The second value is the path the error must carry, with ".." worked out and links followed:
  // "a/../../x.txt" climbs out of a, then out of Documents, and ends at x.txt beside it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../x", pathOf("x")},
      {"a/../../x.txt", pathOf("x.txt")},
      {"../Documents2/x.txt", pathOf("Documents2/x.txt")},  // a sibling that merely shares the name's start
      {"link/x.txt", pathOf("Library/x.txt")},              // a link inside that points outside
  };
  for (const auto& [path, resolved] : cases) {
    const auto error = thrownBy<KELFILEFileManagerError>(
        [&] { service_->getFileURL(path, in(KELFILEDirectoryType::document)); });
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(*error, KELFILEFileManagerError::pathEscapesDirectory(resolved, pathOf("Documents"))) << path;
    EXPECT_EQ(error->errorDescription(),
              "Resolved path '" + resolved + "' is outside of directory '" + pathOf("Documents") + "'.");
  }
  // Climbing is allowed while the result stays inside, even through a folder that doesn't exist.
  // The URL keeps the ".." as written; only the check uses the resolved form.
  EXPECT_EQ(service_->getFileURL("a/../b.txt", in(KELFILEDirectoryType::document)).absoluteString(),
            textOf("Documents/a/../b.txt"));
}

TEST_F(FileServiceTest, ResolutionFailures) {
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->getFileURL("", KELFILESearchPath::raw()); }),
            KELFILEFileManagerError::cantCreateURL(""));
  // Raw paths outside the file scope: another scheme, a path relative to the working folder, anywhere else.
  for (const std::string path : {"https://example.org//a//b.txt", "rel.txt", "/etc/passwd"}) {
    // The error holds the path exactly as passed in, so the doubled slashes of the https address
    // must still be there.
    EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->getFileURL(path, KELFILESearchPath::raw()); }),
              KELFILEFileManagerError::pathOutsideScope(path));
  }
  // Comes last because the checks above run with the fixture's container. The error then names the
  // requested path, not the folder that couldn't be found.
  platform::foundation::setContainerPath("");
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->getFileURL("a.txt", in(KELFILEDirectoryType::cache)); }),
            KELFILEFileManagerError::directoryNotFound("a.txt"));
}

TEST_F(FileServiceTest, ReadsWholeFilesAndRanges) {
  put("Documents/ten.txt", "0123456789");
  const URL url = urlOf("Documents/ten.txt");
  struct Case {
    std::int64_t offset, length;
    std::string text;
  };
  // A length of zero or less reads to the end, and a negative offset counts as the start. An
  // offset past the end gives empty text instead of an error, and a length that is too long is
  // cut: from 8, a length of 100 yields "89". Offset 2 with length 3 takes positions 2 to 4,
  // "234".
  const std::vector<Case> cases = {
      {0, 0, "0123456789"}, {0, -1, "0123456789"}, {-5, -1, "0123456789"}, {3, 0, "3456789"},
      {100, 0, ""},         {0, 4, "0123"},        {2, 3, "234"},          {8, 100, "89"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_->readEntireFile(url, kUTF8, c.offset, c.length),
              KELFILEEncodingValueMapper::string(KELFILEStringEncoding::utf8, c.text))
        << c.offset << "," << c.length;
  }
  // Ranges apply to raw bytes in the same way as to text.
  EXPECT_EQ(service_->readEntireFile(url, KELFILEEncoding::byteBuffer(), 8, 0),
            KELFILEEncodingValueMapper::byteBuffer(bytesOf("89")));
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->readEntireFile(urlOf("Documents/none.txt"), kUTF8); }),
            KELFILEFileManagerError::fileNotFound(pathOf("Documents/none.txt")));
}

TEST_F(FileServiceTest, UndecodableTextFailsAsPlatformErrorWholeAndAsLibraryErrorInARange) {
  // The byte 0xff can't occur in UTF-8, so the text is broken at its third byte.
  put("Documents/bad.txt", "ok\xff");
  const URL url = urlOf("Documents/bad.txt");
  EXPECT_TRUE(thrownBy<platform::foundation::Error>([&] { service_->readEntireFile(url, kUTF8); }));
  // The range starts at "k" and still takes in the broken byte. Callers that read ranges therefore
  // have to expect another error type than those that read whole files.
  const auto ranged = thrownBy<KELFILEFileManagerError>([&] { service_->readEntireFile(url, kUTF8, 1, 5); });
  EXPECT_EQ(ranged, KELFILEFileManagerError::cantDecodeData(KELFILEStringEncoding::utf8));
  EXPECT_EQ(ranged->errorDescription(), "Can't decode data using encoding .utf8.");
  // Nothing is decoded for a byte buffer, so the same file reads without error.
  EXPECT_EQ(service_->readEntireFile(url, KELFILEEncoding::byteBuffer()),
            KELFILEEncodingValueMapper::byteBuffer(bytesOf("ok\xff")));
}

TEST_F(FileServiceTest, SavesAndAppends) {
  const auto text = [](std::string value, KELFILEStringEncoding encoding = KELFILEStringEncoding::utf8) {
    return KELFILEEncodingValueMapper::string(encoding, std::move(value));
  };
  const URL nested = urlOf("Documents/new/deeper/a.txt");
  // Both refusals must come before the first successful save, which creates the missing folders
  // and would leave nothing to refuse.
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->saveFile(nested, text("x"), false); }),
            KELFILEFileManagerError::missingParentFolder());
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->appendData(text("x"), nested, false); }),
            KELFILEFileManagerError::missingParentFolder());
  service_->saveFile(nested, text("first"), true);
  // No parent creation is needed any more, since the save before it made the folders.
  service_->saveFile(nested, text("second"), false);  // replaces
  service_->appendData(text(" and more"), nested, false);
  service_->appendData(KELFILEEncodingValueMapper::byteBuffer(bytesOf("!")), nested, false);
  // "first" is gone because saving replaces, while both appends, one of text and one of bytes,
  // were added to "second".
  EXPECT_EQ(contentOf("Documents/new/deeper/a.txt"), "second and more!");

  // The letter é has no ASCII form, so encoding fails. Saving reports this as a platform error,
  // appending to an existing file as a library error.
  EXPECT_TRUE(thrownBy<platform::foundation::Error>(
      [&] { service_->saveFile(urlOf("Documents/b.txt"), text("\xc3\xa9", KELFILEStringEncoding::ascii), false); }));
  // The failed save must not leave an empty file behind.
  EXPECT_FALSE(exists("Documents/b.txt"));
  const auto append = thrownBy<KELFILEFileManagerError>(
      [&] { service_->appendData(text("\xc3\xa9", KELFILEStringEncoding::ascii), nested, false); });
  EXPECT_EQ(append->errorDescription(), "Can't decode data using encoding .ascii.");

  const URL utf16 = urlOf("Documents/u.txt");
  service_->appendData(text("a", KELFILEStringEncoding::utf16), utf16, false);  // missing: saved with its mark
  service_->appendData(text("b", KELFILEStringEncoding::utf16), utf16, false);
  // Six bytes: the mark ff fe once, then two for each letter, so the second append adds no mark of
  // its own. The length is given because the text contains zero bytes, and the literal is split so
  // that the "a" isn't read as another hex digit of \xfe.
  EXPECT_EQ(contentOf("Documents/u.txt"), std::string("\xff\xfe" "a\0b\0", 6));
  // Reading takes the mark off again, so the text is "ab" and nothing more.
  EXPECT_EQ(service_->readEntireFile(utf16, KELFILEEncoding::string(KELFILEStringEncoding::utf16)), text("ab", KELFILEStringEncoding::utf16));
}

TEST_F(FileServiceTest, DeletesFilesAndDirectories) {
  put("Documents/d/inner.txt", "x");
  put("Documents/f.txt", "x");
  service_->deleteFile(urlOf("Documents/f.txt"));
  service_->deleteFile(urlOf("Documents/d"));  // a directory goes with its contents
  EXPECT_FALSE(exists("Documents/f.txt"));
  EXPECT_FALSE(exists("Documents/d"));
  // A second delete is an error, not a silent success, so callers that don't know whether the file
  // exists must handle it.
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->deleteFile(urlOf("Documents/f.txt")); }),
            KELFILEFileManagerError::fileNotFound(pathOf("Documents/f.txt")));
}

TEST_F(FileServiceTest, CreatesAndRemovesDirectories) {
  put("Documents/file", "x");
  put("Documents/hidden/.keep", "");
  // A regular file in the way counts as already existing, just like a directory.
  EXPECT_EQ(thrownBy<KELFILEDirectoryManagerError>([&] { service_->createDirectory(urlOf("Documents/file"), false); }),
            KELFILEDirectoryManagerError::alreadyExists());
  // Asking for missing parents doesn't make an existing directory acceptable, unlike the standard
  // library's create_directories.
  EXPECT_EQ(thrownBy<KELFILEDirectoryManagerError>([&] { service_->createDirectory(urlOf("Documents/hidden"), true); }),
            KELFILEDirectoryManagerError::alreadyExists());
  // Must run before the call that creates a/b together with its parent.
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->createDirectory(urlOf("Documents/a/b"), false); }),
            KELFILEFileManagerError::missingParentFolder());
  service_->createDirectory(urlOf("Documents/a/b"), true);
  service_->createDirectory(urlOf("Documents/empty"), false);
  EXPECT_TRUE(fs::is_directory(pathOf("Documents/a/b")));

  const auto notEmpty =
      thrownBy<KELFILEDirectoryManagerError>([&] { service_->removeDirectory(urlOf("Documents/hidden"), false); });
  // A single hidden file is enough to make the directory count as not empty.
  EXPECT_EQ(notEmpty, KELFILEDirectoryManagerError::notEmpty());
  EXPECT_EQ(notEmpty->errorDescription(), "Directory is not empty.");
  // A regular file isn't a directory to remove; this surfaces as a platform error, not as one of
  // the library's values.
  EXPECT_TRUE(thrownBy<platform::foundation::Error>([&] { service_->removeDirectory(urlOf("Documents/file"), false); }));
  service_->removeDirectory(urlOf("Documents/empty"), false);
  service_->removeDirectory(urlOf("Documents/hidden"), true);
  EXPECT_FALSE(exists("Documents/empty"));
  EXPECT_FALSE(exists("Documents/hidden"));
  // Removing with contents still insists that the directory exists.
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->removeDirectory(urlOf("Documents/none"), true); }),
            KELFILEFileManagerError::fileNotFound(pathOf("Documents/none")));
}

TEST_F(FileServiceTest, ListsDirectoriesAndDescribesItems) {
  put("Documents/b.txt", "12345");
  put("Documents/.hidden", "");
  fs::create_directories(pathOf("Documents/a"));
  std::vector<std::string> entries;
  for (const auto& url : service_->listDirectory(urlOf("Documents"))) entries.push_back(url.absoluteString());
  // Hidden entries are listed, the order is by name, and a directory's URL ends in a slash.
  EXPECT_EQ(entries, (std::vector<std::string>{textOf("Documents/.hidden"), textOf("Documents/a/"), textOf("Documents/b.txt")}));
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->listDirectory(urlOf("Documents/none")); }),
            KELFILEFileManagerError::fileNotFound(pathOf("Documents/none")));

  const auto file = service_->getItemAttributes(urlOf("Documents/b.txt"));
  EXPECT_EQ(file.type, KELFILEItemType::file);
  EXPECT_EQ(file.size, 5u);
  const double nowMs = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Timestamps are milliseconds since the epoch. The file was written moments ago, so one minute
  // of tolerance absorbs a slow machine but would expose a value in seconds.
  EXPECT_NEAR(file.modificationDateTimestamp, nowMs, 60'000);
  EXPECT_EQ(service_->getItemAttributes(urlOf("Documents/a")).type, KELFILEItemType::directory);
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->getItemAttributes(urlOf("Documents/none")); }),
            KELFILEFileManagerError::fileNotFound(pathOf("Documents/none")));
}

TEST(ItemAttributes, FromThePlatformDictionary) {
  using platform::foundation::Date;
  using platform::foundation::Dictionary;
  // The platform's dates count in seconds and the model's in milliseconds: 1.5 becomes 1500, and
  // the quarter second of the other date becomes 250.
  const auto full = KELFILEItemAttributeModel::create(Dictionary{
      {"NSFileType", "NSFileTypeDirectory"},
      {"NSFileSize", std::int64_t{42}},
      {"NSFileCreationDate", Date(1.5)},
      {"NSFileModificationDate", Date(1700000000.25)},
  });
  EXPECT_EQ(full.type, KELFILEItemType::directory);
  EXPECT_EQ(full.size, 42u);
  EXPECT_DOUBLE_EQ(full.creationDateTimestamp, 1500);
  EXPECT_DOUBLE_EQ(full.modificationDateTimestamp, 1700000000250);
  // Whatever isn't a directory is expected as a file, here a symbolic link. A size given as text
  // isn't converted and ends as 0, as do missing dates.
  const auto sparse = KELFILEItemAttributeModel::create(Dictionary{{"NSFileType", "NSFileTypeSymbolicLink"}, {"NSFileSize", "42"}});
  EXPECT_EQ(sparse.type, KELFILEItemType::file);
  EXPECT_EQ(sparse.size, 0u);
  EXPECT_EQ(sparse.creationDateTimestamp, 0);
  EXPECT_EQ(sparse.modificationDateTimestamp, 0);
}

TEST_F(FileServiceTest, RenamesAndCopies) {
  put("Documents/a.txt", "A");
  put("Documents/b.txt", "B");
  fs::create_directories(pathOf("Documents/dir"));
  service_->renameItem(urlOf("Documents/a.txt"), urlOf("Documents/a.txt"));  // the same URL: untouched
  EXPECT_EQ(contentOf("Documents/a.txt"), "A");
  service_->copyItem(urlOf("Documents/a.txt"), urlOf("Documents/b.txt"));  // replaces a regular file
  EXPECT_EQ(contentOf("Documents/b.txt"), "A");
  EXPECT_EQ(contentOf("Documents/a.txt"), "A");
  // b.txt gets its own content back; after the copy both files held "A", and the rename below
  // would prove nothing.
  put("Documents/b.txt", "B");
  service_->renameItem(urlOf("Documents/b.txt"), urlOf("Documents/a.txt"));
  EXPECT_EQ(contentOf("Documents/a.txt"), "B");
  EXPECT_FALSE(exists("Documents/b.txt"));
  // A directory is never replaced by a file, not even an empty one, and the source must survive
  // the failed attempt.
  EXPECT_TRUE(thrownBy<platform::foundation::Error>(
      [&] { service_->renameItem(urlOf("Documents/a.txt"), urlOf("Documents/dir")); }));
  EXPECT_TRUE(exists("Documents/a.txt"));
  EXPECT_EQ(thrownBy<KELFILEFileManagerError>([&] { service_->copyItem(urlOf("Documents/none"), urlOf("Documents/x")); }),
            KELFILEFileManagerError::fileNotFound(pathOf("Documents/none")));
}

}  // namespace
}  // namespace tideway::filesystem
