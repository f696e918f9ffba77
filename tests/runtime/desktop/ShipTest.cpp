// Shipping an application: the runtime as `cmake --install` lays it out finds its programs and files
// from wherever it is and runs the demo from there, and install-desktop from it writes an entry that runs
// the installed binary, with the demo's icon, comment and categories; `tideway bundle --deb` makes a
// package that dpkg-deb, lintian and appstreamcli accept, whose unpacked copy starts the demo by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DesktopTesting.hpp"
#include "support/ChildProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(TIDEWAY_SOURCE_DIR) + "/examples/demo";

// A file that cannot be opened gives an empty string, so a missing file fails the caller's text
// check instead of throwing.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program of the system run to its end: its exit status and what it wrote.
struct Ran {
  // Empty when the program did not end in time. An empty optional never equals 0, so comparing
  // with 0 catches a timeout as well as a failing exit.
  std::optional<int> status;
  std::string output;
};

// Packing and checking the sanitizers' big programs takes minutes; a passing run ends sooner.
constexpr auto kPackingPatience = std::chrono::minutes(10);

// Takes a bare name such as "cmake", looked up in the path, or a full path, used as it is when the
// lookup finds nothing. The output is read after the wait, which also takes in what the program
// wrote, so it is complete for a program that ended.
Ran runToEnd(const std::string& program, const std::vector<std::string>& arguments) {
  DesktopProcess process(programInPath(program).value_or(program), arguments);
  Ran ran;
  ran.status = process.waitForExit(kPackingPatience);
  ran.output = process.output();
  return ran;
}

// Each test works in a temporary folder of its own, removed afterwards. The desktop's home is
// different: it is shared by the whole test program, so an entry installed there outlives the test
// that wrote it.
class ShipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.unavailable().empty()) GTEST_SKIP() << desktop_.unavailable();
    root_ = makeTemporaryDirectory("tideway-ship");
  }
  void TearDown() override {
    std::error_code ignored;
    // `root_` stays empty when SetUp skipped. The error code overload keeps a failed removal from
    // throwing out of TearDown.
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // Starts `program run APP_DIR` and waits until the window has loaded the application's page.
  void expectPageLoads(const std::string& program, const std::string& app) {
    // The container lies under `root_`, so the application's data goes away with the test's
    // folder.
    DesktopProcess window(program, {"run", app, "--container", (root_ / "container").string(), "--log-level", "debug"});
    EXPECT_TRUE(window.waitForLine("the page has loaded: tideway://localhost/")) << window.output();
  }

  VirtualDesktop& desktop_ = VirtualDesktop::shared();
  fs::path root_;
};

