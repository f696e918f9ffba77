// The front door's seam to the window: `tideway` needs none of the desktop's libraries (nor libcurl
// and its TLS library, which are loaded on the first download), hands the window's commands to the window program beside it,
// and says why when there is none; its version is the project's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

namespace fs = std::filesystem;

std::string commandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string text;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

TEST(FrontDoorTest, TheFrontDoorLoadsNoDesktopLibraryAndNoLibcurlAtStart) {
  const std::string libraries = commandOutput("ldd '" TIDEWAY_BINARY "'");
  ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  for (const char* name : {"libgtk", "libgdk", "libwebkit2gtk", "libjavascriptcoregtk", "libcurl", "libcrypto", "libssl"}) {
    EXPECT_EQ(libraries.find(name), std::string::npos) << name << " in\n" << libraries;
  }
}

TEST(FrontDoorTest, WithoutTheirProgramsTheWindowsAndTheAgentsCommandsEndWithTwoAndSayWhy) {
  const fs::path folder = makeTemporaryDirectory("tideway-front-door");
  const fs::path alone = folder / "tideway";
  fs::copy_file(TIDEWAY_BINARY, alone);
  const std::string app = TIDEWAY_FIXTURES "/desktop/selfcheck";
  const struct {
    std::vector<std::string> arguments;
    std::string why;
  } cases[] = {
      {{"run", app}, "this build has no desktop window"},
      {{"install-desktop", app}, "this build has no desktop support"},
      {{"agent"}, "this build has no delivery agent"},
  };
  for (const auto& item : cases) {
    TidewayProcess process(alone.string(), item.arguments);
    process.finish();
    EXPECT_EQ(process.exitStatus(), 2) << item.arguments[0];
    EXPECT_NE(process.errorText().find(item.why), std::string::npos) << process.errorText();
  }
  fs::remove_all(folder);
}

TEST(FrontDoorTest, TheVersionIsTheProjects) {
  TidewayProcess process(TIDEWAY_BINARY, {"--version"});
  const auto lines = process.finish();
  EXPECT_EQ(process.exitStatus(), 0);
  EXPECT_EQ(lines, std::vector<std::string>{"tideway " TIDEWAY_VERSION});
}

}  // namespace
}  // namespace tideway::testing
