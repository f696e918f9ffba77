// Directory-based paths stay beneath their directory: every method of the Filesystem plugin against
// paths that try to leave it ("..", NUL and other control characters, symbolic links to a folder outside,
// dangling ones, relative ones) and against a folder swapped for a link after the path was resolved.
// Nothing outside the container may be read, created or changed. Each test runs twice: with the
// kernel's openat2 and with the walk that stands in for it where the kernel lacks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "filesystem/FilesystemPlugin.hpp"
#include "filesystem/LegacyFilesystemImplementation.hpp"
#include "filesystem/filelib/KELFILEManager.hpp"
#include "json/JsonText.hpp"
#include "platform/foundation/Beneath.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::filesystem {
namespace {

namespace fs = std::filesystem;
using host::CallAnswer;
using json::JsonObject;
using platform::foundation::BeneathResolution;

// Keeps the answers a call gives, in order, so that the tests can look at them once the method has
// returned.
class Capture final : public host::CallChannel {
 public:
  void answer(CallAnswer answer) override { answers.push_back(std::move(answer)); }
  std::vector<CallAnswer> answers;
};

// root/c is the container, root/outside what lies beside it.
class ContainmentTest : public ::testing::TestWithParam<BeneathResolution> {
 protected:
  void SetUp() override {
    platform::foundation::setBeneathResolution(GetParam());
    // Made canonical so that no link lies in the path above the container; the links a test meets
    // are then the ones created below.
    root_ = fs::canonical(testing::makeTemporaryDirectory("tideway-contain")).string();
    container_ = root_ + "/c";
    ASSERT_TRUE(platform::foundation::prepareContainer(container_));
    platform::foundation::setContainerPath(container_);
    put("outside/secret.txt", "secret");
    put("outside/dir/inner.txt", "inner");
    put("c/Documents/a.txt", "A");
    put("c/Documents/sub/f.txt", "F");
    const std::string documents = container_ + "/Documents/";
    // Links out of the container come both absolute and relative; from Documents, ../../outside
    // climbs past c to the root. The dangling ones name files that do not exist, so a write that
    // followed them would create the file outside, where outsideTree() shows it. inner and
    // danglingInside stay within Documents and must keep working.
    fs::create_directory_symlink(root_ + "/outside", documents + "out");
    fs::create_directory_symlink("../../outside", documents + "outRel");
    fs::create_symlink(root_ + "/outside/created.txt", documents + "dangling");
    fs::create_symlink("../../outside/createdRel.txt", documents + "danglingRel");
    fs::create_symlink(root_ + "/outside/secret.txt", documents + "secretLink");
    fs::create_directory_symlink("sub", documents + "inner");
    fs::create_symlink("made.txt", documents + "danglingInside");
    plugin_->load();
  }
  // Puts back the process-wide settings, so that a later test does not inherit this one's
  // resolution or a container that is gone. remove_all deletes the links themselves and does not
  // follow them.
  void TearDown() override {
    platform::foundation::setBeneathResolution(resolution_);
    platform::foundation::setContainerPath("");
    fs::remove_all(root_);
  }

  void put(const std::string& relative, const std::string& content) const {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative, std::ios::binary) << content;
  }

  // Every entry under root/ but the container, with its content: what must stay as it was.
  std::map<std::string, std::string> outsideTree() const {
    // Maps each path, cut to start below the root, to its content. Folders count too, with empty
    // content, so a new empty folder outside changes the map just as an altered file does. The
    // iterator does not enter linked folders.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string path = entry.path().string();
      // A plain prefix test that drops the container and all below it. Anything a test places
      // beside the container needs a name that does not begin with c, or it would be dropped as
      // well.
      if (path.rfind(container_, 0) == 0) continue;
      std::ifstream in(path, std::ios::binary);
      std::stringstream content;
      if (entry.is_regular_file()) content << in.rdbuf();
      tree[path.substr(root_.size())] = content.str();
    }
    return tree;
  }

  // The call's answers, the last as "code message" ("ok" when it resolved).
  std::string call(const std::string& method, const std::string& optionsText) {
    // Text that is not a JSON object fails the test and gives "bad options", which matches none of
    // the expected results.
    const auto options = json::parseJson(optionsText);
    EXPECT_TRUE(options && options->asObject()) << optionsText;
    if (!options || !options->asObject()) return "bad options";
    return call(method, *options->asObject());
  }
  // Hands the plugin's method a call whose channel is a Capture, then reads the last answer. It
  // does not wait: a method that has not answered when it returns gives "no answer". A missing
  // code shows as a dash, so a refused download reads "- Invalid file path".
  std::string call(const std::string& method, JsonObject options) {
    auto capture = std::make_shared<Capture>();
    plugin_->method(method)->method(host::PluginCall("1", method, std::move(options), capture));
    if (capture->answers.empty()) return "no answer";
    const CallAnswer& last = capture->answers.back();
    if (last.ok) return "ok";
    return last.code.value_or("-") + " " + last.message;
  }

  // Read when the fixture is constructed, which comes before SetUp changes the setting.
  const BeneathResolution resolution_ = platform::foundation::beneathResolution();
  std::string root_;
  std::string container_;
  std::shared_ptr<FilesystemPlugin> plugin_ = std::make_shared<FilesystemPlugin>();
};

