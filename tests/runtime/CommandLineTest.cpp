// The command lines of the window and the desktop entry beside the others: what each becomes, and the
// mistakes that are refused with a reason.
#include <gtest/gtest.h>

#include "runtime/CommandLine.hpp"

namespace tideway::runtime {
namespace {

using Command = CommandLine::Command;

// `tideway` with these arguments: the line when it is read, nothing when it is refused with a reason.
std::optional<CommandLine> parsed(const std::vector<std::string>& arguments, bool expectRead) {
  // The first element stands for the program's name, as in argv, so the table rows hold just what
  // follows it.
  std::vector<std::string> line{"tideway"};
  line.insert(line.end(), arguments.begin(), arguments.end());
  std::string error;
  auto read = parseCommandLine(line, error);
  const std::string shown = ::testing::PrintToString(arguments);
  EXPECT_EQ(read.has_value(), expectRead) << shown << ": " << error;
  if (!read) {
    // A refusal without a reason counts as a failure even where a refusal was expected.
    EXPECT_FALSE(error.empty()) << shown;
  }
  // A line that was read although a refusal was expected is held back, so callers skip their field
  // checks. The mismatch has already been recorded above.
  return expectRead ? read : std::nullopt;
}

TEST(CommandLineTest, WindowAndDesktopEntryCommands) {
  // Words after the application's folder become launchURLs for `run`, while an option's value such
  // as "debug" does not. The same extra words are refused for `install-desktop` and `serve`. `run`
  // needs either a folder or --stdio, not both, and `agent` takes no folder. An option with its
  // value missing, as in `agent --container`, is refused too.
  const struct {
    std::vector<std::string> arguments;
    std::optional<Command> command;  // nothing: refused
    std::vector<std::string> urls;
  } cases[] = {
      {{"run", "app"}, Command::runWindow, {}},
      {{"run", "app", "demo://item/4", "notes.txt", "--log-level", "debug"}, Command::runWindow, {"demo://item/4", "notes.txt"}},
      {{"run", "--stdio"}, Command::runStdio, {}},
      {{"install-desktop", "app", "--config", "x.json"}, Command::installDesktop, {}},
      {{"serve", "app"}, Command::serve, {}},
      {{"run"}, std::nullopt, {}},
      {{"run", "app", "--stdio"}, std::nullopt, {}},
      {{"run", "app", "--virtual-clock"}, std::nullopt, {}},
      {{"install-desktop"}, std::nullopt, {}},
      {{"install-desktop", "app", "demo://item/4"}, std::nullopt, {}},
      {{"serve", "app", "demo://item/4"}, std::nullopt, {}},
      {{"agent"}, Command::agent, {}},
      {{"agent", "--container", "c", "--config", "x.json", "--virtual-clock", "--log-level", "debug"}, Command::agent, {}},
      {{"agent", "app"}, std::nullopt, {}},
      {{"agent", "--port", "1"}, std::nullopt, {}},
      {{"agent", "--container"}, std::nullopt, {}},
  };
  for (const auto& item : cases) {
    const std::string shown = ::testing::PrintToString(item.arguments);
    const auto line = parsed(item.arguments, item.command.has_value());
    // Nothing comes back both for an expected refusal and for a failed reading, and in either case
    // there are no fields to compare.
    if (!line) continue;
    EXPECT_EQ(line->command, *item.command) << shown;
    EXPECT_EQ(line->launchURLs, item.urls) << shown;
    // `run --stdio` and `agent` are given no folder, so there is none to check.
    if (line->command != Command::runStdio && line->command != Command::agent) {
      EXPECT_EQ(line->appDirectory, "app") << shown;
    }
  }
}

TEST(CommandLineTest, ShippingCommands) {
  // `dev` has no command of its own: it becomes runWindow, or serve with --browser, and the dev
  // flag sets it apart from plain `run` and `serve`. `bundle` with just a folder is refused, while
  // adding --deb makes it valid. --log-format is accepted for `dev --browser` but refused for
  // `agent`, and the value xml is refused for `run --stdio`.
  const struct {
    std::vector<std::string> arguments;
    std::optional<Command> command;  // nothing: refused
    // Rows that leave this out expect false, so a command other than `dev` that set the flag would
    // fail.
    bool dev = false;
  } cases[] = {
      {{"create", "app"}, Command::create},
      {{"create", "app", "--id", "org.example.app", "--name", "My App"}, Command::create},
      {{"create"}, std::nullopt},
      {{"create", "app", "--port", "1"}, std::nullopt},
      {{"dev", "app"}, Command::runWindow, true},
      {{"dev", "app", "--browser", "--port", "0", "--log-format", "json"}, Command::serve, true},
      {{"dev", "app", "--virtual-clock"}, std::nullopt},
      {{"dev"}, std::nullopt},
      {{"bundle", "app", "--deb", "--out", "dist"}, Command::bundle},
      {{"bundle", "app"}, std::nullopt},
      {{"agent", "--container", "c", "--log-level", "debug"}, Command::agent},
      {{"agent", "--log-format", "json"}, std::nullopt},
      {{"run", "--stdio", "--log-format", "xml"}, std::nullopt},
  };
  for (const auto& item : cases) {
    const std::string shown = ::testing::PrintToString(item.arguments);
    const auto line = parsed(item.arguments, item.command.has_value());
    if (!line) continue;
    EXPECT_EQ(line->command, *item.command) << shown;
    EXPECT_EQ(line->dev, item.dev) << shown;
  }
}

}  // namespace
}  // namespace tideway::runtime
