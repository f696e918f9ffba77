// The file manager, file handles and text encodings on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/FileHandle.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/foundation/StringEncoding.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::platform::foundation {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = testing::makeTemporaryDirectory(); }
  void TearDown() override { fs::remove_all(root_); }
  URL at(const std::string& relative, bool directory = false) const {
    return URL::fileURLWithPath(root_ + "/" + relative, directory);
  }
  void put(const std::string& relative, const std::string& content) const {
    std::ofstream(root_ + "/" + relative, std::ios::binary) << content;
  }
  FileManager& files = FileManager::defaultManager();
  std::string root_;
};

TEST(StringEncoding, DecodesStrictly) {
  struct Case {
    Bytes bytes;
    StringEncoding encoding;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {{'h', 'i'}, StringEncoding::ascii, "hi"},
      {{'h', 0xe9}, StringEncoding::ascii, std::nullopt},
      {{0xc3, 0xa9}, StringEncoding::utf8, "\xc3\xa9"},
      {{0xc3}, StringEncoding::utf8, std::nullopt},             // cut short
      {{0xc0, 0x80}, StringEncoding::utf8, std::nullopt},       // overlong
      {{0xed, 0xa0, 0x80}, StringEncoding::utf8, std::nullopt},  // a surrogate
      {{0xff, 0xfe, 'h', 0, 'i', 0}, StringEncoding::utf16, "hi"},  // little-endian mark
      {{0xfe, 0xff, 0, 'h', 0, 'i'}, StringEncoding::utf16, "hi"},  // big-endian mark
      {{0, 'h', 0, 'i'}, StringEncoding::utf16, "hi"},              // no mark: big-endian
      {{0xdc, 0x00, 0, 0x41}, StringEncoding::utf16, std::nullopt},  // a lone low surrogate
      {{0xff, 0xfe, 0x3d, 0xd8, 0x00, 0xde}, StringEncoding::utf16, "\xf0\x9f\x98\x80"},
      {{0xff, 0xfe, 0x3d, 0xd8}, StringEncoding::utf16, std::nullopt},  // high surrogate alone
      {{0xff, 0xfe, 'h'}, StringEncoding::utf16, std::nullopt},         // odd length
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(decodeString(cases[i].bytes, cases[i].encoding), cases[i].text) << "case " << i;
  }
}

TEST(StringEncoding, Encodes) {
  EXPECT_EQ(encodeString("hi", StringEncoding::ascii), (Bytes{'h', 'i'}));
  EXPECT_EQ(encodeString("h\xc3\xa9", StringEncoding::ascii), std::nullopt);
  EXPECT_EQ(encodeString("h\xc3\xa9", StringEncoding::utf8), (Bytes{'h', 0xc3, 0xa9}));
  EXPECT_EQ(encodeString("h\xf0\x9f\x98\x80", StringEncoding::utf16), (Bytes{0xff, 0xfe, 'h', 0, 0x3d, 0xd8, 0x00, 0xde}));
  const auto round = encodeString("é€😀", StringEncoding::utf16);
  EXPECT_EQ(decodeString(*round, StringEncoding::utf16), "é€😀");
}

TEST_F(FileSystemTest, ExistenceDirectoriesAndListing) {
  put("f.txt", "x");
  put(".hidden", "");
  fs::create_directory(root_ + "/sub");
  bool isDirectory = true;
  EXPECT_TRUE(files.fileExists(root_ + "/f.txt", isDirectory));
  EXPECT_FALSE(isDirectory);
  EXPECT_TRUE(files.fileExists(root_ + "/sub", isDirectory));
  EXPECT_TRUE(isDirectory);
  EXPECT_FALSE(files.fileExists(root_ + "/none"));

  EXPECT_THROW(files.createDirectory(at("a/b"), false), Error);
  files.createDirectory(at("a/b"), true);
  files.createDirectory(at("a/b"), true);  // already there: fine with intermediates
  EXPECT_THROW(files.createDirectory(at("a/b"), false), Error);
  EXPECT_THROW(files.createDirectory(at("f.txt"), true), Error);

  std::vector<std::string> names;
  for (const auto& entry : files.contentsOfDirectory(at("", true))) names.push_back(entry.absoluteString());
  const std::string base = at("", true).absoluteString();
  EXPECT_EQ(names, (std::vector<std::string>{base + ".hidden", base + "a/", base + "f.txt", base + "sub/"}));
  EXPECT_THROW(files.contentsOfDirectory(at("f.txt")), Error);

  files.removeItem(at("a"));
  EXPECT_FALSE(files.fileExists(root_ + "/a"));
  EXPECT_THROW(files.removeItem(at("a")), Error);
}

