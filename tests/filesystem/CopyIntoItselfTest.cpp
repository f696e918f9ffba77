// A folder copied or moved into itself is refused before anything is created, however the destination
// is spelled; an item copied or moved onto itself stays as it was.
#include <algorithm>
#include <filesystem>

#include "SandboxFixture.hpp"
#include "filesystem/FilesystemPlugin.hpp"
#include "json/JsonText.hpp"

namespace tideway::filesystem {
namespace {

namespace fs = std::filesystem;
using host::CallAnswer;

// Runs the plugin's copy and rename calls and compares each answer, and the files on disk, with
// what was there before. SetUp fills a sandbox in which the link alias stands beside d1, so one
// folder can be named in two ways, and then loads the plugin. From there call() carries each test:
// it hands the plugin a call with its own Capture and turns the answer kept there into one string
// to compare.
class Capture final : public host::CallChannel {
 public:
  void answer(CallAnswer answer) override { last = std::move(answer); }
  CallAnswer last;
};

class CopyIntoItselfTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    put("Documents/d1/f.txt", "F");
    put("Documents/d1/sub/g.txt", "G");
    put("Documents/a.txt", "A");
    // The link's target is relative, so it counts from Documents, where the link lies: alias/d1
    // means d1/d1, and alias/f.txt is d1/f.txt.
    fs::create_directory_symlink("d1", pathOf("Documents/alias"));
    plugin_->load();
  }

  // The answer as "ok" or "code message".
  std::string call(const std::string& method, const std::string& from, const std::string& to) {
    auto capture = std::make_shared<Capture>();
    const json::JsonObject options{{"from", from}, {"to", to}, {"directory", "DOCUMENTS"}};
    plugin_->method(method)->method(host::PluginCall("1", method, options, capture));
    // The answer is read as soon as the method returns, so this works only for calls that answer
    // before returning.
    return capture->last.ok ? "ok" : capture->last.code.value_or("-") + " " + capture->last.message;
  }
  // Every entry under Documents/d1, as relative paths.
  std::vector<std::string> treeOfD1() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(pathOf("Documents/d1"))) {
      names.push_back(fs::relative(entry.path(), pathOf("Documents/d1")).string());
    }
    // Directory iteration has no fixed order; without the sort two listings of the same tree could
    // differ.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<FilesystemPlugin> plugin_ = std::make_shared<FilesystemPlugin>();
};

TEST_F(CopyIntoItselfTest, AFolderIsNotCopiedOrMovedIntoItself) {
  const std::vector<std::string> before = treeOfD1();
  const struct {
    std::string method, to;
  } cases[] = {
      {"copy", "d1/d1"}, {"copy", "d1/sub/deeper"}, {"copy", "alias/d1"}, {"copy", "d1/../d1/x"},
      {"rename", "d1/d1"}, {"rename", "alias/d1"},
  };
  for (const auto& c : cases) {
    const std::string verb = c.method == "copy" ? "copied" : "moved";
    EXPECT_EQ(call(c.method, "d1", c.to), "TQ-PLUG-FILE-0013 '" + c.method + "' failed with: The folder 'd1' couldn't be " +
                                              verb + " into itself.")
        << c.method << " " << c.to;
    // Checked within the loop, so a folder left behind is reported with the case that made it.
    EXPECT_EQ(treeOfD1(), before) << c.method << " " << c.to;
  }
  EXPECT_EQ(call("copy", "d1", "d2"), "ok");
  EXPECT_EQ(contentOf("Documents/d2/sub/g.txt"), "G");
  // The text "d1/sub" is also the start of "d1/sub2", so a check that compared bare strings would
  // refuse this copy.
  EXPECT_EQ(call("copy", "d1/sub", "d1/sub2"), "ok");  // a sibling inside, not the folder itself
  EXPECT_EQ(contentOf("Documents/d1/sub2/g.txt"), "G");
}

TEST_F(CopyIntoItselfTest, AnItemOntoItselfStaysAsItWas) {
  const struct {
    std::string method, from, to;
  } cases[] = {
      {"rename", "a.txt", "a.txt"},
      {"rename", "a.txt", "d1/../a.txt"},
      {"copy", "a.txt", "./a.txt"},
      {"rename", "d1/f.txt", "alias/f.txt"},
      {"copy", "d1/f.txt", "alias/f.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.method, c.from, c.to), "ok") << c.method << " " << c.from << " " << c.to;
    // Both files are read after every case: replacing by deleting the destination first would
    // destroy the only copy.
    EXPECT_EQ(contentOf("Documents/a.txt"), "A") << c.method << " " << c.from << " " << c.to;
    EXPECT_EQ(contentOf("Documents/d1/f.txt"), "F") << c.method << " " << c.from << " " << c.to;
  }
}

}  // namespace
}  // namespace tideway::filesystem
