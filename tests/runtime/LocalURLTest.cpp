// The host bridge's mapping of the web application's URLs to local files: into the web folder and the
// container, never out of them, whatever the URL spells (escapes, "..", links, NUL).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Beneath.hpp"
#include "platform/foundation/FileScope.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::runtime {
namespace {

namespace fs = std::filesystem;
using platform::foundation::URL;

// Builds a small tree with a web folder, a container and an outside folder, and checks which file,
// if any, RuntimeBridge gives for a URL. SetUp also plants links that lead outside and sets the
// file scope, which is shared state that TearDown clears again. The tests mostly compare paths
// relative to root_ through local. One test goes further and opens the mapped URL before and after
// the file or its folder is swapped for a link, to show that the check still holds at the time of
// opening.
class LocalURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made canonical so that root_ itself contains no links; local compares returned paths with it
    // as a plain prefix.
    root_ = fs::canonical(testing::makeTemporaryDirectory("tideway-localurl")).string();
    for (const char* file : {"web/index.html", "web/a/b.txt", "container/Documents/x.txt", "outside/secret.txt"}) {
      fs::create_directories(fs::path(root_ + "/" + file).parent_path());
      std::ofstream(root_ + "/" + file) << file;
    }
    fs::create_symlink(root_ + "/outside", root_ + "/web/link-out");
    fs::create_symlink(root_ + "/outside", root_ + "/container/Documents/link-out");
    // File URLs map into the application's file scope, which the runtime sets from its configuration.
    using platform::foundation::FileAccess;
    platform::foundation::FileScope::setCurrent(platform::foundation::FileScope(
        {{root_ + "/container", FileAccess::readWrite}, {root_ + "/web", FileAccess::read}}));
  }
  void TearDown() override {
    platform::foundation::FileScope::setCurrent(std::nullopt);
    fs::remove_all(root_);
  }

  // Keeps three outcomes apart: text that does not parse as a URL, a URL the bridge refuses
  // (nullopt), and a file. With root_ as /tmp/r, the file /tmp/r/web/a/b.txt comes back as
  // "web/a/b.txt"; a path outside root_ is returned whole, so that a failure shows where it led.
  std::optional<std::string> local(const std::string& url, const RuntimeBridge& bridge) {
    auto parsed = URL::fromString(url);
    if (!parsed) return "(not a URL)";
    auto file = bridge.localURL(*parsed);
    if (!file) return std::nullopt;
    const std::string path = file->path();
    return path.rfind(root_ + "/", 0) == 0 ? path.substr(root_.size() + 1) : path;
  }

  RuntimeBridge bridge(const std::string& webFolder) {
    return RuntimeBridge(host::HostConfiguration{"org.example", root_ + "/container", "", "tideway://localhost"}, {},
                         webFolder);
  }

  std::string root_;
};

