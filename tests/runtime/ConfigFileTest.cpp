// The configuration file against its schema: where a syntax error is, which key has the wrong type,
// which keys are unknown; and every configuration the project ships reads cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/RuntimeConfig.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

using runtime::loadConfig;

// Configuration texts are written to a file in a temporary folder and given to loadConfig, which
// returns a configuration or fills in the error text. Most tests compare that text, or the
// warnings kept in the configuration, with the file's path as prefix. The last test starts the
// real program instead, to see how the same findings reach its log and its exit status. The folder
// is made before each test and removed after it.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing::makeTemporaryDirectory("tideway-config"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Each call overwrites the same file, so a text has to be loaded before the next is written. The
  // stream is closed at the end of its statement, ahead of any reading. The path is returned
  // because the messages begin with it.
  std::string write(const std::string& text) {
    const std::string path = folder_ + "/tideway.json";
    std::ofstream(path) << text;
    return path;
  }
  std::string folder_;
};

TEST_F(ConfigFile, ASyntaxErrorNamesItsLineAndColumn) {
  // The column is where the reader stopped: the end of the token it did not expect.
  const std::string path = write("{\n  \"appId\": \"x\",\n  \"bluetooth\": { \"backend\" \"sim\" }\n}\n");
  std::string error;
  EXPECT_FALSE(loadConfig(path, error));
  // rfind from position 0 tests for a prefix, which leaves the parser's own wording after "syntax
  // error" open.
  EXPECT_EQ(error.rfind(path + ": line 3, column 32: syntax error", 0), 0u) << error;
}

// The text is well-formed JSON, but its exponent is far beyond what a double can hold. The message
// quotes the number and gives no line or column.
TEST_F(ConfigFile, ANumberBeyondTheDoubleRangeIsRefusedWithAReason) {
  const std::string path = write(R"({"window": {"width": 44444444444444444e4444444444444444}})");
  std::string error;
  EXPECT_FALSE(loadConfig(path, error));
  EXPECT_EQ(error, path + ": number overflow parsing '44444444444444444e4444444444444444'");
}

TEST_F(ConfigFile, AValueOfTheWrongKindNamesItsPathAndWhatIsExpected) {
  struct Case {
    const char* text;
    const char* errors;  // one line each, without the file's name
  };
  // All errors in a file are reported together, ordered by key and not by place in the text:
  // "world" is written before "backend" but listed after it. Array positions count from 0, so the
  // 3 in ["en", 3] is localizations[1]. A wrong value at the top has no path, leaving just
  // "expected object".
  const Case cases[] = {
      {R"([])", "expected object"},
      {R"({"appId": 7})", "appId: expected string"},
      {R"({"bluetooth": "sim"})", "bluetooth: expected object"},
      {R"({"bluetooth": {"world": 5, "backend": "radio"}})",
       "bluetooth.backend: expected one of \"sim\", \"bluez\", \"auto\", \"none\"\nbluetooth.world: expected string"},
      {R"({"bundle": {"localizations": ["en", 3], "strings": {"de": {"Reminder": false}}}})",
       "bundle.localizations[1]: expected string\nbundle.strings.de.Reminder: expected string"},
      {R"({"plugins": {"LocalNotifications": {"presentationOptions": "banner"}}})",
       "plugins.LocalNotifications.presentationOptions: expected array"},
      {R"({"plugins": {"LocalNotifications": {"presentationOptions": ["banner", 3]}, "BluetoothLe": {"displayStrings": {"cancel": 3}}}})",
       "plugins.BluetoothLe.displayStrings.cancel: expected string\nplugins.LocalNotifications.presentationOptions[1]: expected string"},
      {R"({"window": {"width": "wide", "developerExtras": 1}})",
       "window.developerExtras: expected boolean\nwindow.width: expected integer"},
      {R"({"notifications": {"authorization": "maybe"}, "ui": {"presenter": 1}})",
       "notifications.authorization: expected one of \"notDetermined\", \"denied\", \"authorized\", \"provisional\", "
       "\"ephemeral\"\nui.presenter: expected string"},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.text);
    std::string expected;
    // Splits the expected text at its newlines and puts the file's path before each piece. "a\nb"
    // becomes "path: a\npath: b". On the last piece find returns npos, so substr takes all that
    // remains and the emptied view ends the loop.
    for (std::string_view rest = c.errors; !rest.empty();) {
      const auto end = rest.find('\n');
      expected += (expected.empty() ? "" : "\n") + path + ": " + std::string(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    std::string error;
    EXPECT_FALSE(loadConfig(path, error)) << c.text;
    EXPECT_EQ(error, expected) << c.text;
  }
}

TEST_F(ConfigFile, TheBridgeBoundsAreCountsOfAtLeastOne) {
  std::string error;
  // An empty "bridge" object is valid and leaves the three bounds at their defaults.
  const auto defaults = loadConfig(write(R"({"bridge": {}})"), error);
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->bridge.waitingCalls, 1024u);
  // 64 << 20 is 67108864 bytes, or 64 MiB.
  EXPECT_EQ(defaults->bridge.unwrittenBytes, std::size_t{64} << 20);
  EXPECT_EQ(defaults->bridge.valuesPerStream, 1024u);
  const auto given = loadConfig(write(R"({"bridge": {"waitingCalls": 8, "unwrittenBytes": 65536, "valuesPerStream": 1}})"), error);
  ASSERT_TRUE(given) << error;
  EXPECT_EQ(given->bridge.waitingCalls, 8u);
  EXPECT_EQ(given->bridge.unwrittenBytes, 65536u);
  EXPECT_EQ(given->bridge.valuesPerStream, 1u);
  for (const char* bad : {R"({"waitingCalls": 0})", R"({"waitingCalls": 2.5})", R"({"waitingCalls": "8"})"}) {
    EXPECT_FALSE(loadConfig(write(std::string(R"({"bridge": )") + bad + "}"), error)) << bad;
    EXPECT_NE(error.find("bridge.waitingCalls"), std::string::npos) << error;
  }
}

