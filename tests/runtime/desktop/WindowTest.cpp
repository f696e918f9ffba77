// `tideway run APP_DIR` in a window under a virtual X server: the self-check page exercises the plugins
// through the real bridge; a second launch hands its URL over; focus and visibility drive the App
// plugin's events; a crashed web process is replaced.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "DesktopTesting.hpp"
#include "json/JsonText.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

namespace fs = std::filesystem;

const std::string kApp = fixturePath("desktop/selfcheck");

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.unavailable().empty()) GTEST_SKIP() << desktop_.unavailable();
    container_ = makeTemporaryDirectory("tideway-window");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!container_.empty()) fs::remove_all(container_, ignored);
  }

  std::unique_ptr<DesktopProcess> launch(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"run", kApp, "--container", container_, "--log-level", "debug"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<DesktopProcess>(TIDEWAY_BINARY, arguments);
  }

  // The self-check's report, once the page has run it.
  json::JsonObject selfCheck(DesktopProcess& window) {
    auto report = window.waitForReport("tideway-check ");
    EXPECT_TRUE(report) << window.output();
    return report.value_or(json::JsonObject{});
  }

  // The App events the page heard, from now on, until `count` came.
  std::vector<std::string> events(DesktopProcess& window, std::size_t count) {
    std::vector<std::string> heard;
    while (heard.size() < count) {
      auto event = window.waitForReport("tideway-event ");
      if (!event) break;
      std::string text = event->getString("event").value_or("?");
      if (auto data = event->getObject("data")) {
        if (auto active = data->getBool("isActive")) text += *active ? " active" : " inactive";
        if (auto url = data->getString("url")) text += " " + *url;
      }
      heard.push_back(text);
    }
    return heard;
  }

  VirtualDesktop& desktop_ = VirtualDesktop::shared();
  std::string container_;
};

std::string failures(const json::JsonObject& report) {
  std::string text;
  for (const auto& item : report.getArray("results").value_or(json::JsonArray{})) {
    const auto* result = item.asObject();
    if (result && result->getString("outcome") == "failed") {
      text += result->getString("name").value_or("?") + ": " + result->getString("message").value_or("") + "\n";
    }
  }
  return text;
}

std::optional<json::JsonValue> valueOf(const json::JsonObject& report, const std::string& name) {
  for (const auto& item : report.getArray("results").value_or(json::JsonArray{})) {
    const auto* result = item.asObject();
    if (result && result->getString("name") == name) if (const auto* value = result->find("value")) return *value;
  }
  return std::nullopt;
}

TEST_F(WindowTest, SelfCheckPassesThroughTheRealBridgeAndTheWindowKeepsThePage) {
  auto window = launch({"tidewaycheck://launch/1"});
  const auto report = selfCheck(*window);
  EXPECT_EQ(report.getBool("passed"), true) << failures(report) << window->output();
  const auto launchUrl = valueOf(report, "App.getLaunchUrl");
  ASSERT_TRUE(launchUrl && launchUrl->asString()) << window->output();
  EXPECT_EQ(*launchUrl->asString(), "tidewaycheck://launch/1");
  // The page's last act is to leave for another origin: refused, and it stays.
  EXPECT_TRUE(window->waitForLine("refused to navigate away from the application, to https://example.org/"))
      << window->output();

  XSession x;
  auto main = x.waitForMainWindow(window->pid());
  ASSERT_TRUE(main);
  EXPECT_EQ(x.title(*main), "Self-check passed");
  // The page paints its summary in this green once every check has passed.
  EXPECT_TRUE(x.screenshot(*main, screenshotPath("window.png"), [](const XSession::Picture& picture) {
    return picture.hasColor(0x1a7f37);
  })) << "the window never shows the result";

  x.close(*main);
  EXPECT_EQ(window->waitForExit(), 0) << window->output();
}

TEST_F(WindowTest, ALaunchThatCannotStartEndsWithStatusTwoAndSaysWhy) {
  const struct {
    std::string folder;
    std::string why;
  } cases[] = {
      {fixturePath("desktop/no-such-app"), "is not a folder"},
      {fixturePath("desktop/badconfig"), "tideway.json"},
  };
  for (const auto& item : cases) {
    DesktopProcess window(TIDEWAY_BINARY, {"run", item.folder, "--container", container_});
    EXPECT_EQ(window.waitForExit(), 2) << item.folder;
    EXPECT_NE(window.output().find(item.why), std::string::npos) << window.output();
    EXPECT_EQ(window.output().find("CRITICAL"), std::string::npos) << window.output();
  }
}

TEST_F(WindowTest, ASecondLaunchHandsItsURLToTheRunningWindowAndEnds) {
  auto window = launch();
  selfCheck(*window);
  auto second = launch({"tidewaycheck://item/4?from=desktop"});
  EXPECT_EQ(second->waitForExit(), 0) << second->output();
  EXPECT_EQ(events(*window, 1), std::vector<std::string>{"appUrlOpen tidewaycheck://item/4?from=desktop"})
      << window->output();
}