TEST_F(LocalURLTest, MapsIntoTheWebFolderAndTheContainerOnly) {
  const std::string web = "tideway://localhost/";
  const std::string files = web + "_tideway_file_";
  // The query and fragment are dropped and escapes are decoded before the path is judged:
  // a%2Fb.txt is a/b.txt, and %2e%2e is "..". A decoded NUL is refused because a C call would end
  // the name there, so a/b.txt%00.png would open a/b.txt. An absolute path counts as one just
  // after the _tideway_file_ prefix or in a file URL.
  const struct {
    std::string url;
    std::optional<std::string> file;
  } cases[] = {
      {web + "index.html", "web/index.html"},
      {web + "a/b.txt?v=2#top", "web/a/b.txt"},
      {web + "a%2Fb.txt", "web/a/b.txt"},
      {web, "web"},
      {files + root_ + "/container/Documents/x.txt", "container/Documents/x.txt"},
      {files + root_ + "/web/a/b.txt", "web/a/b.txt"},
      {"file://" + root_ + "/container/Documents/x.txt", "container/Documents/x.txt"},
      {"file://localhost" + root_ + "/container/Documents/x.txt", "container/Documents/x.txt"},
      // Out of the folders by name, by escape, by link, or through a folder that does not exist
      {web + "../outside/secret.txt", std::nullopt},
      {web + "%2e%2e/outside/secret.txt", std::nullopt},
      {web + "a/%2E%2E/%2E%2E/outside/secret.txt", std::nullopt},
      {web + "link-out/secret.txt", std::nullopt},
      {web + "missing/%2e%2e/link-out/secret.txt", std::nullopt},
      {web + "/" + root_ + "/outside/secret.txt", std::nullopt},
      {files + root_ + "/outside/secret.txt", std::nullopt},
      {files + root_ + "/container/../outside/secret.txt", std::nullopt},
      {files + root_ + "/container/Documents/link-out/secret.txt", std::nullopt},
      {files + root_ + "/container/none/%2e%2e/Documents/link-out/secret.txt", std::nullopt},
      {"file://" + root_ + "/outside/secret.txt", std::nullopt},
      {"file://" + root_ + "/container/Documents/x.txt%00", std::nullopt},
      {web + "a/b.txt%00.png", std::nullopt},
      {web + "a/b.txt%0a", std::nullopt},
      // Other origins
      {"tideway://elsewhere/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
  };
  const auto mapper = bridge(root_ + "/web");
  for (const auto& item : cases) EXPECT_EQ(local(item.url, mapper), item.file) << item.url;
}

// What the bridge maps is opened beneath the folder it was checked in (the window serves pages and
// files so): a link put in place of the file, or of a folder above it, after the check does not lead out.
TEST_F(LocalURLTest, WhatWasCheckedIsWhatIsOpened) {
  const auto mapper = bridge(root_ + "/web");
  const std::string documents = root_ + "/container/Documents";
  // The outside folder gets files of the same names, so that a swapped folder leads to a file that
  // exists. Otherwise the open could fail merely because nothing was there.
  for (const char* name : {"b.txt", "x.txt"}) std::ofstream(root_ + "/outside/" + name) << "outside";
  const struct {
    std::string url;
    std::string file;  // what the URL names, which is swapped for a link out
  } cases[] = {
      {"tideway://localhost/a/b.txt", root_ + "/web/a/b.txt"},
      {"tideway://localhost/a/b.txt", root_ + "/web/a"},
      {"tideway://localhost/_tideway_file_" + documents + "/x.txt", documents + "/x.txt"},
      {"file://" + documents + "/x.txt", documents},
  };
  for (const auto& c : cases) {
    const auto checked = mapper.localURL(*URL::fromString(c.url));
    ASSERT_TRUE(checked) << c.url;
    struct stat named {}, opened {};
    ASSERT_EQ(::stat(checked->path().c_str(), &named), 0) << c.url;
    {
      const platform::foundation::FileDescriptor file(platform::foundation::openURL(*checked, O_RDONLY));
      ASSERT_TRUE(file.isOpen()) << c.url;
      ASSERT_EQ(::fstat(file.get(), &opened), 0);
      // The same inode number shows that the open reached the very file that stat found at the
      // mapped path.
      EXPECT_EQ(opened.st_ino, named.st_ino) << c.url;
    }
    const std::string aside = c.file + ".aside";
    fs::rename(c.file, aside);
    // A folder is replaced by a link to the outside folder, a file by a link to secret.txt. With
    // web/a swapped, a/b.txt would then lead to outside/b.txt.
    fs::create_symlink(fs::is_directory(aside) ? root_ + "/outside" : root_ + "/outside/secret.txt", c.file);
    // Cleared so that a value left by the earlier file operations cannot satisfy the check below.
    errno = 0;
    const platform::foundation::FileDescriptor file(platform::foundation::openURL(*checked, O_RDONLY));
    EXPECT_FALSE(file.isOpen()) << c.url;
    // Both codes mean that the way through the link was refused; ENOENT would mean only that the
    // name was missing.
    EXPECT_TRUE(errno == EXDEV || errno == ELOOP) << c.url << ": " << std::strerror(errno);
    // Removes the link, not what it points to. The original must be back before the next case, as
    // the first two cases use the same file.
    fs::remove(c.file);
    fs::rename(aside, c.file);
  }
}

TEST_F(LocalURLTest, TheWebFolderIsTheBundlesWwwUnlessGiven) {
  fs::create_directories(root_ + "/resources/www");
  std::ofstream(root_ + "/resources/www/app.js") << "app";
  // With no web folder argument, the bridge takes www below the resource folder.
  RuntimeBridge bundled(host::HostConfiguration{"org.example", root_ + "/container", root_ + "/resources", "tideway://localhost"}, {});
  EXPECT_EQ(local("tideway://localhost/app.js", bundled), "resources/www/app.js");
  // No index.html was written there: a URL is mapped whether or not its file exists.
  EXPECT_EQ(local("tideway://localhost/index.html", bundled), "resources/www/index.html");
}

TEST_F(LocalURLTest, ServedPagesMapTheirOwnOriginOnly) {
  RuntimeBridge served(host::HostConfiguration{"org.example", root_ + "/container", "", "http://127.0.0.1:8123"}, {},
                       root_ + "/web");
  EXPECT_EQ(local("http://127.0.0.1:8123/a/b.txt", served), "web/a/b.txt");
  EXPECT_EQ(local("http://127.0.0.1:8123/_tideway_file_" + root_ + "/container/Documents/x.txt", served),
            "container/Documents/x.txt");
  EXPECT_EQ(local("http://127.0.0.1:8123/%2e%2e/outside/secret.txt", served), std::nullopt);
  EXPECT_EQ(local("http://127.0.0.1:8124/a/b.txt", served), std::nullopt);
  // Port 81234 begins with 8123, so comparing the origin as a mere text prefix would let this URL
  // through.
  EXPECT_EQ(local("http://127.0.0.1:81234/a/b.txt", served), std::nullopt);
}

}  // namespace
}  // namespace tideway::runtime