TEST_F(ShipTest, AnInstalledRuntimeRunsTheDemoAndItsDesktopEntryRunsTheInstalledBinary) {
  const fs::path prefix = root_ / "stage/usr";
  // `cmake --install` wants the build directory, taken here as the folder that holds the binary:
  // /b/tideway gives /b.
  const fs::path build = fs::path(TIDEWAY_BINARY).parent_path();
  const Ran install = runToEnd("cmake", {"--install", build.string(), "--prefix", prefix.string()});
  ASSERT_EQ(install.status, 0) << install.output;
  for (const char* file : {"bin/tideway", "lib/tideway/tideway-window", "lib/tideway/tideway-agent", "share/tideway/web/tideway.js",
                           "share/tideway/web/tideway.d.ts", "share/tideway/web/package.json"}) {
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  }
  const std::string installed = (prefix / "bin/tideway").string();
  expectPageLoads(installed, kDemo);

  const Ran entry = runToEnd(installed, {"install-desktop", kDemo});
  ASSERT_EQ(entry.status, 0) << entry.output;
  const std::string text = readText(desktop_.home() + "/data/applications/org.tideway.demo.desktop");
  // Each argument is quoted by itself, while %u stays outside the quotes: the desktop entry format
  // does not allow field codes inside a quoted argument.
  EXPECT_NE(text.find("Exec=\"" + installed + "\" \"run\" \"" + kDemo + "\" %u"), std::string::npos) << text;
  // The line breaks on both sides make this match a whole line, not part of a longer value. Only
  // the start of the comment's line is checked below, so its wording is free to change.
  EXPECT_NE(text.find("\nIcon=org.tideway.demo\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Tideway Demo\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nComment="), std::string::npos) << text;
  EXPECT_NE(text.find("\nCategories=Development;\n"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(desktop_.home() + "/data/icons/hicolor/scalable/apps/org.tideway.demo.svg"));

  // What `create` points an application's editor at is the installation's own client.
  const Ran created = runToEnd(installed, {"create", (root_ / "hello").string()});
  ASSERT_EQ(created.status, 0) << created.output;
  // The path is compared with the staged prefix, so a client taken from the build or source tree
  // would fail here.
  EXPECT_NE(readText(root_ / "hello/tsconfig.json").find((prefix / "share/tideway/web").string()), std::string::npos);
}

TEST_F(ShipTest, TheDemosPackageIsLintCleanAndItsUnpackedCopyStartsTheDemo) {
#ifdef TIDEWAY_SANITIZED
  // Compressing the sanitizers' programs into a package takes minutes and checks nothing more.
  GTEST_SKIP() << "packaging is tested in the plain build";
#endif
  const Ran bundle = runToEnd(TIDEWAY_BINARY, {"bundle", kDemo, "--deb", "--out", root_.string()});
  ASSERT_EQ(bundle.status, 0) << bundle.output;
  // Package name, version and architecture make up the file name, so this line has to follow the
  // demo's version, and the test expects an amd64 build.
  const fs::path deb = root_ / "org.tideway.demo_0.1.0_amd64.deb";
  ASSERT_TRUE(fs::exists(deb)) << bundle.output;

  // Asked for several fields, dpkg-deb prints each as "Name: value", which the checks below search
  // for.
  const Ran fields = runToEnd("dpkg-deb", {"--field", deb.string(), "Package", "Version", "Depends"});
  ASSERT_EQ(fields.status, 0) << fields.output;
  EXPECT_NE(fields.output.find("Package: org.tideway.demo"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("Version: 0.1.0"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("libwebkit2gtk-4.1-0"), std::string::npos) << fields.output;  // from dpkg-shlibdeps

  const Ran contents = runToEnd("dpkg-deb", {"--contents", deb.string()});
  for (const char* file : {"./usr/lib/org.tideway.demo/bin/tideway", "./usr/lib/org.tideway.demo/lib/tideway/tideway-window",
                           "./usr/lib/org.tideway.demo/lib/tideway/tideway-agent", "./etc/xdg/autostart/org.tideway.demo.agent.desktop",
                           "./usr/lib/org.tideway.demo/app/index.html", "./usr/share/applications/org.tideway.demo.desktop",
                           "./usr/share/icons/hicolor/scalable/apps/org.tideway.demo.svg",
                           "./usr/share/metainfo/org.tideway.demo.metainfo.xml", "./usr/share/doc/org.tideway.demo/copyright"}) {
    // The path ends its line in the listing; with the line break included, "bin/tideway" cannot
    // match a longer name that merely begins with it.
    EXPECT_NE(contents.output.find(std::string(file) + "\n"), std::string::npos) << file << "\n" << contents.output;
  }

  // Only lintian's errors ("E: ") fail the test; warnings do not. Lifting the display limit lists
  // every occurrence of a tag in the failure message.
  const Ran lint = runToEnd("lintian", {"--no-tag-display-limit", deb.string()});
  EXPECT_EQ(lint.output.find("E: "), std::string::npos) << lint.output;

  const fs::path unpacked = root_ / "root";
  // Unpacks the files without installing the package, so it needs no root rights and runs no
  // maintainer scripts.
  const Ran extract = runToEnd("dpkg-deb", {"-x", deb.string(), unpacked.string()});
  ASSERT_EQ(extract.status, 0) << extract.output;
  const Ran metainfo = runToEnd("appstreamcli", {"validate", "--no-net", (unpacked / "usr/share/metainfo/org.tideway.demo.metainfo.xml").string()});
  EXPECT_EQ(metainfo.status, 0) << metainfo.output;
  // The entries name the place where the package will be installed, not the unpacked copy. That is
  // why the demo is started below from its unpacked path and not through its entry.
  EXPECT_NE(readText(unpacked / "etc/xdg/autostart/org.tideway.demo.agent.desktop")
                .find(R"(Exec="/usr/lib/org.tideway.demo/bin/tideway" "agent" "--config" "/usr/lib/org.tideway.demo/app/tideway.json")"),
            std::string::npos);
  const std::string entry = readText(unpacked / "usr/share/applications/org.tideway.demo.desktop");
  EXPECT_NE(entry.find(R"(Exec="/usr/lib/org.tideway.demo/bin/tideway" "run" "/usr/lib/org.tideway.demo/app" %u)"), std::string::npos)
      << entry;

  expectPageLoads((unpacked / "usr/lib/org.tideway.demo/bin/tideway").string(), (unpacked / "usr/lib/org.tideway.demo/app").string());
}

TEST_F(ShipTest, DevInTheWindowReloadsThePageWhenAFileChangesAndPrintsThePagesErrors) {
  const fs::path app = root_ / "hello";
  const Ran created = runToEnd(TIDEWAY_BINARY, {"create", app.string()});
  ASSERT_EQ(created.status, 0) << created.output;
  DesktopProcess window(TIDEWAY_BINARY, {"dev", app.string(), "--container", (root_ / "container").string(), "--log-level", "debug"});
  // The first load has to be over before the file changes, so that the reload can be put down to
  // the edit.
  ASSERT_TRUE(window.waitForLine("the page has loaded: tideway://localhost/")) << window.output();
  // Appending keeps the application's own script. The temporary stream closes at the end of this
  // statement, so the text is on disk before the wait begins.
  std::ofstream(app / "app.js", std::ios::app) << "\nconsole.error(\"from the window\");\n";
  EXPECT_TRUE(window.waitForLine("reloading the page: app.js changed")) << window.output();
  // Each wait goes on after the line found before it, so the first load's message cannot satisfy
  // this one. It also means the lines have to come in the order they are waited for.
  EXPECT_TRUE(window.waitForLine("the page has loaded: tideway://localhost/")) << window.output();
  const auto error = window.waitForLine("page: app.js:");
  ASSERT_TRUE(error) << window.output();
  EXPECT_NE(error->find("from the window"), std::string::npos) << *error;
}

}  // namespace
}  // namespace tideway::testing
