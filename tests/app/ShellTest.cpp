// The application delegate's forwarding to the host's relay, and the platform's lifecycle order.
#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "host/AppEventRelay.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"

namespace tideway {
namespace {

namespace foundation = platform::foundation;
namespace ui = platform::ui;
using host::AppEventRelay;

// Calls the delegate directly and collects in `posted` what the relay announces under its two
// names, so a test can compare the announcements with the one URL the relay keeps. The relay and
// the notification center are process-wide singletons, so whatever a test leaves in them would
// reach the next one.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that expect no lastURL depend on this reset, since an earlier test may have recorded
    // one.
    AppEventRelay::shared().reset();
    for (const char* name : {AppEventRelay::kOpenURLNotification, AppEventRelay::kUniversalLinkNotification}) {
      // Both registrations use `this` as their observer, so the single removal in TearDown ends
      // them together.
      center().addObserver(this, [this](const foundation::Notification& n) { posted.push_back(n); }, name);
    }
  }
  // The callbacks capture the fixture, so they must be gone before it is destroyed; a later post
  // would otherwise write into a dead `posted`.
  void TearDown() override { center().removeObserver(static_cast<const void*>(this)); }
  static foundation::NotificationCenter& center() { return foundation::NotificationCenter::defaultCenter(); }

  app::AppDelegate delegate;
  ui::Application& application = ui::Application::shared();
  std::vector<foundation::Notification> posted;
};

TEST_F(ShellTest, LaunchOptionsAreIgnored) {
  const auto url = *foundation::URL::fromString("demo://launch");
  EXPECT_TRUE(delegate.didFinishLaunching(application, {{"UIApplicationLaunchOptionsURLKey", url}}));
  // A URL in the launch options is neither announced nor recorded, although the launch itself is
  // answered true.
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(AppEventRelay::shared().lastURL());
}

TEST_F(ShellTest, OpenedURLsAreRecordedAndAnnouncedWithTheirOptions) {
  const auto first = *foundation::URL::fromString("demo://item/1");
  const auto second = *foundation::URL::fromString("demo://item/2");
  EXPECT_TRUE(delegate.open(application, first, {}));
  EXPECT_TRUE(delegate.open(application, second, {{ui::kOpenURLOptionsSourceApplicationKey, "org.x"}}));

  // The relay keeps just the latest URL, while each open call has its own announcement: two posts
  // here, but lastURL is item/2.
  EXPECT_EQ(AppEventRelay::shared().lastURL(), second);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, AppEventRelay::kOpenURLNotification);
  const auto& firstInfo = *posted[0].object.dictionary();
  EXPECT_EQ(*firstInfo.at("url").url(), first);
  EXPECT_TRUE(firstInfo.at("options").dictionary()->empty());  // an empty dictionary is still forwarded
  EXPECT_EQ(*posted[1].object.dictionary()->at("options").dictionary()->at(ui::kOpenURLOptionsSourceApplicationKey).string(),
            "org.x");
}

TEST_F(ShellTest, UniversalLinksAreAnnouncedAndTheAbsentRestorationListPassesThrough) {
  foundation::UserActivity activity{foundation::kUserActivityTypeBrowsingWeb,
                                    foundation::URL::fromString("https://example.org/item/4")};
  // Counted rather than flagged, so that a handler called twice would fail as surely as one not
  // called.
  int calls = 0;
  bool absent = false;
  EXPECT_TRUE(delegate.continueUserActivity(application, activity, [&](auto objects) {
    ++calls;
    absent = !objects.has_value();
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(absent);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, AppEventRelay::kUniversalLinkNotification);
  EXPECT_EQ(posted[0].object.dictionary()->at("url").url()->absoluteString(), "https://example.org/item/4");
  // A universal link carries no "options" key at all, unlike an opened URL, where even an empty
  // dictionary is present.
  EXPECT_FALSE(posted[0].object.dictionary()->count("options"));
  EXPECT_EQ(AppEventRelay::shared().lastURL()->absoluteString(), "https://example.org/item/4");
}

TEST_F(ShellTest, AnActivityTheRelayDoesNotHandleIsAnsweredFalse) {
  // Neither a web-browsing type nor a URL: the answer is false, the restoration handler is not
  // called, and nothing is recorded or posted.
  foundation::UserActivity activity{"org.example.compose", std::nullopt};
  int calls = 0;
  EXPECT_FALSE(delegate.continueUserActivity(application, activity, [&](auto) { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(AppEventRelay::shared().lastURL());
}

TEST(ApplicationLifecycle, PostsItsNotificationsInThePlatformOrder) {
  auto& application = ui::Application::shared();
  std::vector<std::string> order;
  // Its value is not read; its address alone identifies the observer for adding and removing.
  int token;
  for (const char* name : {ui::kDidBecomeActiveNotification, ui::kWillResignActiveNotification,
                           ui::kDidEnterBackgroundNotification, ui::kWillEnterForegroundNotification}) {
    foundation::NotificationCenter::defaultCenter().addObserver(
        &token,
        [&](const foundation::Notification& n) {
          // The state is read while the notification is being delivered, so the suffix shows
          // whether the state changes before or after each post.
          order.push_back(n.name + (application.applicationState() == ui::ApplicationState::background ? " (bg)" : ""));
        },
        name);
  }
  // The shared application may start in another state, so it is brought to active first and
  // whatever that posts is thrown away.
  application.transition(ui::ApplicationState::active);
  order.clear();
  application.transition(ui::ApplicationState::background);
  application.transition(ui::ApplicationState::active);
  application.transition(ui::ApplicationState::inactive);
  // The callback refers to locals of this test, so it has to be removed before they go out of
  // scope.
  foundation::NotificationCenter::defaultCenter().removeObserver(&token);

  // Three transitions give five posts. Going to background resigns active first, and the state
  // already reads background when the second post arrives; on the way back, the foreground post
  // still sees background.
  EXPECT_EQ(order, (std::vector<std::string>{
                       ui::kWillResignActiveNotification,
                       std::string(ui::kDidEnterBackgroundNotification) + " (bg)",
                       std::string(ui::kWillEnterForegroundNotification) + " (bg)",
                       ui::kDidBecomeActiveNotification,
                       ui::kWillResignActiveNotification,
                   }));
}

}  // namespace
}  // namespace tideway
