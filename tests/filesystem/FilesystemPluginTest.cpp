// The "Filesystem" plugin end to end: calls over the stdio bridge of the real binary, in a fresh
// container, and the answers they get.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/Base64.hpp"
#include "json/JsonText.hpp"
#include "support/BridgeLines.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::filesystem {
namespace {

namespace fs = std::filesystem;
using json::JsonObject;
using json::JsonValue;

// Builds the input lines: call(id, method, options) gives one call to the "Filesystem" plugin, and
// the options may be left out. The id is what ties a line to its answers, so a test picks it
// freely and looks the results up by it.
const testing::CallLines call{"Filesystem"};

// A test seeds the container with put(), sends all its calls in one play(), then checks the
// answers through data(), failure() and result() and the files through contentOf(). Checks run
// only after the binary has exited, so they see the container as the last call left it, not as it
// was between two calls.
class FilesystemPluginTest : public ::testing::Test {
 protected:
  // Expected URLs are made by joining text onto container_, so links in the temporary path are
  // resolved once, here, to give one spelling to compare with.
  void SetUp() override { container_ = fs::canonical(testing::makeTemporaryDirectory("tideway-fsplugin")).string(); }
  void TearDown() override { fs::remove_all(container_); }

  // Plays the lines and keeps every result line by call id, in order.
  void play(const std::vector<std::string>& lines) {
    // One process handles all the lines in one container, so a call can build on the files that an
    // earlier line left behind.
    session_ = testing::runSession(TIDEWAY_BINARY, {"--container", container_, "--virtual-clock"}, lines);
    // A fatal assertion returns from play() only, and the test body goes on. Its lookups then meet
    // missing results, which result() has to survive.
    ASSERT_EQ(session_.exitStatus, 0) << session_.errorText;
    results_.clear();
    for (const auto& message : testing::messagesOfType(session_, "result")) {
      // A call that is kept alive answers more than once, and an id may be used again after its
      // call has ended, so each id holds a list in order of arrival. A result line without an id
      // would break the dereference.
      results_[*message.getString("id")].push_back(message);
    }
  }
  // Looks up one answer. When there is none it records a failure, with the session's error text,
  // and hands out an empty object, so that the test can go on to its other checks. That object is
  // static because the caller gets a reference that must outlive this function.
  const JsonObject& result(const std::string& id, std::size_t index = 0) {
    static const JsonObject none;
    const auto found = results_.find(id);
    // The index counts from 0: with two results kept, index 1 is the last valid one and 2 is
    // reported as missing.
    if (found == results_.end() || found->second.size() <= index) {
      ADD_FAILURE() << "no result " << index << " for call " << id << "\n" << session_.errorText;
      return none;
    }
    return found->second[index];
  }
  // An unknown id counts as 0 and records no failure. The subscript adds an empty list for it,
  // which result() still treats as no result.
  std::size_t resultCount(const std::string& id) { return results_[id].size(); }
  // The resolved data of a call, as JSON text ("" when it was rejected or had none).
  std::string data(const std::string& id, std::size_t index = 0) {
    // find() gives a null pointer when the answer has no "data", which is different from data that
    // holds an empty string.
    const auto* value = result(id, index).find("data");
    return value ? json::toJsonText(*value) : "";
  }
  // A rejection as "code message".
  std::string failure(const std::string& id) {
    const auto& answer = result(id);
    // getBool yields an optional, so an answer without "ok" also takes this branch. The "resolved:
    // " text matches no expected rejection, and it shows in the failed check what the call
    // returned instead.
    if (answer.getBool("ok") != false) return "resolved: " + data(id);
    const auto error = answer.getObject("error");
    // A rejection without a code shows as "-", which is how the downloadFile case reads "- Must
    // provide a URL".
    return error->getString("code").value_or("-") + " " + error->getString("message").value_or("");
  }
  // The relative part is appended as it is, without percent-encoding, and a directory's trailing
  // slash must be written by the caller.
  std::string url(const std::string& relative) const { return "file://" + container_ + "/" + relative; }
  std::string contentOf(const std::string& relative) const {
    // Binary mode keeps the bytes as they are on disk. A file that can't be opened gives "", the
    // same as an empty one, so tests ask fs::exists when absence is the point.
    std::ifstream in(container_ + "/" + relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  void put(const std::string& relative, const std::string& content) const {
    // An ofstream doesn't create folders, so the parents come first.
    fs::create_directories(fs::path(container_ + "/" + relative).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the content is
    // written out before play() starts the binary.
    std::ofstream(container_ + "/" + relative, std::ios::binary) << content;
  }

  std::string container_;
  testing::Session session_;
  std::map<std::string, std::vector<JsonObject>> results_;
};

// The calls share files and depend on their order: 2 to 5 read what 1 wrote, 8 appends to it, and
// 11 reads the result of the append. "recursive" in call 1 is needed because the folder "a"
// doesn't exist yet.
TEST_F(FilesystemPluginTest, WritesAndReadsBackAsTextAndBase64) {
  put("Documents/empty.bin", "");
  play({
      call("1", "writeFile", R"({"path":"a/b.txt","directory":"DOCUMENTS","data":"héllo","encoding":"utf8","recursive":true})"),
      call("2", "readFile", R"({"path":"a/b.txt","directory":"DOCUMENTS","encoding":"utf8"})"),
      call("3", "readFile", R"({"path":"a/b.txt","directory":"DOCUMENTS","encoding":"UTF-8"})"),
      call("4", "readFile", R"({"path":"a/b.txt","directory":"DOCUMENTS"})"),
      call("5", "readFile", R"({"path":"a/b.txt","directory":"DOCUMENTS","encoding":"utf8","offset":1,"length":2})"),
      call("6", "writeFile", R"({"path":"bytes.bin","directory":"CACHE","data":"AAEC/w=="})"),
      call("7", "writeFile", R"({"path":"url.bin","directory":"CACHE","data":"data:application/octet-stream;base64,aGk="})"),
      call("8", "appendFile", R"({"path":"a/b.txt","directory":"DOCUMENTS","data":" world","encoding":"utf8"})"),
      call("9", "readFile", R"({"path":"empty.bin","directory":"DOCUMENTS"})"),
      call("10", "writeFile", R"({"path":"noext","directory":"DOCUMENTS","data":"x","encoding":"utf8"})"),
      call("11", "readFile", R"({"path":"a/b.txt","directory":"DOCUMENTS","encoding":"ascii"})"),
  });
  EXPECT_EQ(data("1"), R"({"uri":")" + url("Documents/a/b.txt") + R"("})");
  EXPECT_EQ(data("2"), R"({"data":"héllo"})");
  EXPECT_EQ(data("3"), R"({"data":"héllo"})");
  // Without an encoding the bytes come back as Base64. "héllo" is six bytes in UTF-8, since é
  // takes two (C3 A9), and so fills exactly eight characters with no padding.
  EXPECT_EQ(data("4"), R"({"data":"aMOpbGxv"})");
  // Offset and length count bytes, not characters: offset 1 with length 2 covers C3 A9, which is
  // the single letter é.
  EXPECT_EQ(data("5"), R"({"data":"é"})");
  EXPECT_EQ(data("6"), R"({"uri":")" + url("Library/Caches/bytes.bin") + R"("})");
  // The length 4 is given explicitly because the text begins with a zero byte, where a plain C
  // string would end.
  EXPECT_EQ(contentOf("Library/Caches/bytes.bin"), std::string("\x00\x01\x02\xff", 4));
  // The part of a data URL up to the comma is dropped and only "aGk=" is decoded.
  EXPECT_EQ(contentOf("Library/Caches/url.bin"), "hi");
  EXPECT_EQ(result("8").getBool("ok"), true);
  // An append resolves without data, unlike a write, which answers with the file's URL.
  EXPECT_EQ(result("8").find("data"), nullptr);
  EXPECT_EQ(contentOf("Documents/a/b.txt"), "héllo world");
  // An empty file still resolves with a "data" key, holding an empty text.
  EXPECT_EQ(data("9"), R"({"data":""})");
  EXPECT_EQ(data("10"), R"({"uri":")" + url("Documents/noext/") + R"("})");  // no extension: a trailing slash
  EXPECT_EQ(contentOf("Documents/noext"), "x");
  // The é makes the content unreadable as ASCII. Eighteen characters cover the code and the space
  // after it, so the wording of the reason is left open.
  EXPECT_EQ(failure("11").substr(0, 18), "TQ-PLUG-FILE-0013 ");
}

// A large file's Base64 is read and sent in pieces: the text is the same as in one piece, from any
// offset and for any length.
TEST_F(FilesystemPluginTest, ALargeFileReadsAsOneBase64TextWhateverItsOffsetAndLength) {
  // 2,500,001 is 833,333 groups of three bytes plus two, so the full text ends in a partial group
  // with padding.
  std::string content(2'500'001, '\0');
  // Because 251 is prime and doesn't divide 7919, the pattern repeats only every 251 bytes. A
  // piece that is lost, doubled or shifted by a few bytes therefore changes the text.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 % 251);
  put("Documents/large.bin", content);
  play({
      call("1", "readFile", R"({"path":"large.bin","directory":"DOCUMENTS"})"),
      call("2", "readFile", R"({"path":"large.bin","directory":"DOCUMENTS","offset":1,"length":1000000})"),
      call("3", "readFile", R"({"path":"large.bin","directory":"DOCUMENTS","offset":2500000})"),
  });
  // Encodes in a single call, as the reference that the text assembled from pieces must equal.
  const auto base64 = [](std::string_view bytes) {
    return host::base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(result("1").getObject("data")->getString("data"), base64(content));
  // Offset 1 isn't on a three-byte boundary of the file, so this text is no slice of the first
  // one: the grouping has to start at the offset. 1,000,000 bytes also leave one byte over, which
  // ends the text in "==".
  EXPECT_EQ(result("2").getObject("data")->getString("data"), base64(std::string_view(content).substr(1, 1000000)));
  // Offset 2,500,000 leaves just the last byte.
  EXPECT_EQ(result("3").getObject("data")->getString("data"), base64(std::string_view(content).substr(2500000)));
}

TEST_F(FilesystemPluginTest, WriteAndReadFailures) {
  play({
      call("1", "writeFile", R"({"path":"a.txt","directory":"DOCUMENTS"})"),
      call("2", "writeFile", R"({"path":"a.txt","directory":"DOCUMENTS","data":"not base64!"})"),
      call("3", "appendFile", R"({"data":7})"),
      call("4", "writeFile", R"({"path":"a.txt","directory":"DOCUMENTS","data":"é","encoding":"ascii"})"),
      call("5", "appendFile", R"({"path":"x/a.txt","directory":"DOCUMENTS","data":"a","encoding":"utf8"})"),
      call("6", "readFile", R"({"path":"none.txt","directory":"DOCUMENTS"})"),
      call("7", "readFile", R"({"path":"../outside","directory":"DATA"})"),
      call("8", "readFile", R"({"directory":"DATA"})"),
      call("9", "writeFile", R"({"path":"","data":"aGk="})"),
  });
  EXPECT_EQ(failure("1"), "TQ-PLUG-FILE-0005 The 'writeFile' input parameters aren't valid.");
  // Without an encoding the data has to be Base64. Text that can't be decoded is answered like
  // data that is missing or, as in call 3, not a string.
  EXPECT_EQ(failure("2"), "TQ-PLUG-FILE-0005 The 'writeFile' input parameters aren't valid.");
  EXPECT_EQ(failure("3"), "TQ-PLUG-FILE-0005 The 'appendFile' input parameters aren't valid.");
  // é has no ASCII form, so the write itself fails, and the reason is wrapped in the general
  // message that names the method.
  EXPECT_EQ(failure("4"), "TQ-PLUG-FILE-0013 'writeFile' failed with: The file 'a.txt' couldn't be saved using text "
                          "encoding ASCII.");
  // The folder "x" doesn't exist and "recursive" wasn't passed, which counts as false.
  EXPECT_EQ(failure("5"), "TQ-PLUG-FILE-0011 Missing parent directory - possibly recursive=false was passed or "
                          "parent directory creation failed.");
  EXPECT_EQ(failure("6"), "TQ-PLUG-FILE-0008 'readFile' failed because file at '" + url("Documents/none.txt") +
                              "' does not exist.");
  // The message quotes the path as the caller wrote it, not a resolved URL.
  EXPECT_EQ(failure("7"), "TQ-PLUG-FILE-0006 Invalid '../outside' path.");
  EXPECT_EQ(failure("8"), "TQ-PLUG-FILE-0005 The 'readFile' input parameters aren't valid.");
  // A path that is present but empty is an invalid path, code 0006, while the missing path of call
  // 8 is an invalid input, code 0005.
  EXPECT_EQ(failure("9"), "TQ-PLUG-FILE-0006 Invalid path.");
}

// A chunked read answers several times under one id: one result for each chunk and then one with
// empty data that closes the call. The cases cover the sizes, the range options, and the ways in
// which a call ends after a single result.
TEST_F(FilesystemPluginTest, ChunkedReadsStreamThroughOneKeptAliveCall) {
  put("Documents/ten.bin", "0123456789");
  put("Documents/empty.bin", "");
  play({
      call("1", "readFileInChunks", R"({"path":"ten.bin","directory":"DOCUMENTS","chunkSize":4})"),
      call("2", "readFileInChunks", R"({"path":"ten.bin","directory":"DOCUMENTS","chunkSize":4,"encoding":"utf8","offset":3,"length":5})"),
      call("3", "readFileInChunks", R"({"path":"empty.bin","directory":"DOCUMENTS","chunkSize":4})"),
      call("4", "readFileInChunks", R"({"path":"ten.bin","directory":"DOCUMENTS","chunkSize":0,"encoding":"utf8"})"),
      call("5", "readFileInChunks", R"({"encoding":"utf8"})"),
      call("6", "readFileInChunks", R"({"path":"none.bin","directory":"DOCUMENTS","chunkSize":4})"),
      call("6", "checkPermissions"),  // the failed read above ended its call: its id is free again
  });
  // No encoding: the chunk size becomes 6 so that each chunk is whole Base64.
  ASSERT_EQ(resultCount("1"), 3u);
  // Six bytes, "012345", fill eight characters without padding; the remaining four, "6789", make
  // the padded second chunk. Chunks of four bytes would each carry padding, and their joined texts
  // wouldn't be one valid Base64 text.
  EXPECT_EQ(data("1", 0), R"({"data":"MDEyMzQ1"})");
  EXPECT_EQ(data("1", 1), R"({"data":"Njc4OQ=="})");
  EXPECT_EQ(data("1", 2), R"({"data":""})");
  // Results that are followed by more carry keepAlive; the closing one has no such key at all,
  // hence nullopt and not false.
  EXPECT_EQ(result("1", 0).getBool("keepAlive"), true);
  EXPECT_EQ(result("1", 1).getBool("keepAlive"), true);
  EXPECT_EQ(result("1", 2).getBool("keepAlive"), std::nullopt);
  ASSERT_EQ(resultCount("2"), 3u);
  // Offset 3 and length 5 select "34567". Text isn't Base64, so the chunk size stays 4 and splits
  // it into "3456" and "7".
  EXPECT_EQ(data("2", 0), R"({"data":"3456"})");
  EXPECT_EQ(data("2", 1), R"({"data":"7"})");
  ASSERT_EQ(resultCount("3"), 1u);
  // With nothing to read, the closing result is the only one.
  EXPECT_EQ(data("3"), R"({"data":""})");
  ASSERT_EQ(resultCount("4"), 1u);
  // With a text encoding, a chunk size of 0 resolves at once with the empty closing result,
  // although the file has ten bytes.
  EXPECT_EQ(data("4"), R"({"data":""})");
  EXPECT_EQ(failure("5"), "TQ-PLUG-FILE-0005 The 'readFileInChunks' input parameters aren't valid.");
  EXPECT_EQ(failure("6"), "TQ-PLUG-FILE-0008 'readFileInChunks' failed because file at '" + url("Documents/none.bin") +
                              "' does not exist.");
  EXPECT_EQ(result("6").getBool("keepAlive"), std::nullopt);
  // Both calls named "6" are counted here: the rejection at index 0 and the permission answer at
  // index 1.
  ASSERT_EQ(resultCount("6"), 2u);
  EXPECT_EQ(data("6", 1), R"({"publicStorage":"granted"})");
  // Results are only one type of message. No "error" message may appear either, even though the id
  // "6" was sent twice.
  EXPECT_TRUE(testing::messagesOfType(session_, "error").empty());
}

// The order of the calls carries the test. For "a/b": refused without its parent, created with it,
// refused as existing, listed as empty, removed. For "full": the plain rmdir must leave it intact
// so that stat and readdir still find it, and the recursive one must take the file that call 10
// then asks for.
TEST_F(FilesystemPluginTest, Directories) {
  put("Documents/full/.hidden", "");
  put("Documents/full/f.txt", "12345");
  play({
      call("1", "mkdir", R"({"path":"a/b","directory":"DOCUMENTS"})"),
      call("2", "mkdir", R"({"path":"a/b","directory":"DOCUMENTS","recursive":true})"),
      call("3", "mkdir", R"({"path":"a/b","directory":"DOCUMENTS"})"),
      call("4", "readdir", R"({"path":"a/b","directory":"DOCUMENTS"})"),
      call("5", "readdir", R"({"path":"none","directory":"DOCUMENTS"})"),
      call("6", "rmdir", R"({"path":"full","directory":"DOCUMENTS"})"),
      call("7", "stat", R"({"path":"full","directory":"DOCUMENTS"})"),
      call("8", "readdir", R"({"path":"full","directory":"DOCUMENTS"})"),
      call("9", "rmdir", R"({"path":"full","directory":"DOCUMENTS","recursive":true})"),
      call("10", "deleteFile", R"({"path":"full/f.txt","directory":"DOCUMENTS"})"),
      call("11", "rmdir", R"({"path":"a/b","directory":"DOCUMENTS"})"),
  });
  EXPECT_EQ(failure("1"), "TQ-PLUG-FILE-0011 Missing parent directory - possibly recursive=false was passed or "
                          "parent directory creation failed.");
  EXPECT_EQ(result("2").getBool("ok"), true);
  EXPECT_EQ(failure("3"), "TQ-PLUG-FILE-0010 Directory at '" + url("Documents/a/b/") +
                              "' already exists, cannot be overwritten.");
  EXPECT_EQ(data("4"), R"({"files":[]})");
  // "none" has no extension, so its URL is written as a directory, with a trailing slash, although
  // nothing exists there.
  EXPECT_EQ(failure("5"), "TQ-PLUG-FILE-0008 'readdir' failed because file at '" + url("Documents/none/") +
                              "' does not exist.");
  EXPECT_EQ(failure("6"), "TQ-PLUG-FILE-0012 Cannot delete directory with children; received recursive=false but "
                          "directory has contents.");
  const auto stat = *result("7").getObject("data");
  EXPECT_EQ(stat.getString("name"), "full");
  EXPECT_EQ(stat.getString("type"), "directory");
  EXPECT_EQ(stat.getString("uri"), url("Documents/full/"));
  const auto files = *result("8").getObject("data")->getArray("files");
  // Hidden entries are listed too, and the checks below expect ".hidden" ahead of "f.txt".
  ASSERT_EQ(files.size(), 2u);
  const auto& file = *files[1].asObject();
  EXPECT_EQ(file.getString("name"), "f.txt");
  EXPECT_EQ(file.getString("type"), "file");
  // The size is in bytes: "12345" has five.
  EXPECT_EQ(file.getInt("size"), 5);
  EXPECT_EQ(file.getString("uri"), url("Documents/full/f.txt"));
  EXPECT_TRUE(file.getInt("mtime").has_value());  // whole milliseconds
  EXPECT_TRUE(file.getInt("ctime").has_value());
  EXPECT_EQ(files[0].asObject()->getString("name"), ".hidden");
  EXPECT_EQ(result("9").getBool("ok"), true);
  EXPECT_FALSE(fs::exists(container_ + "/Documents/full"));
  EXPECT_EQ(failure("10"), "TQ-PLUG-FILE-0008 'deleteFile' failed because file at '" + url("Documents/full/f.txt") +
                               "' does not exist.");
  EXPECT_EQ(result("11").getBool("ok"), true);
}

// Call 2 renames the file that call 1 copied, so these two must stay in order. The folder "dir",
// seeded with a file in it, is the obstacle for call 4.
TEST_F(FilesystemPluginTest, RenameCopyUriAndPermissions) {
  put("Documents/a.txt", "A");
  put("Library/Caches/dir/.keep", "");
  play({
      call("1", "copy", R"({"from":"a.txt","to":"b.txt","directory":"DOCUMENTS"})"),
      call("2", "rename", R"({"from":"b.txt","to":"c.txt","directory":"DOCUMENTS","toDirectory":"CACHE"})"),
      call("3", "rename", R"({"from":"../x","to":"../y","directory":"DATA"})"),
      call("4", "rename", R"({"from":"a.txt","to":"dir","directory":"DOCUMENTS","toDirectory":"CACHE"})"),
      call("5", "copy", R"({"from":"none.txt","to":"d.txt","directory":"DOCUMENTS"})"),
      call("6", "getUri", R"({"path":"pics","directory":"LIBRARY_NO_CLOUD"})"),
      call("7", "requestPermissions"),
      call("8", "downloadFile", R"({"path":"x.bin"})"),
      call("9", "copy", R"({"from":"a.txt"})"),
  });
  // A copy answers with the URL of the new file, whereas the rename below resolves without data.
  EXPECT_EQ(data("1"), R"({"uri":")" + url("Documents/b.txt") + R"("})");
  EXPECT_EQ(result("2").getBool("ok"), true);
  EXPECT_EQ(result("2").find("data"), nullptr);
  // "toDirectory" moves the file from Documents to Library/Caches. The content must arrive there
  // and the old name must be gone, which tells a rename from a copy.
  EXPECT_EQ(contentOf("Library/Caches/c.txt"), "A");
  EXPECT_FALSE(fs::exists(container_ + "/Documents/b.txt"));
  // Both paths climb out of the directory; the source is checked first and is the one named.
  EXPECT_EQ(failure("3"), "TQ-PLUG-FILE-0006 Invalid '../x' path.");
  // Thirty-six characters reach from the code to the start of "failed with", so the reason that
  // follows isn't tied to any wording.
  EXPECT_EQ(failure("4").substr(0, 36), "TQ-PLUG-FILE-0013 'rename' failed wi");
  EXPECT_EQ(failure("5"), "TQ-PLUG-FILE-0008 'copy' failed because file at '" + url("Documents/none.txt") +
                              "' does not exist.");
  // getUri only works out the address: no call creates "pics", and it still resolves.
  EXPECT_EQ(data("6"), R"({"uri":")" + url("Library/NoCloud/pics/") + R"("})");
  EXPECT_EQ(data("7"), R"({"publicStorage":"granted"})");
  // This rejection has no code, hence the "-" that failure() puts in its place.
  EXPECT_EQ(failure("8"), "- Must provide a URL");
  EXPECT_EQ(failure("9"), "TQ-PLUG-FILE-0005 The 'copy' input parameters aren't valid.");
}

}  // namespace
}  // namespace tideway::filesystem