TEST_F(FileSystemTest, MoveAndCopyRefuseAnExistingDestination) {
  put("a.txt", "A");
  put("b.txt", "B");
  EXPECT_THROW(files.moveItem(at("a.txt"), at("b.txt")), Error);
  EXPECT_THROW(files.copyItem(at("a.txt"), at("b.txt")), Error);
  files.copyItem(at("a.txt"), at("c.txt"));
  files.moveItem(at("c.txt"), at("d.txt"));
  EXPECT_EQ(files.stringContentsOf(at("d.txt"), StringEncoding::utf8), "A");
  EXPECT_FALSE(files.fileExists(root_ + "/c.txt"));
  EXPECT_THROW(files.moveItem(at("none"), at("e.txt")), Error);
}

TEST_F(FileSystemTest, AttributesOfFilesDirectoriesAndLinks) {
  put("f.txt", "12345");
  fs::create_directory(root_ + "/d");
  fs::create_symlink(root_ + "/f.txt", root_ + "/link");
  const auto file = files.attributesOfItem(root_ + "/f.txt");
  EXPECT_EQ(*file.at(kFileType).string(), kFileTypeRegular);
  EXPECT_EQ(*file.at(kFileSize).integer(), 5);
  EXPECT_NEAR(file.at(kFileModificationDate).date()->timeIntervalSince1970(),
              static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count()),
              60);
  EXPECT_EQ(*files.attributesOfItem(root_ + "/d").at(kFileType).string(), kFileTypeDirectory);
  EXPECT_EQ(*files.attributesOfItem(root_ + "/link").at(kFileType).string(), kFileTypeSymbolicLink);
  EXPECT_THROW(files.attributesOfItem(root_ + "/none"), Error);
}

TEST_F(FileSystemTest, WholeFilesAndTextEncodings) {
  files.write("h\xc3\xa9", at("t.txt"), StringEncoding::utf16, false);
  EXPECT_EQ(files.contentsOf(at("t.txt")), (Bytes{0xff, 0xfe, 'h', 0, 0xe9, 0}));
  EXPECT_EQ(files.stringContentsOf(at("t.txt"), StringEncoding::utf16), "h\xc3\xa9");
  try {
    files.stringContentsOf(at("t.txt"), StringEncoding::utf8);
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.localizedDescription(), "The file 't.txt' couldn't be opened using text encoding Unicode (UTF-8).");
  }
  EXPECT_THROW(files.write("\xc3\xa9", at("a.txt"), StringEncoding::ascii, true), Error);
  EXPECT_FALSE(files.fileExists(root_ + "/a.txt"));
  files.write(Bytes{1, 2, 3}, at("t.txt"));  // replaces
  EXPECT_EQ(files.contentsOf(at("t.txt")), (Bytes{1, 2, 3}));
  EXPECT_THROW(files.contentsOf(at("none")), Error);
}

TEST_F(FileSystemTest, FileHandleReadsSeeksAndWrites) {
  put("f.bin", "0123456789");
  auto handle = FileHandle::forReadingFrom(at("f.bin"));
  handle->seek(3);
  EXPECT_EQ(handle->read(4), (Bytes{'3', '4', '5', '6'}));
  EXPECT_EQ(handle->read(1'000'000'000'000), (Bytes{'7', '8', '9'}));  // a huge count costs nothing
  EXPECT_EQ(handle->read(4), std::nullopt);
  handle->seek(100);
  EXPECT_EQ(handle->readToEnd(), std::nullopt);
  handle->close();
  EXPECT_THROW(handle->read(1), Error);

  auto writer = FileHandle::forWritingTo(at("f.bin"));
  EXPECT_EQ(writer->seekToEnd(), 10u);
  writer->write(Bytes{'!'});
  writer->close();
  EXPECT_EQ(files.contentsOf(at("f.bin")).size(), 11u);
  EXPECT_THROW(FileHandle::forWritingTo(at("none")), Error);
  EXPECT_THROW(FileHandle::forReadingFrom(at("", true)), Error);
}

TEST_F(FileSystemTest, SandboxDirectoriesComeFromTheContainer) {
  const std::string previous = containerPath();
  setContainerPath(root_);
  EXPECT_EQ(files.urls(SearchPathDirectory::documentDirectory).at(0).absoluteString(), at("Documents", true).absoluteString());
  EXPECT_EQ(files.urls(SearchPathDirectory::cachesDirectory).at(0).path(), root_ + "/Library/Caches");
  EXPECT_EQ(files.temporaryDirectory().path(), root_ + "/tmp");
  setContainerPath("");
  EXPECT_TRUE(files.urls(SearchPathDirectory::libraryDirectory).empty());
  setContainerPath(previous);
}

}  // namespace
}  // namespace tideway::platform::foundation
