// tideway dev's reload: the folder watch reports the files written under the application's folder (also
// in folders made later, never in hidden ones), and the page reloads once the files have been quiet for a
// moment, never for an editor's scratch files. The quiet time runs on the manual clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/dispatch/Clock.hpp"
#include "runtime/FolderWatch.hpp"
#include "runtime/PageReload.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::runtime {
namespace {

namespace fs = std::filesystem;
using platform::dispatch::Clock;

// Two halves of the reload are tested apart. PageReload is fed paths by hand on the manual clock,
// and `reloads` collects one list of files for each reload it asks for. FolderWatch runs on a real
// folder and reports through Reports, which waits for a given number of paths. Nothing here joins
// the two.
class PageReloadTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::shared().useManual(platform::dispatch::timePointFromSeconds(1'000'000)); }
  // The clock is shared by the whole process, so it is set back to real time for the tests that
  // follow.
  void TearDown() override { Clock::shared().useReal(); }
  // Declared before `reload`, whose callback appends to it, so it is built first and destroyed
  // last.
  std::vector<std::vector<std::string>> reloads;
  PageReload reload{[this](std::vector<std::string> changed) { reloads.push_back(std::move(changed)); }};
};

// The second change comes at 0.1 s. At 0.2 s nothing has fired, and at 0.3 s, 0.2 s after the last
// change, the reload comes. Without the restart it would have come at 0.2 s. app.js changed twice
// but is listed once.
TEST_F(PageReloadTest, ReloadsOnceTheFilesAreQuietWithEveryFileThatChanged) {
  reload.changed("app.js");
  Clock::shared().advance(0.1);
  reload.changed("css/style.css");
  reload.changed("app.js");
  Clock::shared().advance(0.1);
  EXPECT_TRUE(reloads.empty()) << "a change restarts the quiet time";
  Clock::shared().advance(0.1);
  EXPECT_EQ(reloads, (std::vector<std::vector<std::string>>{{"app.js", "css/style.css"}}));
  reload.changed("index.html");
  Clock::shared().advance(PageReload::kQuietSeconds);
  EXPECT_EQ(reloads.size(), 2u);
  // The second reload lists just the new file, so the first one emptied the collected list.
  EXPECT_EQ(reloads.back(), std::vector<std::string>{"index.html"});
}

TEST_F(PageReloadTest, EditorScratchFilesChangeNothing) {
  const struct {
    const char* path;
    bool reloads;
  } cases[] = {
      {"app.js", true},          {"css/site.css", true},     {"index.html", true},   {"app.js.map", true},
      {".app.js.swp", false},    {"app.js.swp", false},      {".app.js.swx", false}, {"app.js~", false},
      {"#app.js#", false},       {".#app.js", false},        {"4913", false},        {"app.js.kate-swp", false},
      {".goutputstream-X1", false}, {"download.part", false}, {".git/index", false},  {"sub/.cache/x.js", false},
  };
  for (const auto& item : cases) {
    // The same PageReload serves all rows, so the earlier results are dropped before each one.
    reloads.clear();
    reload.changed(item.path);
    // One second is well past the quiet time, so a missing reload means the path was ignored and
    // is not still pending.
    Clock::shared().advance(1);
    EXPECT_EQ(reloads.size(), item.reloads ? 1u : 0u) << item.path;
  }
}

// The paths a watch reported, waited for a short, bounded time.
class Reports {
 public:
  void add(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
    changed_.notify_all();
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so reports that came earlier count. After five
    // seconds the paths so far are returned, and the caller's comparison fails.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return paths_.size() >= count; });
    return paths_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Paths are never removed, so the number given to waitFor is the total since the start.
  std::vector<std::string> paths_;
};

TEST(FolderWatchTest, ReportsFilesWrittenAlsoInNewFoldersButNotInHiddenOnes) {
  const fs::path root = testing::makeTemporaryDirectory("tideway-watch");
  fs::create_directories(root / ".git");
  Reports reports;
  std::string error;
  auto watch = FolderWatch::start(root.string(), [&](const std::string& path) { reports.add(path); }, error);
  ASSERT_TRUE(watch) << error;

  // Written before app.js, so a report from the hidden folder would spoil the exact comparison
  // below.
  std::ofstream(root / ".git" / "HEAD") << "ref";
  std::ofstream(root / "app.js") << "1";
  EXPECT_EQ(reports.waitFor(1), std::vector<std::string>{"app.js"});
  fs::create_directories(root / "lib");
  // Waiting for the folder's own report before writing into it gives the watch the chance to take
  // up the new folder.
  EXPECT_EQ(reports.waitFor(2).back(), "lib");
  std::ofstream(root / "lib" / "util.js") << "2";
  EXPECT_EQ(reports.waitFor(3).back(), "lib/util.js");
  fs::remove(root / "app.js");
  EXPECT_EQ(reports.waitFor(4).back(), "app.js");
  EXPECT_EQ(reports.waitFor(4).size(), 4u);
  // The watch is stopped before the folder is deleted, so that the deletions are not reported.
  watch.reset();
  fs::remove_all(root);
}

}  // namespace
}  // namespace tideway::runtime
