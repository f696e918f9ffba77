// The runtime over the stdio bridge, driven through the test host's Probe plugin.
#include <gtest/gtest.h>

#include "host/JsonText.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

using host::JsonObject;
using host::JsonValue;
using testing::resultFor;
using testing::runSession;

std::string call(const std::string& id, const std::string& method, const std::string& options = "{}",
                 const std::string& plugin = "Probe") {
  return R"({"type":"call","id":")" + id + R"(","plugin":")" + plugin + R"(","method":")" + method +
         R"(","options":)" + options + "}";
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { container_ = testing::makeTemporaryDirectory(); }
  testing::Session run(const std::vector<std::string>& input, bool virtualClock = true) {
    std::vector<std::string> args{"--container", container_};
    if (virtualClock) args.push_back("--virtual-clock");
    return runSession(TIDEWAY_TESTHOST, args, input);
  }
  std::string container_;
};

TEST_F(BridgeTest, UnknownPluginOrMethodIsRejectedAndTheRuntimeGoesOn) {
  const auto session = runSession(TIDEWAY_BINARY, {"--container", container_},
                                  {call("1", "x", "{}", "Nope"), call("2", "nothing", "{}", "App")});
  ASSERT_EQ(session.exitStatus, 0);
  ASSERT_EQ(session.lines.size(), 2u) << session.errorText;
  const auto first = resultFor(session, "1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getBool("ok"), false);
  EXPECT_EQ(first->getObject("error")->getString("code"), "UNIMPLEMENTED");
  EXPECT_EQ(resultFor(session, "2")->getBool("ok"), false);
}

}  // namespace
}  // namespace tideway
