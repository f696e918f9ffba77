// What an application's package and desktop entry take from its configuration: the package name and
// version Debian accepts, and where its icon goes in an icon theme (read from the file, not its name).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/AppIcon.hpp"
#include "runtime/AppTemplate.hpp"
#include "runtime/DebianPackageTexts.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::runtime {
namespace {

namespace fs = std::filesystem;

// Checks the pure functions that turn an application's id, folder name, version and icon into
// names for its package and desktop entry. Names and versions are compared through tables of
// accepted and refused values. The icon test writes small files to a temporary folder, because the
// theme path depends on their content.
TEST(PackageFactsTest, PackageNamesAndVersions) {
  const struct {
    const char* appId;
    const char* package;  // "": none can be made
  } names[] = {
      {"org.tideway.demo", "org.tideway.demo"}, {"org.Example.MyApp", "org.example.myapp"},
      {"org.example.my_app", "org.example.my-app"}, {"_app", ""}, {"a", ""},
  };
  for (const auto& item : names) {
    const std::string package = packageNameFor(item.appId);
    // Debian wants at least two characters, the first a letter or digit, so "a" and "_app" yield
    // no valid name.
    EXPECT_EQ(isPackageName(package), *item.package != '\0') << item.appId;
    if (*item.package) EXPECT_EQ(package, item.package) << item.appId;
  }
  for (const char* version : {"1.0.0", "0.1.0~beta1", "2.3+git20261221", "1.0-2"}) EXPECT_TRUE(isDebianVersion(version)) << version;
  // A version has to start with a digit, may hold neither a space nor an underscore, and needs
  // something after its last hyphen.
  for (const char* version : {"", "v1.0", "1.0 beta", "1.0_1", "1.0-"}) EXPECT_FALSE(isDebianVersion(version)) << version;
}

TEST(PackageFactsTest, AppIdsCreateAccepts) {
  // appIdProblem returns a problem or nothing, so false means that the id is accepted.
  for (const char* id : {"org.example.app", "org.example.hello-app", "io.github.x_y"}) EXPECT_FALSE(appIdProblem(id)) << id;
  for (const char* id : {"", ".hidden", "-x", "org/evil", "org.example.app;rm", "org example"}) EXPECT_TRUE(appIdProblem(id)) << id;
  // The name is lowercased, its space dropped and its dot turned into a hyphen: "Hello App.v2"
  // becomes helloapp-v2.
  EXPECT_EQ(defaultAppId("/tmp/Hello App.v2"), "org.example.helloapp-v2");
  EXPECT_EQ(defaultAppName("hello-app"), "Hello App");
  EXPECT_EQ(defaultAppName("my_great.app/"), "My Great App");
}

TEST(PackageFactsTest, AnIconGoesWhereItsKindAndSizeSay) {
  const fs::path folder = testing::makeTemporaryDirectory("tideway-icon");
  // Writes just the first 24 bytes of a PNG: the signature, the start of the IHDR chunk, then
  // width and height with the high byte first, so 256 is 0, 0, 1, 0. No image data follows, so the
  // size has to come from the header.
  auto png = [&](const char* name, unsigned width, unsigned height) {
    std::ofstream out(folder / name, std::ios::binary);
    const unsigned char header[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (const unsigned value : {width, height}) {
      const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
      out.write(bytes, 4);
    }
    return (folder / name).string();
  };
  std::ofstream(folder / "icon.svg") << "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  std::ofstream(folder / "icon.txt") << "not an icon";
  const struct {
    std::string file;
    const char* path;  // "": refused
  } cases[] = {
      {png("icon.png", 256, 256), "hicolor/256x256/apps/org.x.app.png"},
      {png("small.png", 48, 48), "hicolor/48x48/apps/org.x.app.png"},
      {png("wide.png", 256, 128), ""},
      {(folder / "icon.svg").string(), "hicolor/scalable/apps/org.x.app.svg"},
      {(folder / "icon.txt").string(), ""},
      {(folder / "missing.png").string(), ""},
  };
  for (const auto& item : cases) {
    std::string error;
    const auto path = iconThemePath(item.file, "org.x.app", error);
    EXPECT_EQ(path.value_or(""), item.path) << item.file;
    // A path and an error exclude each other: a refused icon must say why, and an accepted one
    // must leave error empty.
    EXPECT_EQ(error.empty(), *item.path != '\0') << item.file << ": " << error;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tideway::runtime
