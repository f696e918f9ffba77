// The dev server's files: what a request target names is opened once, beneath the application's folder,
// and that descriptor is what gets served.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "runtime/WebAppFiles.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::runtime {
namespace {

namespace fs = std::filesystem;

// The cases cover a file with a query, the folder itself, a link that stays inside, a link that
// leads out and a missing name.
TEST(WebAppFilesTest, TheFileFoundIsOpenedBeneathTheFolderAndServedFromThatDescriptor) {
  // The path is made canonical because the last check compares whole paths: find() reports
  // /style.css as app/css/site.css, with links resolved, so root must hold no link either.
  const fs::path root = fs::canonical(testing::makeTemporaryDirectory("tideway-webfiles"));
  fs::create_directories(root / "app/css");
  fs::create_directories(root / "outside");
  for (const char* file : {"app/index.html", "app/css/site.css", "outside/secret.txt"}) std::ofstream(root / file) << file;
  fs::create_symlink("css/site.css", root / "app/style.css");
  // This link leads out of the served folder, while style.css points to a file within it. The
  // target behind it exists, so refused and notFound can be told apart.
  fs::create_directory_symlink(root / "outside", root / "app/out");
  const WebAppFiles files(root / "app");
  const struct {
    std::string target;
    WebAppFiles::Outcome outcome;
    std::string file;  // found: the file, relative to root
  } cases[] = {
      {"/css/site.css?v=2", WebAppFiles::Outcome::found, "app/css/site.css"},
      {"/", WebAppFiles::Outcome::found, "app/index.html"},
      {"/style.css", WebAppFiles::Outcome::found, "app/css/site.css"},
      {"/out/secret.txt", WebAppFiles::Outcome::refused, ""},
      {"/missing.txt", WebAppFiles::Outcome::notFound, ""},
  };
  for (const auto& c : cases) {
    const auto lookup = files.find(c.target);
    EXPECT_EQ(lookup.outcome, c.outcome) << c.target;
    EXPECT_EQ(lookup.descriptor.isOpen(), c.outcome == WebAppFiles::Outcome::found) << c.target;
    // Only found cases go on: the others have an empty file, which would name root itself.
    if (!lookup.descriptor.isOpen()) continue;
    struct stat opened {}, named {};
    ASSERT_EQ(::fstat(lookup.descriptor.get(), &opened), 0);
    ASSERT_EQ(::stat((root / c.file).c_str(), &named), 0);
    // Equal inodes show that the descriptor holds the expected file, whatever path was used to
    // open it.
    EXPECT_EQ(opened.st_ino, named.st_ino) << c.target;
    EXPECT_EQ(lookup.file, root / c.file) << c.target;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tideway::runtime