// Unknown keys at three depths give warnings while the file still loads. "$schema" and the free
// keys under "bundle" give none. The misspelt plugin name is reported once, without a further
// warning for what lies inside it.
TEST_F(ConfigFile, UnknownKeysAreWarningsAndTheRestIsRead) {
  const std::string path = write(R"({
    "$schema": "../docs/tideway.schema.json",
    "appId": "org.example.x",
    "colour": "blue",
    "plugins": {"LocalNotification": {"presentationOptions": ["banner"]},
                "BluetoothLe": {"displayStrings": {"scanning": "Looking...", "scan": "?"}}},
    "bundle": {"CFBundleDisplayName": "X", "NSAnything": {"any": ["value"]}}
  })");
  std::string error;
  const auto config = loadConfig(path, error);
  ASSERT_TRUE(config) << error;
  // Warnings come in key order, so the one for BluetoothLe precedes the one for LocalNotification,
  // although the file has them the other way round.
  EXPECT_EQ(config->warnings, (std::vector<std::string>{path + ": colour: unknown key",
                                                         path + ": plugins.BluetoothLe.displayStrings.scan: unknown key",
                                                         path + ": plugins.LocalNotification: unknown key"}));
  EXPECT_EQ(config->appId, "org.example.x");
  EXPECT_EQ(config->bundleInfo->getString("CFBundleDisplayName"), "X");  // an information dictionary takes any key
}

TEST_F(ConfigFile, TheConfigurationsTheProjectShipsReadWithoutAWord) {
  const std::string source = TIDEWAY_SOURCE_DIR;
  // Paths are relative to the source folder built in as TIDEWAY_SOURCE_DIR, so the test does not
  // depend on the working directory.
  for (const std::string relative : {"examples/config.json", "examples/demo/tideway.json",
                                     "tests/fixtures/desktop/selfcheck/tideway.json", "tests/fixtures/config/every-key.json"}) {
    std::string error;
    const auto config = loadConfig(source + "/" + relative, error);
    ASSERT_TRUE(config) << relative << ": " << error;
    // front() is evaluated just when the expectation fails, that is when there is at least one
    // warning, so it is not called on an empty list.
    EXPECT_TRUE(config->warnings.empty()) << relative << ": " << config->warnings.front();
  }
}

TEST_F(ConfigFile, TheHostLogsUnknownKeysAndRefusesAWrongType) {
  const std::string container = folder_ + "/container";
  const std::string unknown = folder_ + "/unknown.json";
  std::ofstream(unknown) << R"({"plugins": {"LocalNotification": {}}})";
  // With no input lines the session ends once it has started, which is enough to see the log. An
  // unknown key is a warning and the exit status stays 0.
  auto session = testing::runSession(TIDEWAY_BINARY, {"--config", unknown, "--container", container}, {});
  EXPECT_EQ(session.exitStatus, 0) << session.errorText;
  EXPECT_NE(session.errorText.find("warning " + unknown + ": plugins.LocalNotification: unknown key"), std::string::npos)
      << session.errorText;

  const std::string wrong = folder_ + "/wrong.json";
  std::ofstream(wrong) << R"({"bluetooth": {"world": ["a.json"]}})";
  session = testing::runSession(TIDEWAY_BINARY, {"--config", wrong, "--container", container}, {});
  // A wrong type stops the program with status 2, and the message has the same path and wording as
  // the one from loadConfig.
  EXPECT_EQ(session.exitStatus, 2);
  EXPECT_NE(session.errorText.find(wrong + ": bluetooth.world: expected string"), std::string::npos) << session.errorText;
}

}  // namespace
}  // namespace tideway
