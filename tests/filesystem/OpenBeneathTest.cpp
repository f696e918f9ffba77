// Opening paths beneath a directory, with the kernel and with the walk that stands in for it: the same
// paths open and the same are refused, with the same errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Beneath.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::platform::foundation {
namespace {

namespace fs = std::filesystem;

// Runs each test once per BeneathResolution, on a fresh tree. "base" is the directory that paths
// must stay beneath, holding the files f and d/g and a set of links, and "x" lies next to it as
// the target to be kept out of reach.
class OpenBeneathTest : public ::testing::TestWithParam<BeneathResolution> {
 protected:
  void SetUp() override {
    setBeneathResolution(GetParam());
    root_ = fs::canonical(tideway::testing::makeTemporaryDirectory("tideway-beneath")).string();
    base_ = root_ + "/base";
    fs::create_directories(base_ + "/d");
    std::ofstream(base_ + "/f") << "f";
    std::ofstream(base_ + "/d/g") << "g";
    std::ofstream(root_ + "/x") << "outside";
    // A link stores its target as text and needs no existing target, which lets l1 and l2 point at
    // each other. Relative targets are read from base, where the links lie.
    const auto link = [&](const std::string& target, const std::string& name) { fs::create_symlink(target, base_ + "/" + name); };
    link("..", "up");
    link("/etc", "abs");
    link("d/g", "inLink");
    link("inLink", "chain");
    link("l2", "l1");
    link("l1", "l2");
    link("d/..", "dUp");
    link("d/../../x", "escape");
    // O_PATH gives a handle that marks a place in the tree, enough to start a lookup from but not
    // to read.
    directory_ = ::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory_, 0);
  }
  void TearDown() override {
    ::close(directory_);
    setBeneathResolution(resolution_);
    fs::remove_all(root_);
  }

  // "ok <content>" (or "ok" for what is not a file to read), or the error's name.
  std::string open(const std::string& path, int flags = O_RDONLY) {
    errno = 0;
    const int descriptor = openBeneath(directory_, path, flags, 0600);
    if (descriptor < 0) return strerrorname_np(errno);
    char buffer[16] = {};
    // Descriptors opened with these flags can't be read as files, so the read is skipped and plain
    // "ok" is returned.
    const ssize_t got = (flags & (O_PATH | O_DIRECTORY | O_WRONLY)) ? 0 : ::read(descriptor, buffer, sizeof buffer - 1);
    ::close(descriptor);
    return got > 0 ? "ok " + std::string(buffer, static_cast<std::size_t>(got)) : "ok";
  }

  // Set when the fixture is constructed, before SetUp switches the resolution, so TearDown can put
  // back the setting that other tests expect.
  const BeneathResolution resolution_ = beneathResolution();
  std::string root_, base_;
  int directory_ = -1;
};

// A path may go up as long as no step leaves base: "d/../f" opens, "up/base/f" doesn't. Links
// follow the same rule, so "dUp/f" passes through "d/.." and still opens.
TEST_P(OpenBeneathTest, OpensWhatLiesBeneathAndRefusesTheRest) {
  const struct {
    std::string path;
    int flags;
    std::string expected;
  } cases[] = {
      {"f", O_RDONLY, "ok f"},
      {"d/g", O_RDONLY, "ok g"},
      {"d/../f", O_RDONLY, "ok f"},
      {"chain", O_RDONLY, "ok g"},
      {"dUp/f", O_RDONLY, "ok f"},
      {"", O_PATH | O_DIRECTORY, "ok"},
      {"abs", O_PATH | O_NOFOLLOW, "ok"},  // the link itself
      {"new", O_WRONLY | O_CREAT, "ok"},
      {"..", O_PATH, "EXDEV"},
      {"d/../..", O_PATH, "EXDEV"},
      {"/etc/passwd", O_RDONLY, "EXDEV"},
      {"abs", O_RDONLY, "EXDEV"},
      {"abs/passwd", O_RDONLY, "EXDEV"},
      {"up", O_PATH, "EXDEV"},
      {"up/base/f", O_RDONLY, "EXDEV"},  // out and back in is out
      {"escape", O_RDONLY, "EXDEV"},
      {"l1", O_RDONLY, "ELOOP"},
      {"missing/x", O_RDONLY, "ENOENT"},
      {"f/x", O_RDONLY, "ENOTDIR"},
      {std::string("f\0/../../x", 10), O_RDONLY, "EINVAL"},
  };
  // The case with a zero byte has its length, 10, spelled out. Cut at that byte it would be just
  // "f" and would open, so it must be refused as a whole.
  for (const auto& c : cases) EXPECT_EQ(open(c.path, c.flags), c.expected) << c.path;
  // The O_CREAT case has to create its file inside base, not merely return a descriptor.
  EXPECT_TRUE(fs::exists(base_ + "/new"));
}

INSTANTIATE_TEST_SUITE_P(BothResolutions, OpenBeneathTest,
                         ::testing::Values(BeneathResolution::kernel, BeneathResolution::walk),
                         [](const auto& info) { return info.param == BeneathResolution::kernel ? "kernel" : "walk"; });

}  // namespace
}  // namespace tideway::platform::foundation
