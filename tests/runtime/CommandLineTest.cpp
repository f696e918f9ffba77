// The command lines of the window and the desktop entry beside the others: what each becomes, and the
// mistakes that are refused with a reason.
#include <gtest/gtest.h>

#include "runtime/CommandLine.hpp"

namespace tideway::runtime {
namespace {

using Command = CommandLine::Command;

TEST(CommandLineTest, WindowAndDesktopEntryCommands) {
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
    std::vector<std::string> arguments{"tideway"};
    arguments.insert(arguments.end(), item.arguments.begin(), item.arguments.end());
    std::string error;
    const auto line = parseCommandLine(arguments, error);
    const std::string shown = ::testing::PrintToString(item.arguments);
    ASSERT_EQ(line.has_value(), item.command.has_value()) << shown << ": " << error;
    if (!line) {
      EXPECT_FALSE(error.empty()) << shown;
      continue;
    }
    EXPECT_EQ(line->command, *item.command) << shown;
    EXPECT_EQ(line->launchURLs, item.urls) << shown;
    if (line->command != Command::runStdio && line->command != Command::agent) EXPECT_EQ(line->appDirectory, "app") << shown;
  }
}

TEST(CommandLineTest, ShippingCommands) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<Command> command;  // nothing: refused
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
    std::vector<std::string> arguments{"tideway"};
    arguments.insert(arguments.end(), item.arguments.begin(), item.arguments.end());
    std::string error;
    const auto line = parseCommandLine(arguments, error);
    const std::string shown = ::testing::PrintToString(item.arguments);
    ASSERT_EQ(line.has_value(), item.command.has_value()) << shown << ": " << error;
    if (!line) {
      EXPECT_FALSE(error.empty()) << shown;
      continue;
    }
    EXPECT_EQ(line->command, *item.command) << shown;
    EXPECT_EQ(line->dev, item.dev) << shown;
  }
}

}  // namespace
}  // namespace tideway::runtime
