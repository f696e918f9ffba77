// An error line names the call it answers wherever the line's id can be read, so that the web
// application's promise settles.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/JsonText.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

using testing::messagesOfType;
using testing::resultFor;

// Feeds the test host lines that it has to refuse and checks that each error carries the id and
// the number of its line; a second test checks how a very large integer comes back. Both run a
// whole session in a fresh container, which they remove before looking at the collected messages.
TEST(ErrorLineId, LinesThatCannotBeReadStillNameTheirCall) {
  struct Case {
    std::string line;
    std::optional<std::string> id;
  };
  // The lines fail in different ways: a lone surrogate, text cut off inside a string, a number too
  // large for a double, and well-formed requests for things that do not exist. In the last line
  // the one id sits inside options, so it is not the call's and none may be reported.
  const std::vector<Case> cases = {
      {R"({"type":"call","id":"surrogate","plugin":"Probe","method":"echo","options":{"s":"\ud800"}})", "surrogate"},
      {R"({"type":"call","id":"cut","plugin":"Probe","method":"echo","options":{"s":"a)", "cut"},
      {R"({"type":"call","id":"huge","plugin":"Probe","method":"echo","options":{"x":1e400}})", "huge"},
      {R"({"type":"sim","id":"s1","op":"no.such.thing"})", "s1"},
      {R"({"type":"listen","id":"l1","plugin":"Nope","event":"x"})", "l1"},
      {R"({"type":"call","options":{"id":"nested"},"plugin":"Probe","method":"echo",})", {}},
  };
  std::vector<std::string> input;
  for (const auto& c : cases) input.push_back(c.line);
  const auto container = testing::makeTemporaryDirectory();
  const auto session = testing::runSession(TIDEWAY_TESTHOST, {"--container", container, "--virtual-clock"}, input);
  std::filesystem::remove_all(container);
  EXPECT_EQ(session.exitStatus, 0) << session.errorText;
  const auto errors = messagesOfType(session, "error");
  // Stops here on a different count, since the loop indexes errors by case.
  ASSERT_EQ(errors.size(), cases.size()) << session.errorText;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(errors[i].getString("id"), cases[i].id) << cases[i].line;
    EXPECT_EQ(errors[i].getDouble("line"), static_cast<double>(i + 1)) << cases[i].line;
  }
}

TEST(ErrorLineId, AnIntegerBeyondSixtyFourBitsIsADouble) {
  const auto container = testing::makeTemporaryDirectory();
  const auto session = testing::runSession(
      TIDEWAY_TESTHOST, {"--container", container, "--virtual-clock"},
      {R"({"type":"call","id":"7","plugin":"Probe","method":"echo","options":{"x":18446744073709552000}})"});
  std::filesystem::remove_all(container);
  const auto result = resultFor(session, "7");
  ASSERT_TRUE(result) << session.errorText;
  EXPECT_EQ(result->getBool("ok"), true);
  // The number is above 18446744073709551615, the largest unsigned 64-bit value. The literal here
  // rounds to the same double as the one sent, so exact equality holds.
  EXPECT_EQ(result->getObject("data")->getDouble("x"), 18446744073709552000.0);
}

}  // namespace
}  // namespace tideway
