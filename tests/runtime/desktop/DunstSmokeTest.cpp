// One look at a real notification service: Tideway with its desktop presenter shows a notification
// through Debian's dunst on the virtual X server, with the category's actions; the picture of the screen
// is kept in the build folder (screenshots/dunst-notification.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "DesktopTesting.hpp"
#include "json/JsonText.hpp"
#include "platform/dbus/Connection.hpp"
#include "support/ChildProcess.hpp"
#include "support/PrivateBus.hpp"
#include "support/TidewayProcess.hpp"

// Last: its macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace tideway::testing {
namespace {

namespace fs = std::filesystem;

TEST(DunstSmoke, ANotificationWithItsActionsShowsOnARealNotificationService) {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  if (!desktop.unavailable().empty()) GTEST_SKIP() << desktop.unavailable();
  auto dunst = programInPath("dunst");
  ASSERT_TRUE(dunst) << "dunst is needed (scripts/bootstrap installs it)";
  const std::string folder = makeTemporaryDirectory("tideway-dunst");
  const std::string dunstrc = folder + "/dunstrc";
  std::ofstream(dunstrc) << "[global]\n  markup = full\n  font = DejaVu Sans 11\n  width = 420\n  offset = 20x20\n  origin = top-right\n"
                            "  show_indicators = yes\n[urgency_normal]\n  background = \"#1e3a5f\"\n  foreground = \"#ffffff\"\n"
                            "  timeout = 0\n";
  const pid_t service = spawnChild({*dunst, "-config", dunstrc});
  std::string error;
  auto bus = platform::dbus::Connection::open(platform::dbus::Bus::session, error);
  ASSERT_TRUE(bus) << error;
  ASSERT_TRUE(waitForOwner(*bus, "org.freedesktop.Notifications", true, kPatience));
  bus.reset();

  const std::string config = folder + "/tideway.json";
  std::ofstream(config) << R"({"appId": "org.tideway.smoke", "bundle": {"CFBundleDisplayName": "Tideway Demo"},)"
                        << R"( "notifications": {"presenter": "desktop"}})";
  TidewayProcess app(TIDEWAY_BINARY, {"run", "--stdio", "--virtual-clock", "--config", config, "--container", folder + "/c"});
  app.send(R"({"type":"call","id":"1","plugin":"LocalNotifications","method":"registerActionTypes","options":{"types":[)"
           R"({"id":"TEA","actions":[{"id":"snooze","title":"Snooze"},{"id":"drink","title":"Drink it","foreground":true}]}]}})");
  app.send(R"({"type":"call","id":"2","plugin":"LocalNotifications","method":"schedule","options":{"notifications":[)"
           R"({"id":1,"title":"Tea is ready","body":"Steeped <b>3</b> minutes, 2 < 3 & ready.","actionTypeId":"TEA"}]}})");
  for (int answered = 0; answered < 2;) {
    auto line = app.readLine();
    ASSERT_TRUE(line) << app.errorText();
    if (line->find(R"("type":"result")") != std::string::npos) ++answered;
  }

  XSession x;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const unsigned long root = DefaultRootWindow(display);
  fs::create_directories(screenshotPath(""));
  // The screen has more than its black background once dunst drew the notification; a few looks.
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(shown = x.capture(root, screenshotPath("dunst-notification.png"))) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  EXPECT_TRUE(shown) << "dunst drew nothing";
  app.finish();
  stopChild(service);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tideway::testing