TEST_F(WindowTest, AnInstalledEntryLetsTheDesktopOpenTheApplicationsURLsInTheWindow) {
  auto window = launch();
  selfCheck(*window);
  DesktopProcess install(TIDEWAY_BINARY, {"install-desktop", kApp});
  ASSERT_EQ(install.waitForExit(), 0) << install.output();
  EXPECT_TRUE(fs::exists(desktop_.home() + "/data/applications/org.tideway.selfcheck.desktop")) << install.output();

  // As a desktop opens a link (with a fresh look at the installed entries): the scheme's handler is the
  // entry, whose command hands the URL over.
  DesktopProcess open("/usr/bin/gio", {"open", "tidewaycheck://from-the-desktop/7"});
  ASSERT_EQ(open.waitForExit(), 0) << open.output();
  EXPECT_EQ(events(*window, 1), std::vector<std::string>{"appUrlOpen tidewaycheck://from-the-desktop/7"})
      << window->output();
}

TEST_F(WindowTest, FocusAndVisibilityOfTheWindowDriveTheLifecycleEventsInOrder) {
  XSession x;
  // Another window has the focus when the application starts, as a window manager would leave it.
  const auto other = x.otherWindow();
  x.focus(other);
  auto window = launch();
  selfCheck(*window);
  auto main = x.waitForMainWindow(window->pid());
  ASSERT_TRUE(main);

  x.focus(*main);
  EXPECT_EQ(events(*window, 1), std::vector<std::string>{"appStateChange active"}) << window->output();
  x.focus(other);
  EXPECT_EQ(events(*window, 1), std::vector<std::string>{"appStateChange inactive"});
  x.hide(*main);
  EXPECT_EQ(events(*window, 1), std::vector<std::string>{"pause"});
  x.show(*main);
  EXPECT_EQ(events(*window, 1), std::vector<std::string>{"resume"});
  x.focus(*main);
  EXPECT_EQ(events(*window, 1), std::vector<std::string>{"appStateChange active"});
  // Hidden straight from the front: through inactive to the background.
  x.hide(*main);
  EXPECT_EQ(events(*window, 2), (std::vector<std::string>{"appStateChange inactive", "pause"}));
}

// Device rows are drawn in blue; the alert grows by a button per device.
bool showsADevice(const std::string& mode, const XSession::Picture& picture) {
  if (mode == "alert") return picture.height > 150;
  return picture.hasPixel([](int red, int, int blue) { return blue - red > 150; });
}

TEST_F(WindowTest, TheDeviceChooserIsADialogOverTheWindowInBothModes) {
  XSession x;
  for (const std::string mode : {"alert", "list"}) {
    auto window = launch({"tidewaycheck://chooser/" + mode});
    auto dialog = x.waitForDialog(window->pid());
    ASSERT_TRUE(dialog) << window->output();
    ASSERT_TRUE(x.screenshot(*dialog, screenshotPath("window-chooser-" + mode + ".png"),
                             [&](const XSession::Picture& picture) { return showsADevice(mode, picture); }))
        << mode << " never shows a device";
    if (mode == "alert") {
      x.close(*dialog);  // the window manager's close button: the alert's cancel action
    } else {
      x.click(*dialog, 200, 75);  // the first row of the list
    }
    const auto answer = window->waitForReport("tideway-chooser ");
    ASSERT_TRUE(answer) << window->output();
    if (mode == "alert") {
      EXPECT_EQ(answer->getString("error"), "requestDevice cancelled.");
    } else {
      const auto device = answer->getObject("device").value_or(json::JsonObject{});
      EXPECT_EQ(device.getString("name").value_or("").rfind("HRM-", 0), 0u) << json::toJsonText(json::JsonValue(*answer));
    }
  }
}

// The web content processes the window started: WebKit's, among the tideway process's descendants
// (under the sandbox's launcher, when there is one).
std::vector<pid_t> webProcessesOf(pid_t ancestor) {
  struct Process {
    pid_t parent;
    std::string command;
  };
  std::map<pid_t, Process> processes;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    processes[std::stoi(name)] = {parent, line.substr(open + 1, close - open - 1)};
  }
  auto descends = [&](pid_t pid) {
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
      auto found = processes.find(pid);
      if (found == processes.end()) return false;
      pid = found->second.parent;
      if (pid == ancestor) return true;
    }
    return false;
  };
  std::vector<pid_t> found;
  for (const auto& [pid, process] : processes) {
    if (process.command.rfind("WebKitWebProces", 0) == 0 && descends(pid)) found.push_back(pid);
  }
  return found;
}

TEST_F(WindowTest, AWebProcessThatCrashesIsReportedAndThePageLoadedAgain) {
  auto window = launch();
  ASSERT_EQ(selfCheck(*window).getBool("passed"), true);
  const auto processes = webProcessesOf(window->pid());
  ASSERT_FALSE(processes.empty()) << "no web process found";
  for (pid_t process : processes) ::kill(process, SIGKILL);
  EXPECT_TRUE(window->waitForLine("the web content process crashed; loading the page again")) << window->output();
  const auto again = selfCheck(*window);
  EXPECT_EQ(again.getBool("passed"), true) << failures(again);
}

}  // namespace
}  // namespace tideway::testing
