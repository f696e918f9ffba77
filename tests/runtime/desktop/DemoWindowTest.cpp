// The demo application in the window, end to end: a person schedules its reminder, and the desktop's
// notification service (python3-dbusmock's, on a session bus of the test's own) is asked to show it
// with the title, the body and the buttons of the reminder's action type.
#include <gtest/gtest.h>

#include <filesystem>

#include "DesktopTesting.hpp"
#include "support/MockNotificationService.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(TIDEWAY_SOURCE_DIR) + "/examples/demo";

// The connection badge in the page's header turns this green once the bridge has greeted the page; the
// page then registers its action types and is ready for the person.
bool showsTheBridgeOpen(const XSession::Picture& picture) { return picture.hasColor(0xd6f2dc); }

std::vector<std::string> texts(const platform::dbus::Variant& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.childCount(); ++i) out.push_back(list.child(i).string().value_or("?"));
  return out;
}

TEST(DemoWindowTest, TheScheduledReminderIsShownByTheDesktopWithItsActionButtons) {
  VirtualDesktop& desktop = VirtualDesktop::shared();
  if (!desktop.unavailable().empty()) GTEST_SKIP() << desktop.unavailable();
  // The window talks to this service: the mock's bus is the session bus while it lives.
  MockNotificationService service;
  ASSERT_EQ(service.failure(), "");
  const std::string container = makeTemporaryDirectory("tideway-demo-window");
  DesktopProcess window(TIDEWAY_BINARY, {"run", kDemo, "--container", container, "--log-level", "debug"});
  ASSERT_TRUE(window.waitForLine("the page has loaded")) << window.output();

  XSession x;
  const auto main = x.waitForMainWindow(window.pid());
  ASSERT_TRUE(main) << window.output();
  ASSERT_TRUE(x.screenshot(*main, screenshotPath("demo-window-ready.png"), showsTheBridgeOpen)) << window.output();
  // The person, from the keyboard: the Notifications tab (the third), then in its panel "Ask
  // permission" and "Schedule in 10 s" (the tabs come first in the page's focus order).
  x.focus(*main);
  for (const char* key : {"Tab", "Tab", "Tab", "Return", "Tab", "Tab", "Return", "Tab", "Return"}) x.pressKey(key);

  // The reminder is due ten seconds after the press, on the real clock: the window has no other.
  const auto notify = service.waitForCall("Notify", std::chrono::seconds(30));
  ASSERT_TRUE(notify) << window.output();
  EXPECT_EQ(notify->child(0).string(), "Tideway Demo");  // the application's name
  EXPECT_EQ(notify->child(3).string(), "Tea is ready");
  EXPECT_EQ(notify->child(4).string().value_or("").rfind("Steeped since ", 0), 0u) << notify->child(4).string().value_or("");
  // A click on the notification ("Open") is the tap; the action type's actions follow as buttons.
  EXPECT_EQ(texts(notify->child(5)), (std::vector<std::string>{"default", "Open", "snooze", "Snooze", "drink", "Drink it"}));
  EXPECT_EQ(platform::dbus::propertiesFrom(notify->child(6))["desktop-entry"].string(), "org.tideway.demo");
  EXPECT_EQ(service.calls("Notify").size(), 1u);
  // A picture of the Notifications tab once its log has the reminder shown (the page hears it just after
  // the service is asked): the next change of what the window shows.
  const std::string picture = screenshotPath("demo-window-notifications.png");
  XSession::Picture before;
  x.capture(*main, picture, [&](const XSession::Picture& now) {
    before = now;
    return true;
  });
  x.screenshot(*main, picture, [&](const XSession::Picture& now) { return now.pixels != before.pixels; }, std::chrono::seconds(5));

  x.close(*main);
  EXPECT_EQ(window.waitForExit(), 0) << window.output();
  std::error_code ignored;
  fs::remove_all(container, ignored);
}

}  // namespace
}  // namespace tideway::testing
