// What the log tells a developer: every line with its time stamp and level (or one JSON object per line),
// which option of a rejected call had the wrong type (the answer stays the plugin's), the method or plugin
// a misspelt name was most likely meant to be, and the plugins' step-by-step trace only at debug.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "json/JsonText.hpp"
#include "runtime/DidYouMean.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

using json::JsonObject;

// Starts the tideway binary as a child process and checks what it writes to its error text, next
// to the answers it gives. Most checks build JSON call lines with callLine, pass them to run,
// which adds a container folder and the virtual clock, and then search the session's errorText;
// resultFor picks the answer that belongs to a call id. The table of near names calls the
// runtime's functions directly, without a process. The port check drives a process of its own,
// since it has to hold a socket open while serve starts.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string callLine(const std::string& id, const std::string& plugin, const std::string& method, const JsonObject& options) {
  return json::toJsonText(json::JsonValue(
      JsonObject{{"type", "call"}, {"id", id}, {"plugin", plugin}, {"method", method}, {"options", options}}));
}

class DeveloperMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { container_ = makeTemporaryDirectory(); }
  // The extra arguments go after the fixed ones, so a test adds just the switch it is about. Runs
  // within one test share container_, so a second run finds whatever the first one left there.
  Session run(const std::vector<std::string>& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--container", container_, "--virtual-clock"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSession(TIDEWAY_BINARY, args, input);
  }
  std::string container_;
};

TEST_F(DeveloperMessagesTest, EveryLogLineHasItsTimeAndLevelAsTextOrAsJson) {
  const std::vector<std::string> input{callLine("1", "Filesytem", "readFile", {})};
  const Session text = run(input);
  // One or more spaces may follow the level, because short levels are padded: the rejected call
  // below is expected as "info" with four spaces.
  const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (debug|info|warning|error) +\S.*$)");
  // Without this check an empty log would pass, as the loop below would have no line to look at.
  ASSERT_FALSE(text.errorText.empty());
  for (const auto& line : linesOf(text.errorText)) EXPECT_TRUE(std::regex_match(line, stamped)) << line;

  const Session json = run(input, {"--log-format", "json"});
  ASSERT_FALSE(json.errorText.empty());
  for (const auto& line : linesOf(json.errorText)) {
    const auto record = json::parseJson(line);
    // This has to be an ASSERT: the checks after it dereference both the record and its object.
    ASSERT_TRUE(record && record->asObject()) << line;
    EXPECT_TRUE(std::regex_match(record->asObject()->getString("time").value_or(""), std::regex(R"(^\d{4}-.*Z$)"))) << line;
    EXPECT_TRUE(record->asObject()->getString("level")) << line;
    EXPECT_TRUE(record->asObject()->getString("message")) << line;
  }
}

TEST_F(DeveloperMessagesTest, ARejectedCallNamesTheOptionOfTheWrongTypeAndKeepsThePluginsAnswer) {
  // The two calls differ in one point: "typed" gives path as the number 7, "absent" leaves it out.
  // The plugin's error has to be the same for both, so the log is where the wrong type shows.
  const Session session = run({callLine("typed", "Filesystem", "readFile", {{"path", 7}, {"directory", "DOCUMENTS"}}),
                               callLine("absent", "Filesystem", "readFile", {{"directory", "DOCUMENTS"}})});
  const auto typed = resultFor(session, "typed");
  const auto absent = resultFor(session, "absent");
  ASSERT_TRUE(typed && absent) << session.errorText;
  EXPECT_EQ(typed->getObject("error"), absent->getObject("error"));
  EXPECT_NE(session.errorText.find("info    call typed (readFile) was rejected with"), std::string::npos) << session.errorText;
  EXPECT_NE(session.errorText.find("its option \"path\" is an integer, not text"), std::string::npos) << session.errorText;
  // An option that is missing is not one of the wrong type, so the second call gets no such line.
  EXPECT_EQ(session.errorText.find("call absent"), std::string::npos) << session.errorText;
}

TEST_F(DeveloperMessagesTest, AMisspeltMethodOrPluginGetsDidYouMeanInTheLog) {
  const Session session = run({callLine("1", "Filesystem", "redFile", {}), callLine("2", "Filesytem", "readFile", {}),
                               callLine("3", "Filesystem", "frobnicate", {})});
  const auto answer = resultFor(session, "1");
  ASSERT_TRUE(answer);
  // The whole message is compared, so a hint that slipped into the answer would fail here; the
  // suggestion belongs in the log.
  EXPECT_EQ(answer->getObject("error")->getString("message"), "Method \"redFile\" is not implemented by plugin \"Filesystem\".");
  EXPECT_NE(session.errorText.find("plugin \"Filesystem\". Did you mean \"readFile\"?"), std::string::npos) << session.errorText;
  EXPECT_NE(session.errorText.find("Did you mean \"Filesystem\"?"), std::string::npos) << session.errorText;
  // A method name with no near match is not logged at the default level.
  EXPECT_EQ(session.errorText.find("frobnicate"), std::string::npos) << session.errorText;
}

TEST(DidYouMeanTest, NamesOneEditAway) {
  const std::vector<std::string> known{"readFile", "readdir", "writeFile", "rename"};
  // A letter missing (redFile), added (readFilee), replaced (readFike) or swapped with its
  // neighbour (raedFile) each counts as one edit, and so does a change of case (readfile). rdFile
  // lacks two letters and gets nothing, as does readdir, which is already a known name.
  const struct {
    const char* name;
    std::vector<std::string> near;
  } cases[] = {
      {"redFile", {"readFile"}},    {"readFilee", {"readFile"}}, {"raedFile", {"readFile"}}, {"readFike", {"readFile"}},
      {"readdir", {}},              {"rdFile", {}},              {"readfile", {"readFile"}}, {"readir", {"readdir"}},
      {"", {}},                     {"xyz", {}},
  };
  for (const auto& item : cases) EXPECT_EQ(runtime::oneEditAway(item.name, known), item.near) << item.name;
  // Dropping the x gives readdir and changing it to s gives readdirs, so both are offered. The
  // text starts with a space so that it can follow a finished sentence.
  EXPECT_EQ(runtime::didYouMean("readdirx", {"readdir", "readdirs"}), " Did you mean \"readdir\" or \"readdirs\"?");
}

TEST_F(DeveloperMessagesTest, ThePluginsTraceShowsOnlyAtDebug) {
  const std::vector<std::string> input{callLine("1", "BluetoothLe", "initialize", {})};
  EXPECT_EQ(run(input).errorText.find("BluetoothLe -"), std::string::npos);
  EXPECT_NE(run(input, {"--log-level", "debug"}).errorText.find("BluetoothLe - Resolve"), std::string::npos);
}

TEST_F(DeveloperMessagesTest, ServeOnAPortInUseSuggestsAnyFreePort) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname below reads back
  // which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  TidewayProcess serve(TIDEWAY_BINARY, {"serve", container_, "--port", port, "--container", container_ + "/data"});
  // The process must end before the socket is closed, or the port could be free again when serve
  // tries it.
  serve.finish();
  ::close(taken);
  EXPECT_EQ(serve.exitStatus(), 2);
  EXPECT_NE(serve.errorText().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << serve.errorText();
  EXPECT_NE(serve.errorText().find("try --port 0"), std::string::npos) << serve.errorText();
}

}  // namespace
}  // namespace tideway::testing
