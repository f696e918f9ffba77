// The configuration's "bridge" limits: counts of at least one are taken, anything else keeps the default.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/RuntimeConfig.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::runtime {
namespace {

// Each case's "bridge" object is written into a configuration file, loaded with loadConfig and
// compared limit by limit with the numbers beside it. Rows that expect a default read it from a
// default-constructed Bridge, so a changed default needs no change in the table.
TEST(BridgeLimitsConfig, CountsOfAtLeastOneAreTakenAnythingElseKeepsTheDefault) {
  struct Case {
    const char* bridge;
    std::size_t calls, bytes, values;
  };
  const RuntimeConfig::Bridge defaults;
  const std::vector<Case> cases = {
      {R"({})", defaults.waitingCalls, defaults.unwrittenBytes, defaults.valuesPerStream},
      {R"({"waitingCalls": 8, "unwrittenBytes": 65536, "valuesPerStream": 1})", 8, 65536, 1},
      {R"({"waitingCalls": 0, "unwrittenBytes": -5, "valuesPerStream": 2.5})", defaults.waitingCalls,
       defaults.unwrittenBytes, defaults.valuesPerStream},
      {R"({"waitingCalls": "8", "valuesPerStream": null})", defaults.waitingCalls, defaults.unwrittenBytes,
       defaults.valuesPerStream},
  };
  const std::string dir = testing::makeTemporaryDirectory();
  for (const auto& c : cases) {
    const std::string path = dir + "/tideway.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadConfig opens it. Opening it again for the next case truncates it, so no text
    // is left over.
    std::ofstream(path) << R"({"bridge": )" << c.bridge << "}";
    std::string error;
    const auto config = loadConfig(path, error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->bridge.waitingCalls, c.calls) << c.bridge;
    EXPECT_EQ(config->bridge.unwrittenBytes, c.bytes) << c.bridge;
    EXPECT_EQ(config->bridge.valuesPerStream, c.values) << c.bridge;
  }
}

}  // namespace
}  // namespace tideway::runtime