// The path is quoted as the caller gave it, not as resolved, so a case can build its expected
// answer from its own input.
std::string invalid(const std::string& path) { return "TQ-PLUG-FILE-0006 Invalid '" + path + "' path."; }

// The cases share one container and run in order: a.txt must survive the refused rename, because
// the copies after it start from it. Where a method takes two paths, the message names the one
// that leads out, be it source or target. The last two cases show that a link is not refused as
// such: inner/f.txt reads sub/f.txt, and danglingInside creates made.txt.
TEST_P(ContainmentTest, LinksThatLeadOutAreRefusedByEveryMethod) {
  const auto before = outsideTree();
  const struct {
    std::string method, options, expected;
  } cases[] = {
      {"readFile", R"({"path":"out/secret.txt","directory":"DOCUMENTS"})", invalid("out/secret.txt")},
      {"readFile", R"({"path":"outRel/secret.txt","directory":"DOCUMENTS"})", invalid("outRel/secret.txt")},
      {"readFile", R"({"path":"secretLink","directory":"DOCUMENTS"})", invalid("secretLink")},
      {"readFileInChunks", R"({"path":"out/secret.txt","directory":"DOCUMENTS","chunkSize":4})", invalid("out/secret.txt")},
      {"writeFile", R"({"path":"dangling","directory":"DOCUMENTS","data":"x","encoding":"utf8"})", invalid("dangling")},
      {"writeFile", R"({"path":"danglingRel","directory":"DOCUMENTS","data":"x","encoding":"utf8"})", invalid("danglingRel")},
      {"writeFile", R"({"path":"out/new.txt","directory":"DOCUMENTS","data":"x","encoding":"utf8"})", invalid("out/new.txt")},
      {"writeFile", R"({"path":"out/deep/new.txt","directory":"DOCUMENTS","data":"x","encoding":"utf8","recursive":true})",
       invalid("out/deep/new.txt")},
      {"appendFile", R"({"path":"dangling","directory":"DOCUMENTS","data":"x","encoding":"utf8"})", invalid("dangling")},
      {"appendFile", R"({"path":"secretLink","directory":"DOCUMENTS","data":"x","encoding":"utf8"})", invalid("secretLink")},
      {"deleteFile", R"({"path":"out/secret.txt","directory":"DOCUMENTS"})", invalid("out/secret.txt")},
      {"mkdir", R"({"path":"out/made","directory":"DOCUMENTS"})", invalid("out/made")},
      {"mkdir", R"({"path":"outRel/a/b","directory":"DOCUMENTS","recursive":true})", invalid("outRel/a/b")},
      {"rmdir", R"({"path":"out/dir","directory":"DOCUMENTS","recursive":true})", invalid("out/dir")},
      {"readdir", R"({"path":"out","directory":"DOCUMENTS"})", invalid("out")},
      {"stat", R"({"path":"secretLink","directory":"DOCUMENTS"})", invalid("secretLink")},
      {"getUri", R"({"path":"out/secret.txt","directory":"DOCUMENTS"})", invalid("out/secret.txt")},
      {"rename", R"({"from":"out/secret.txt","to":"stolen.txt","directory":"DOCUMENTS"})", invalid("out/secret.txt")},
      {"rename", R"({"from":"a.txt","to":"out/a.txt","directory":"DOCUMENTS"})", invalid("out/a.txt")},
      {"copy", R"({"from":"out/dir","to":"stolen","directory":"DOCUMENTS"})", invalid("out/dir")},
      {"copy", R"({"from":"a.txt","to":"dangling","directory":"DOCUMENTS"})", invalid("dangling")},
      {"copy", R"({"from":"a.txt","to":"danglingRel","directory":"DOCUMENTS","toDirectory":"DOCUMENTS"})", invalid("danglingRel")},
      {"readFile", R"({"path":"../../outside/secret.txt","directory":"DOCUMENTS"})", invalid("../../outside/secret.txt")},
      {"downloadFile", R"({"url":"http://127.0.0.1:9/x","path":"dangling"})", "- Invalid file path"},
      {"downloadFile", R"({"url":"http://127.0.0.1:9/x","path":"out/x.bin"})", "- Invalid file path"},
      // Links that stay inside are followed.
      {"readFile", R"({"path":"inner/f.txt","directory":"DOCUMENTS"})", "ok"},
      {"writeFile", R"({"path":"danglingInside","directory":"DOCUMENTS","data":"x","encoding":"utf8"})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.options), c.expected) << c.method << " " << c.options;
  // Compares the whole tree, so a file created, changed or deleted outside is noticed even when
  // the call itself reported a refusal.
  EXPECT_EQ(outsideTree(), before);
  EXPECT_TRUE(fs::exists(container_ + "/Documents/made.txt"));
}

TEST_P(ContainmentTest, ControlCharactersInAPathAreRefusedBeforeItIsResolved) {
  const auto before = outsideTree();
  // The length 33 (15 + 1 + 17) keeps the text after the zero byte. Read whole, the path climbs
  // from Documents to the root, cancels pwned.txt with the next .. and ends at c/Documents/x,
  // inside the container. A system call stops at the zero byte and would get ../../pwned.txt,
  // which is pwned.txt in the root, outside. Judging the whole text by its place alone would
  // therefore accept a path that opens another file.
  const std::string nul("../../pwned.txt\0/../c/Documents/x", 33);
  // %00 stands for a zero byte once the URL is decoded; the refusal still quotes the undecoded
  // text.
  const std::string fileURL = "file://" + container_ + "/Documents/a.txt%00/../../../../pwned.txt";
  // The options are built as objects because the paths hold raw control characters. Besides zero
  // the cases cover a newline, 0x1f, the last one before the space, and 0x7f, delete. a.txt and
  // sub exist, so dropping the character instead of refusing the path would reach a real entry.
  const struct {
    std::string method;
    JsonObject options;
    std::string expected;
  } cases[] = {
      {"copy", {{"from", "a.txt"}, {"to", nul}, {"directory", "DOCUMENTS"}}, invalid(nul)},
      {"rename", {{"from", "a.txt"}, {"to", nul}, {"directory", "DOCUMENTS"}}, invalid(nul)},
      {"mkdir", {{"path", nul}, {"directory", "DOCUMENTS"}, {"recursive", true}}, invalid(nul)},
      {"writeFile", {{"path", nul}, {"directory", "DOCUMENTS"}, {"data", "x"}, {"encoding", "utf8"}, {"recursive", true}},
       invalid(nul)},
      {"appendFile", {{"path", nul}, {"directory", "DOCUMENTS"}, {"data", "x"}, {"encoding", "utf8"}}, invalid(nul)},
      {"readFile", {{"path", "a.txt\n"}, {"directory", "DOCUMENTS"}}, invalid("a.txt\n")},
      {"stat", {{"path", "sub\x1f"}, {"directory", "DOCUMENTS"}}, invalid("sub\x1f")},
      {"deleteFile", {{"path", "a.txt\x7f"}, {"directory", "DOCUMENTS"}}, invalid("a.txt\x7f")},
      {"writeFile", {{"path", fileURL}, {"data", "x"}, {"encoding", "utf8"}}, invalid(fileURL)},
      {"downloadFile", {{"url", "http://127.0.0.1:9/x"}, {"path", nul}}, "- Invalid file path"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.options), c.expected) << c.method << " " << json::toJsonText(c.options);
  EXPECT_EQ(outsideTree(), before);
  EXPECT_FALSE(fs::exists(root_ + "/pwned.txt"));
  // Checked by name, since outsideTree() leaves the container out.
  EXPECT_FALSE(fs::exists(container_ + "/pwned.txt"));
}

// The path was resolved while Documents/sub was a folder; then it became a link out of the container.
TEST_P(ContainmentTest, AFolderSwappedForALinkAfterResolvingLeadsNowhere) {
  namespace filelib = filesystem::filelib;
  // Uses the file service directly, because a plugin call takes the path as text and leaves no
  // point between resolving and acting at which to swap the folder.
  const filelib::KELFILEManager service(platform::foundation::FileManager::defaultManager());
  const auto documents = filelib::KELFILESearchPath::directory(filelib::KELFILEDirectoryType::document);
  const auto utf8 = filelib::KELFILEEncoding::string(filelib::KELFILEStringEncoding::utf8);
  const auto text = filelib::KELFILEEncodingValueMapper::string(filelib::KELFILEStringEncoding::utf8, "x");
  // Resolved while sub is still a plain folder, which has no dir in it. After the swap
  // sub/dir/inner.txt leads to outside/dir/inner.txt, which does exist, so a call that followed
  // the link would succeed instead of throwing.
  const auto newFile = service.getFileURL("sub/new.txt", documents);
  const auto newFolder = service.getFileURL("sub/made/deeper", documents);
  const auto innerFile = service.getFileURL("sub/dir/inner.txt", documents);
  const auto folder = service.getFileURL("sub/dir", documents);
  const auto moved = service.getFileURL("moved.txt", documents);
  fs::remove_all(container_ + "/Documents/sub");
  fs::create_directory_symlink(root_ + "/outside", container_ + "/Documents/sub");
  const auto before = outsideTree();

  // The URLs were accepted earlier, so each call has to find out about the link at the moment it
  // acts.
  EXPECT_ANY_THROW(service.saveFile(newFile, text, true));
  EXPECT_ANY_THROW(service.appendData(text, newFile, true));
  EXPECT_ANY_THROW(service.createDirectory(newFolder, true));
  EXPECT_ANY_THROW(service.readEntireFile(innerFile, utf8));
  EXPECT_ANY_THROW(service.readEntireFile(innerFile, utf8, 1, 2));
  EXPECT_ANY_THROW(service.listDirectory(folder));
  EXPECT_ANY_THROW(service.getItemAttributes(innerFile));
  EXPECT_ANY_THROW(service.deleteFile(innerFile));
  EXPECT_ANY_THROW(service.removeDirectory(folder, true));
  EXPECT_ANY_THROW(service.renameItem(innerFile, moved));
  EXPECT_ANY_THROW(service.copyItem(folder, moved));
  EXPECT_EQ(outsideTree(), before);
  // Neither the rename nor the copy may bring outside content in, and outsideTree() would not show
  // that.
  EXPECT_FALSE(fs::exists(container_ + "/Documents/moved.txt"));
}

// The end of a download: the body is moved into place only beneath the download's directory, even when
// a link appeared there while the body was on its way.
TEST_P(ContainmentTest, ADownloadLandsBeneathItsDirectoryOnly) {
  // The link is in place before handleDownload() runs, as if it had appeared during the transfer.
  // The handler is called directly with a finished body, so no transfer takes place.
  fs::remove_all(container_ + "/Documents/sub");
  fs::create_directory_symlink(root_ + "/outside", container_ + "/Documents/sub");
  const auto before = outsideTree();
  // sub and dangling both lead to the outside folder. fresh does not exist, so the last case also
  // needs the missing folder to be made beneath Documents.
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"sub/x.bin", "- Invalid file path"},
      {"dangling", "- Invalid file path"},
      {"fresh/x.bin", "ok"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, since a download that succeeds moves the body away.
    put("c/tmp/body.part", "body");
    auto capture = std::make_shared<Capture>();
    const host::PluginCall call("1", "downloadFile", JsonObject{}, capture);
    LegacyFilesystemImplementation::handleDownload(
        platform::foundation::URL::fileURLWithPath(container_ + "/tmp/body.part"), std::nullopt, std::nullopt,
        DownloadContext{call, "http://127.0.0.1:9/x", std::nullopt, "DOCUMENTS", c.path});
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_EQ(capture->answers.size(), 1u) << c.path;
    const CallAnswer& answer = capture->answers.back();
    EXPECT_EQ(answer.ok ? "ok" : answer.code.value_or("-") + " " + answer.message, c.expected) << c.path;
  }
  EXPECT_EQ(outsideTree(), before);
  EXPECT_TRUE(fs::exists(container_ + "/Documents/fresh/x.bin"));
}

// The suffix tells the two runs of a test apart. gtest needs these names to be unique, so a third
// resolution would need a name of its own here instead of falling through to "walk".
INSTANTIATE_TEST_SUITE_P(BothResolutions, ContainmentTest,
                         ::testing::Values(BeneathResolution::kernel, BeneathResolution::walk),
                         [](const auto& info) { return info.param == BeneathResolution::kernel ? "kernel" : "walk"; });

}  // namespace
}  // namespace tideway::filesystem
